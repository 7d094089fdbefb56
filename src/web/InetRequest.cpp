/*
 * Sends one blocking HTTP or HTTPS request described by InetRequestArgs and returns the reply
 * body. The user agent comes from the caller's header text. The URL is rebuilt from the URL
 * helpers' host, port and path. BuildInetRequestHeaders completes the header text before
 * detail::Transfer sends it. The response head is then scanned for Set-Cookie lines. Outputs go
 * back through the argument pointers.
 */
#include "web/InetRequest.h"

#include "web/CurlTransfer.h"
#include "web/HttpRequest.h"
#include "web/WebText.h"

namespace lanjie {

namespace {

// Used whenever the caller's header text has no User-Agent line.
const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

} // namespace

Text InetUserAgent(const Text& extraHeaders)
{
    if (!ContainsText(extraHeaders, Text("User-Agent:"), true))
        return Text(kDefaultAgent);
    // "\r\n" is appended so a User-Agent line at the very end still has a closing delimiter:
    // "User-Agent: X" becomes "User-Agent: X\r\n", giving " X", trimmed to "X".
    Text agent = TrimSpaces(TextBetween(extraHeaders + Text("\r\n"), Text("User-Agent:"), Text("\r\n")));
    // When the delimited part trims to nothing, the text after a colon in the whole header text is
    // used instead.
    if (agent.Empty())
        agent = TextAfterColon(extraHeaders);
    return agent;
}

Text BuildInetRequestHeaders(const Text& extraHeaders, const Text& url, int method, bool completeHeaders,
                             bool normaliseHeaderNames, const Text& sendCookies)
{
    Text h = extraHeaders;
    if (completeHeaders) {
        // An empty text starts with a line of its own, so each addition below can begin with
        // "\r\n" without leaving a blank first line.
        if (h.Empty())
            h = Text("Accept: */*");
        if (!ContainsText(h, Text("Accept:"), true))
            h += Text("\r\nAccept: */*");
        if (!ContainsText(h, Text("Referer:"), true))
            h += Text("\r\nReferer: ") + url;
        if (!ContainsText(h, Text("Accept-Language:"), true))
            h += Text("\r\nAccept-Language: zh-cn");
        // The form Content-Type is added only for method code 1.
        if (method == 1 && !ContainsText(h, Text("Content-Type:"), true))
            h += Text("\r\nContent-Type: application/x-www-form-urlencoded");
    }
    // Normalisation runs before the Cookie line is appended, so that line is never passed through
    // NormaliseHeaderNames.
    if (normaliseHeaderNames)
        h = NormaliseHeaderNames(h);
    if (!sendCookies.Empty()) {
        // A cookie text that already contains "Cookie:" is appended as a whole header line.
        if (sendCookies.Contains(Text("Cookie:")))
            h += Text("\r\n") + sendCookies;
        else
            h += Text("\r\nCookie: ") + sendCookies;
    }
    return h;
}

ByteSet InetRequest(const InetRequestArgs& args)
{
    // Codes outside 0..7 fall back to 0, which sends no body below.
    int method = (args.method < 0 || args.method > 7) ? 0 : args.method;
    const bool secure = LowerAscii(args.url.Left(8)) == Text("https://");
    Text headers = args.extraHeaders ? *args.extraHeaders : Text();
    Text sendCookies = args.sendCookies ? *args.sendCookies : Text();

    detail::TransferRequest request;
    request.userAgent = InetUserAgent(headers).Bytes();
    // The request goes to the host and port the URL helpers find, with the path they find.
    Text host = UrlHost(args.url);
    // Without a host nothing is sent.
    if (host.Empty())
        return {};
    int port = UrlPort(args.url);
    std::string hostPart = host.Bytes();
    // A host with a colon that is not already bracketed is wrapped in brackets, so the ":port"
    // that follows stays unambiguous.
    if (hostPart.find(':') != std::string::npos && hostPart.front() != '[')
        hostPart = "[" + hostPart + "]";
    // The rebuilt URL always carries an explicit port.
    request.url = std::string(secure ? "https://" : "http://") + hostPart + ":" + std::to_string(port) +
                  UrlPath(args.url).Bytes();
    request.verb = HttpVerb(method);
    request.followRedirects = !args.forbidRedirect;
    request.allowHttpsToHttp = true;
    request.proxy = args.proxy.Bytes();
    // The connect time-out is in milliseconds; the idle time-out stays in seconds.
    request.connectTimeoutMs = kInetConnectTimeoutSeconds * 1000;
    request.idleTimeoutSeconds = kInetReceiveTimeoutSeconds;
    request.extraCaBundle = args.extraCaBundle;
    request.cancel = args.cancel;
    request.user = args.user.Bytes();
    request.password = args.password.Bytes();

    headers = BuildInetRequestHeaders(headers, args.url, method, args.completeHeaders, args.normaliseHeaderNames,
                                      sendCookies);
    // The caller's header variable receives the completed text, Cookie line included.
    if (args.extraHeaders)
        *args.extraHeaders = headers;
    request.headerLines = detail::HeaderLines(headers);

    // A GET never carries a body; every other verb sends postBytes, filled from postText.
    if (method != 0) {
        ByteSet ownBytes;
        // A given postBytes that is empty is filled with the bytes of postText and kept by the
        // caller; otherwise a local set is used.
        ByteSet& bytes = args.postBytes ? *args.postBytes : ownBytes;
        if (bytes.empty())
            bytes = args.postText.ToByteSet();
        request.body = bytes;
        request.sendBody = true;
    }

    detail::TransferResult reply = detail::Transfer(request);
    // Only these three failures return early.
    if (reply.failure == detail::TransferFailure::BadUrl || reply.failure == detail::TransferFailure::NoHandle ||
        reply.failure == detail::TransferFailure::Options)
        return {};

    // A failed send still ends with the header and cookie steps: no headers, so no cookies,
    // and a given cookie text is merged with nothing.
    Text responseHeaders;
    // A head of kInetHeaderLimit bytes or more is dropped whole, so it also yields no cookies.
    if (reply.rawHeaders.size() < kInetHeaderLimit)
        responseHeaders = Text(reply.rawHeaders);
    if (args.responseHeaders)
        *args.responseHeaders = responseHeaders;

    Text returned;
    for (const auto& line : responseHeaders.Split(Text("\r\n"))) {
        if (TextLeftOf(line, Text(": ")) != Text("Set-Cookie"))
            continue;
        // Only the part before the first ";" is kept: "Set-Cookie: a=1; Path=/" adds "a=1; ".
        Text item = line.Contains(Text(";")) ? TextBetween(line, Text("Set-Cookie:"), Text(";"))
                                             : RemoveAllNoCase(line, Text("Set-Cookie:"));
        returned += TrimSpaces(item) + Text("; ");
    }
    // Drops the trailing "; ": "a=1; b=2; " becomes "a=1; b=2"; an empty text stays empty.
    returned = returned.Left(returned.Size() >= 2 ? returned.Size() - 2 : 0);
    // Merging needs both the flag and a given cookie text; returnedCookies then receives the
    // merged result.
    if (args.mergeCookies && args.sendCookies) {
        returned = MergeCookies(sendCookies, returned);
        *args.sendCookies = sendCookies;
    }
    if (args.returnedCookies)
        *args.returnedCookies = returned;
    // The body is returned even when the transfer failed after setup, in which case it may be
    // empty.
    return std::move(reply.body);
}

} // namespace lanjie
