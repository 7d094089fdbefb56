#pragma once
// HttpRequest: the blocking request routine for the department web service and the messaging
// service. One call = one fresh client handle, one request, the whole response, everything closed
// again; nothing (connection, cookies, cache) survives a call. State such as a cookie jar lives
// with the caller and travels through the in/out arguments.
//
// Failures are values: the result is "" and statusText holds one of the numbered messages
// 700..713. On success statusText is the status code and reason phrase ("200 OK").
//
// https is always verified, against the system store plus the optional extra CA bundle the
// caller passes (the [服务器] 证书 setting); a certificate that does not verify fails the
// connection ("711 发送请求失败!"). Blocking: call it on a worker, or through RunBlocking on
// the GUI thread.

#include "web/Text.h"

#include <atomic>
#include <string>

namespace lanjie {

// The arguments in their documented order, with their defaults. Pointers are the caller's
// variables for out and in/out arguments; a null pointer is an omitted argument.
struct HttpRequestArgs
{
    Text url{};
    int method = 0; // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; else GET
    Text postText{};
    Text* sendCookies = nullptr;     // in/out: replaced by the merged cookies when merging happens
    Text* returnedCookies = nullptr; // in/out: the response's cookies are appended
    Text extraHeaders{};             // CR LF separated lines
    Text* responseHeaders = nullptr; // out: status line and header lines of the final response
    bool forbidRedirect = false;
    Text user{};
    Text password{};
    Text proxy{}; // host:port; empty = direct
    Text proxyUser{};
    Text proxyPassword{};
    int timeoutSeconds = 0;           // 0 or less = 30 s, for each of resolve/connect, send and receive
    Text* location = nullptr;         // out: the "Location: " value
    Text* statusText = nullptr;       // out
    ByteSet* responseBytes = nullptr; // out: the body exactly as received
    bool mergeCookies = true;
    bool completeHeaders = true;
    ByteSet postBytes{}; // sent instead of postText when not empty
    bool normaliseHeaderNames = true;
    // Not one of the documented arguments: extra PEM bundle trusted besides the system store.
    std::string extraCaBundle{};
    // Not one of the documented arguments either: the time-out also bounds the whole request, so a
    // silent or trickling server holds it no longer than that.
    bool timeoutBoundsWholeRequest = false;
    // Nor this: set from another thread, the call gives up within about a second (a failure).
    const std::atomic<bool>* cancel = nullptr;
};

Text HttpRequest(const HttpRequestArgs& args);

// The same call with the arguments by position.
Text HttpRequest(const Text& url, int method = 0, const Text& postText = {}, Text* sendCookies = nullptr,
                 Text* returnedCookies = nullptr, const Text& extraHeaders = {}, Text* responseHeaders = nullptr,
                 bool forbidRedirect = false, const Text& user = {}, const Text& password = {}, const Text& proxy = {},
                 const Text& proxyUser = {}, const Text& proxyPassword = {}, int timeoutSeconds = 0,
                 Text* location = nullptr, Text* statusText = nullptr, ByteSet* responseBytes = nullptr,
                 bool mergeCookies = true, bool completeHeaders = true, const ByteSet& postBytes = {},
                 bool normaliseHeaderNames = true, const std::string& extraCaBundle = {});

// Pieces of the call, exposed for the callers and tests that need them.
const char* HttpVerb(int method);
// Milliseconds for every time-out of a call.
long HttpTimeoutMilliseconds(int timeoutSeconds);
// The request header text as the call sends it: caller lines, defaults, normalised names,
// keep-alive removal and the Cookie line.
Text BuildHttpRequestHeaders(const Text& extraHeaders, int method, bool completeHeaders, bool normaliseHeaderNames,
                             const Text& sendCookies);
// The declared character set of a page: the meta tag within its first 1024 bytes; "" if none.
Text DeclaredCharset(const Text& page);
// Whether a declared character set is read as code page 936 (GB2312, GBK and their aliases, any
// letter case): such a page already is GBK text.
bool IsCodePage936(const Text& charset);
// The body bytes converted from charset to GBK text; false when the converter does not know it.
// A character the set cannot read becomes one replacement character, its bytes skipped together.
bool ConvertCharset(const ByteSet& body, const Text& charset, Text& out);
// A reply body as the call returns it: GBK text, converted from the character set the page
// declares when that is another one.
Text ReplyText(const ByteSet& body);

namespace http_messages {
inline constexpr const char* kNoPlatform = "700 当前系统不支持WinHttp服务!";
inline constexpr const char* kBadUrl = "701 解析URL地址失败!";
inline constexpr const char* kNoSession = "702 创建WinHttp会话失败!";
inline constexpr const char* kNoConnection = "703 创建WinHttp连接失败!";
inline constexpr const char* kNoRequest = "704 创建WinHttp请求失败!";
inline constexpr const char* kTimeouts = "705 设置超时时间失败!";
inline constexpr const char* kCredentials = "707 设置代理凭证失败!";
inline constexpr const char* kCookieOption = "708 禁止自动设置Cookies失败!";
inline constexpr const char* kRedirectOption = "709 重定向设置失败!";
inline constexpr const char* kHeaders = "710 设置协议头失败!";
inline constexpr const char* kSend = "711 发送请求失败!";
inline constexpr const char* kNoResponse = "712 服务器未响应!";
inline constexpr const char* kRead = "713 读取数据失败!";
} // namespace http_messages

} // namespace lanjie
