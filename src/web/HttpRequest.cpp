/*
 * Runs one blocking HTTP call. HttpRequest fills a TransferRequest (verb, body, headers from
 * BuildHttpRequestHeaders, credentials, time-outs) and passes it to detail::Transfer. Each
 * transfer failure maps through Fail to a numbered message. On success it fills the caller's
 * out-arguments from the raw reply headers (status text, Set-Cookie items appended to the cookie
 * jar, Location). It returns the body as GBK text through ReplyText, which looks for a meta
 * charset and, for a non-936 set, converts with ConvertCharset (UTF-8 decoding or iconv to
 * UTF-16LE). The positional overload only packs its arguments into HttpRequestArgs.
 */
#include "web/HttpRequest.h"

#include "web/CurlTransfer.h"
#include "web/Encoding.h"
#include "web/RegexObject.h"
#include "web/WebText.h"

#include <iconv.h>

#include <cerrno>

namespace lanjie {

namespace {

// A default request header: line is appended when completeHeaders is on and the header text does
// not yet contain check; postOnly limits it to method 1.
struct DefaultHeader
{
    const char* check;
    const char* line;
    bool postOnly;
};

// Entries are appended in this order, after the caller's own lines.
constexpr DefaultHeader kDefaultHeaders[] = {
    {"User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n", false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312\r\n", false},
    {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
    {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
};

Text Message(const char* utf8)
{
    return Text::FromUtf8(utf8);
}

// Ends the call with a numbered message: only statusText is written.
Text Fail(const HttpRequestArgs& args, const char* message)
{
    // With no statusText pointer the failure leaves no message; the empty Text is the failed
    // call's result.
    if (args.statusText)
        *args.statusText = Message(message);
    return {};
}

} // namespace

const char* HttpVerb(int method)
{
    static const char* const verbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    // Out-of-range methods fall back to GET: 3 gives "PUT", while -1 or 8 give "GET".
    return (method < 0 || method > 7) ? "GET" : verbs[method];
}

long HttpTimeoutMilliseconds(int timeoutSeconds)
{
    // Widening before the multiplication keeps large second counts from overflowing int: 5 gives
    // 5000, and 0 or -2 give 30000.
    return timeoutSeconds > 0 ? static_cast<long>(timeoutSeconds) * 1000 : 30000;
}

Text BuildHttpRequestHeaders(const Text& extraHeaders, int method, bool completeHeaders, bool normaliseHeaderNames,
                             const Text& sendCookies)
{
    Text h;
    if (!extraHeaders.Empty())
        h = extraHeaders + Text("\r\n");
    if (completeHeaders) {
        for (const auto& d : kDefaultHeaders) {
            if (d.postOnly && method != 1)
                continue;
            if (!ContainsText(h, Text(d.check), true))
                h += Text(d.line);
        }
    }
    if (normaliseHeaderNames)
        h = NormaliseHeaderNames(h);
    // Only a value of exactly "keep-alive" triggers this, and only the literal line "Connection:
    // keep-alive\r\n" is removed.
    if (h.Contains(Text("Connection")) && HeaderValue(h, Text("Connection")) == Text("keep-alive"))
        h = h.Replaced(Text("Connection: keep-alive\r\n"), Text());
    // A Cookie line already in the caller's headers wins and sendCookies is not sent. Cookies that
    // already carry "Cookie:" go in as a whole line; otherwise the prefix is added.
    if (!ContainsText(h, Text("Cookie:"), true) && !sendCookies.Empty()) {
        if (ContainsText(sendCookies, Text("Cookie:"), true))
            h = h + Text("\r\n") + sendCookies + Text("\r\n");
        else
            h = h + Text("\r\nCookie: ") + sendCookies + Text("\r\n");
    }
    return h;
}

Text DeclaredCharset(const Text& page)
{
    Text head = page.Left(1024);
    // The pattern can't match without both words; most replies have neither, and this spares
    // them the cost of building the expression.
    if (!ContainsText(head, Text("charset="), true) || !ContainsText(head, Text("<meta"), true))
        return {};
    RegexObject regex;
    // Submatch 1 is the name after "charset=", with at most one non-word character skipped. For
    // <meta charset="utf-8"> that character is the quote, and the name is utf-8.
    if (!regex.Create(Text("<meta.+?charset=[^\\w]?([-\\w]+)"), head))
        return {};
    return regex.GetSubmatch(1, 1);
}

bool IsCodePage936(const Text& charset)
{
    // GB2312 and GBK pages are decoded as the whole of code page 936, whatever the letter case:
    // pages that declare GB2312 routinely hold GBK-only characters (names such as 喆 or 镕).
    static const char* const kNames[] = {"gbk",     "gb2312",     "x-gbk",    "cp936",  "ms936",   "windows-936",
                                         "gb_2312", "gb_2312-80", "csgb2312", "euc-cn", "x-euc-cn"};
    // Comparison is on the lower-cased name, so "GB2312" and "gb2312" match alike.
    const Text lower = LowerAscii(charset);
    for (const char* name : kNames)
        if (lower == Text(name))
            return true;
    return false;
}

namespace {

// The length of the character that failed to convert at `at`: a lead byte that is incomplete on
// its own takes its following bytes with it (up to the byte that made it invalid, when that byte
// can be a trail byte at all), so one bad character never swallows or splits the next one.
std::size_t InvalidCharacterLength(iconv_t probe, const char* at, std::size_t left)
{
    // Resets the probe, converts only the first n bytes into a scratch buffer, and reports whether
    // iconv saw an incomplete sequence (EINVAL) rather than a finished or invalid one.
    const auto incomplete = [&](std::size_t n) {
        iconv(probe, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(at);
        std::size_t inLeft = n;
        char buffer[64];
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        return iconv(probe, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) && errno == EINVAL;
    };
    std::size_t n = 1;
    // Grows the prefix, at most 4 bytes and never past the input, while it is still only
    // incomplete.
    while (n < left && n < 4 && incomplete(n))
        ++n;
    // A final byte below 0x40 that turns the prefix invalid is given back. Example: if a lead byte
    // alone is incomplete but lead plus 0x0A is invalid, n drops to 1 and 0x0A is converted on its
    // own.
    if (n > 1 && static_cast<unsigned char>(at[n - 1]) < 0x40 && !incomplete(n))
        --n;
    return n;
}

} // namespace

bool ConvertCharset(const ByteSet& body, const Text& charset, Text& out)
{
    if (IsCodePage936(charset)) {
        // Already the program's own code page.
        out = Text(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        return true;
    }
    Text lower = LowerAscii(charset);
    if (lower == Text("utf-8") || lower == Text("utf8")) {
        out = Utf8ToAnsi(body);
        return true;
    }
    // A second descriptor does the probing, so measuring a bad character never disturbs the shift
    // state of cd; if it cannot open, bad input is skipped one byte at a time.
    iconv_t cd = iconv_open("UTF-16LE", charset.CStr());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_t probe = iconv_open("UTF-16LE", charset.CStr());
    std::u16string units;
    // iconv needs mutable char pointers, so the body is copied.
    std::string input(body.begin(), body.end());
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[4096];
    // Output comes in 4096-byte chunks. E2BIG only means the chunk filled; the loop drains it and
    // goes on where iconv stopped.
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Pairs of output bytes become UTF-16 units, low byte first.
        for (char* p = buffer; p + 1 < outPtr; p += 2)
            units.push_back(
                static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
        // Both invalid (EILSEQ) and truncated-at-end (EINVAL) input take this path. skip never
        // exceeds inLeft, so the loop always ends.
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // A character the declared set can't read becomes one replacement character.
            const std::size_t skip =
                probe == reinterpret_cast<iconv_t>(-1) ? 1 : InvalidCharacterLength(probe, in, inLeft);
            units.push_back(u'\uFFFD');
            in += skip;
            inLeft -= skip;
            // Resets the converter after the skip, so no partial state from the bad bytes carries
            // into the next character.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (probe != reinterpret_cast<iconv_t>(-1))
        iconv_close(probe);
    iconv_close(cd);
    // Per EncodeGbk, characters GBK lacks (U+FFFD among them) become "?", and output stops at the
    // first zero unit.
    out = Text(encoding::EncodeGbk(units));
    return true;
}

Text ReplyText(const ByteSet& body)
{
    // The raw bytes are read as text first so the meta tag can be searched. Without a charset, or
    // with one iconv does not know, these bytes are returned unchanged.
    Text result(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    Text charset = DeclaredCharset(result);
    if (!charset.Empty() && !IsCodePage936(charset)) {
        Text converted;
        if (ConvertCharset(body, charset, converted))
            result = converted;
    }
    return result;
}

Text HttpRequest(const HttpRequestArgs& args)
{
    using namespace http_messages;
    const bool isPost = args.method == 1;
    Text sendCookies = args.sendCookies ? *args.sendCookies : Text();

    detail::TransferRequest request;
    request.url = args.url.Bytes();
    request.verb = HttpVerb(args.method);
    // postBytes takes precedence over postText whenever it is non-empty.
    request.body = !args.postBytes.empty() ? args.postBytes : args.postText.ToByteSet();
    // WinHttp-style: a POST or PUT announces even an empty body; other verbs carry one only when given.
    request.sendBody = !request.body.empty() || isPost || args.method == 3;
    request.headerLines = detail::HeaderLines(BuildHttpRequestHeaders(
        args.extraHeaders, args.method, args.completeHeaders, args.normaliseHeaderNames, sendCookies));
    // Credentials are set only when both user and password are given; one alone is dropped.
    if (!args.user.Empty() && !args.password.Empty()) {
        request.user = args.user.Bytes();
        request.password = args.password.Bytes();
    }
    request.proxy = args.proxy.Bytes();
    if (!args.proxyUser.Empty() && !args.proxyPassword.Empty()) {
        request.proxyUser = args.proxyUser.Bytes();
        request.proxyPassword = args.proxyPassword.Bytes();
    }
    long timeout = HttpTimeoutMilliseconds(args.timeoutSeconds);
    request.connectTimeoutMs = timeout;
    // The idle limit is in seconds: the default 30000 ms gives 30.
    request.idleTimeoutSeconds = timeout / 1000;
    // The whole-request bound is set only on request; otherwise it stays 0.
    request.totalTimeoutMs = args.timeoutBoundsWholeRequest ? timeout : 0;
    request.followRedirects = !args.forbidRedirect;
    request.allowHttpsToHttp = false;
    request.extraCaBundle = args.extraCaBundle;
    request.cancel = args.cancel;

    detail::TransferResult reply = detail::Transfer(request);
    // Every failure returns "" with at most statusText written; cookies, headers and location are
    // left as they were.
    switch (reply.failure) {
    case detail::TransferFailure::None:
        break;
    case detail::TransferFailure::BadUrl:
        return Fail(args, kBadUrl);
    case detail::TransferFailure::NoHandle:
        return Fail(args, kNoSession);
    case detail::TransferFailure::Options:
        return Fail(args, kNoRequest);
    case detail::TransferFailure::Connect:
        return Fail(args, kSend);
    case detail::TransferFailure::NoResponse:
        return Fail(args, kNoResponse);
    }

    Text headers(reply.rawHeaders);
    if (args.responseHeaders)
        *args.responseHeaders = headers;
    if (args.statusText) {
        // The status text is cut from the status line, past its leading protocol version, up to
        // the first CR LF.
        long long end = headers.Find(Text("\r\n"), 10);
        *args.statusText = end == -1 ? headers.Mid(9) : headers.Mid(9, static_cast<std::size_t>(end - 10));
    }

    Text returned = args.returnedCookies ? *args.returnedCookies : Text();
    // A jar that already holds cookies gets a separator first, so its last cookie and the
    // first new one are not glued into one.
    const bool hadCookies = !returned.Empty();
    if (hadCookies && !returned.EndsWith(Text(";")) && !returned.EndsWith(Text("; ")))
        returned += Text("; ");
    Text location;
    bool hasLocation = false;
    for (const auto& line : headers.Split(Text("\r\n"))) {
        // Only the header name spelled exactly "Set-Cookie" counts. Only name=value is kept, up to
        // the first ";": "Set-Cookie: a=1; Path=/" adds "a=1; ".
        if (TextLeftOf(line, Text(": ")) == Text("Set-Cookie")) {
            Text item = line.Contains(Text(";")) ? TextBetween(line, Text("Set-Cookie:"), Text(";"))
                                                 : RemoveAllNoCase(line, Text("Set-Cookie:"));
            returned += TrimSpaces(item) + Text("; ");
        }
        // The Location name is matched in any letter case; when several appear, the last one is
        // kept.
        if (LowerAscii(line.Left(10)) == Text("location: ")) {
            location = line.Mid(10);
            hasLocation = true;
        }
    }
    // Drops the separator left after the last cookie.
    if (returned.EndsWith(Text("; ")))
        returned = returned.Left(returned.Size() - 2);
    // Merging happens only when cookies were sent; the jar then becomes MergeCookies of the sent
    // and the returned cookies.
    if (args.mergeCookies && !sendCookies.Empty()) {
        returned = MergeCookies(sendCookies, returned);
        if (args.sendCookies)
            *args.sendCookies = sendCookies;
    }
    if (args.returnedCookies)
        *args.returnedCookies = returned;
    if (args.location && hasLocation)
        *args.location = location;

    // The text is built before the body is moved out to responseBytes, which leaves reply.body
    // empty.
    Text result = ReplyText(reply.body);
    if (args.responseBytes)
        *args.responseBytes = std::move(reply.body);
    return result;
}

Text HttpRequest(const Text& url, int method, const Text& postText, Text* sendCookies, Text* returnedCookies,
                 const Text& extraHeaders, Text* responseHeaders, bool forbidRedirect, const Text& user,
                 const Text& password, const Text& proxy, const Text& proxyUser, const Text& proxyPassword,
                 int timeoutSeconds, Text* location, Text* statusText, ByteSet* responseBytes, bool mergeCookies,
                 bool completeHeaders, const ByteSet& postBytes, bool normaliseHeaderNames,
                 const std::string& extraCaBundle)
{
    // This overload leaves timeoutBoundsWholeRequest false and cancel null, so the defaults of
    // HttpRequestArgs apply to both.
    HttpRequestArgs args;
    args.url = url;
    args.method = method;
    args.postText = postText;
    args.sendCookies = sendCookies;
    args.returnedCookies = returnedCookies;
    args.extraHeaders = extraHeaders;
    args.responseHeaders = responseHeaders;
    args.forbidRedirect = forbidRedirect;
    args.user = user;
    args.password = password;
    args.proxy = proxy;
    args.proxyUser = proxyUser;
    args.proxyPassword = proxyPassword;
    args.timeoutSeconds = timeoutSeconds;
    args.location = location;
    args.statusText = statusText;
    args.responseBytes = responseBytes;
    args.mergeCookies = mergeCookies;
    args.completeHeaders = completeHeaders;
    args.postBytes = postBytes;
    args.normaliseHeaderNames = normaliseHeaderNames;
    args.extraCaBundle = extraCaBundle;
    return HttpRequest(args);
}

} // namespace lanjie
