#pragma once
// The one place that drives the client library for both request engines: one easy handle per
// transfer, no connection reuse, no cookie engine, certificates always verified.
//
// The request header lines are sent as given, in their order, behind the request line and the
// Host line. The library's own Accept, Content-Type, Expect and Proxy-Connection lines are
// suppressed unless the caller's lines carry them, so what goes on the wire is what the engine
// built.

#include "web/Text.h"

#include <atomic>
#include <string>
#include <vector>

namespace lanjie::detail {

struct TransferRequest
{
    std::string url;
    std::string verb = "GET";
    bool sendBody = false; // even an empty body is then announced with Content-Length: 0
    ByteSet body;
    std::vector<std::string> headerLines;
    std::string userAgent; // empty: none from the library
    std::string user;
    std::string password;
    std::string proxy; // host:port or a URL; empty = direct, environment ignored
    std::string proxyUser;
    std::string proxyPassword;
    long connectTimeoutMs = 30000;
    long idleTimeoutSeconds = 30; // the receive time-out: no byte for this long ends the transfer
    long totalTimeoutMs = 0;      // above 0: the whole transfer ends after this long, whatever arrives
    bool followRedirects = true;
    bool allowHttpsToHttp = false;
    std::string extraCaBundle;
    // Set by another thread: the transfer ends within about a second, as a failure. A program
    // that closes does not wait out a peer's time-outs.
    const std::atomic<bool>* cancel = nullptr;
};

enum class TransferFailure {
    None,
    BadUrl,     // the URL can't be taken apart
    NoHandle,   // the library can't give a handle
    Options,    // the library refused an option
    Connect,    // resolve, connect, proxy tunnel, TLS handshake or certificate, sending
    NoResponse, // request sent, no response head within the time-out or a broken one
};

struct TransferResult
{
    TransferFailure failure = TransferFailure::None;
    bool bodyCut = false;   // the response head arrived but the body broke off
    std::string rawHeaders; // status line + header lines of the final response, CR LF, blank line
    ByteSet body;
    std::string error; // the library's own explanation, for tests and diagnostics
};

TransferResult Transfer(const TransferRequest& request);

// Splits a CR LF separated header text into non-empty lines.
std::vector<std::string> HeaderLines(const Text& headers);

} // namespace lanjie::detail
