#pragma once
// InetRequest: the second blocking request routine, for form posts whose callers want the raw
// reply bytes (settlement and consumables requests, the messaging gateway's receive loop).
//
// It reports no errors: every failure gives an empty byte set. No state survives a call. https is
// always verified (system store plus the optional extra CA bundle); a certificate that does not
// verify gives the empty result like any other failure.

#include "web/Text.h"

#include <atomic>
#include <string>

namespace lanjie {

struct InetRequestArgs
{
    Text url{};
    int method = 0; // as HttpRequest; outside 0..7 = GET
    Text postText{};
    // in/out. Whether it is given at all matters: only a given cookie text is merged with the
    // response's cookies (and then replaced by the merged text).
    Text* sendCookies = nullptr;
    Text* returnedCookies = nullptr; // out: the response's cookies, "; " separated
    Text* extraHeaders = nullptr;    // in/out: receives the completed header text
    Text* responseHeaders = nullptr; // out
    bool forbidRedirect = false;
    ByteSet* postBytes = nullptr; // in/out: receives the bytes of postText when empty and a body is sent
    Text proxy{};
    bool mergeCookies = true;
    bool completeHeaders = true;
    bool normaliseHeaderNames = true;
    // Not one of the documented arguments: extra PEM bundle trusted besides the system store.
    std::string extraCaBundle{};
    // Not documented either: HTTP Basic credentials, sent with the request when given.
    Text user{};
    Text password{};
    // Nor this: set from another thread, the call gives up within about a second (a failure).
    const std::atomic<bool>* cancel = nullptr;
};

ByteSet InetRequest(const InetRequestArgs& args);

// The header text as InetRequest sends it (defaults, normalised names, Cookie line).
Text BuildInetRequestHeaders(const Text& extraHeaders, const Text& url, int method, bool completeHeaders,
                             bool normaliseHeaderNames, const Text& sendCookies);
// The session's user agent for a caller header text.
Text InetUserAgent(const Text& extraHeaders);

// Time-outs of InetRequest, which has no argument for them (seconds).
inline constexpr long kInetConnectTimeoutSeconds = 60;
inline constexpr long kInetReceiveTimeoutSeconds = 60;
// A response head longer than this is not read, like the fixed header buffer it replaces.
inline constexpr std::size_t kInetHeaderLimit = 5000;

} // namespace lanjie
