#include "web/HttpRequest.h"

#include "web/Encoding.h"
#include "common/LoopbackServer.h"
#include "common/PrintText.h"
#include "web/TlsTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

Text T(const std::string& s)
{
    return Text(s);
}

const std::vector<std::string> kGetDefaults = {
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
    "Accept: text/html, application/xhtml+xml, */*",
    "Accept-Encoding: gbk, GB2312",
    "Accept-Language: zh-cn",
    "Cache-Control: no-cache",
};

std::string Gbk(const char* utf8)
{
    return Text::FromUtf8(utf8).Bytes();
}

} // namespace

TEST(HttpRequest, BareGetSendsTheFiveDefaultHeadersInOrder)
{
    LoopbackServer server;
    Text status;
    Text result = HttpRequest(T(server.Base()), 0, {}, nullptr, nullptr, {}, nullptr, false, {}, {}, {}, {}, {}, 0,
                              nullptr, &status);
    EXPECT_EQ(result, T("ok"));
    EXPECT_EQ(status, T("200 OK"));
    auto req = server.Last();
    EXPECT_EQ(req.RequestLine(), "GET / HTTP/1.1"); // no path: object "/"
    EXPECT_EQ(req.HeaderLines().front(), "Host: " + server.Authority());
    EXPECT_EQ(req.OwnHeaderLines(), kGetDefaults);
    EXPECT_TRUE(req.body.empty());
}

TEST(HttpRequest, PostAddsFormContentTypeBeforeCacheControl)
{
    LoopbackServer server;
    HttpRequest({.url = T(server.Base() + "/dtzx/Vorna.php"), .method = 1, .postText = T("test=a&ks=123")});
    auto req = server.Last();
    EXPECT_EQ(req.RequestLine(), "POST /dtzx/Vorna.php HTTP/1.1");
    auto expected = kGetDefaults;
    expected.insert(expected.end() - 1, "Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(req.OwnHeaderLines(), expected);
    EXPECT_TRUE(req.HasHeader("Content-Length: 13"));
    EXPECT_EQ(req.body, "test=a&ks=123");
}

TEST(HttpRequest, VerbTableAndObjectName)
{
    struct Case
    {
        int method;
        const char* url;
        const char* line;
    };
    const Case cases[] = {
        {8, "/a?b=1", "GET /a?b=1 HTTP/1.1"}, {9, "", "GET / HTTP/1.1"},       {-1, "/x", "GET /x HTTP/1.1"},
        {3, "/p", "PUT /p HTTP/1.1"},         {5, "/d", "DELETE /d HTTP/1.1"}, {4, "/o", "OPTIONS /o HTTP/1.1"},
        {2, "/h", "HEAD /h HTTP/1.1"},
    };
    LoopbackServer server;
    for (const auto& c : cases) {
        HttpRequest({.url = T(server.Base() + c.url), .method = c.method, .timeoutSeconds = 2});
        EXPECT_EQ(server.Last().RequestLine(), c.line) << c.method;
    }
    EXPECT_EQ(std::string(HttpVerb(7)), "CONNECT");
}

TEST(HttpRequest, BodyWithAnyVerbAndPostBytesWin)
{
    LoopbackServer server;
    // A GET with postText carries the body (the logout request does this).
    HttpRequest({.url = T(server.Base() + "/logout"), .postText = T("sid=1&uin=2")});
    EXPECT_EQ(server.Last().RequestLine(), "GET /logout HTTP/1.1");
    EXPECT_EQ(server.Last().body, "sid=1&uin=2");
    // postBytes replaces postText and may hold zero bytes.
    ByteSet bytes = {'a', 0, 'b'};
    HttpRequest({.url = T(server.Base()), .method = 1, .postText = T("ignored"), .postBytes = bytes});
    EXPECT_EQ(server.Last().body, std::string("a\0b", 3));
    // An empty POST still announces its empty body.
    HttpRequest({.url = T(server.Base()), .method = 1});
    EXPECT_TRUE(server.Last().HasHeader("Content-Length: 0"));
}

TEST(HttpRequest, CallerHeaders)
{
    LoopbackServer server;
    // Lower-case names are normalised; a caller Content-Type replaces the form default.
    HttpRequest({.url = T(server.Base()), .method = 1, .extraHeaders = T("content-type: text/xml\r\nx-my-id: 7")});
    auto lines = server.Last().OwnHeaderLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Content-Type: text/xml");
    EXPECT_EQ(lines[1], "X-My-Id: 7");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("Content-Type"); }), 1);

    // A line without a colon is dropped by normalisation.
    HttpRequest({.url = T(server.Base()), .extraHeaders = T("garbage line\r\nx-a: 1")});
    lines = server.Last().OwnHeaderLines();
    EXPECT_EQ(lines.front(), "X-A: 1");
    EXPECT_EQ(lines.size(), 6u);

    // Without normalisation and completion, the caller's lines go as they are, and nothing else.
    HttpRequest({.url = T(server.Base()),
                 .method = 1,
                 .postText = T("x"),
                 .extraHeaders = T("x-raw: 1"),
                 .completeHeaders = false,
                 .normaliseHeaderNames = false});
    EXPECT_EQ(server.Last().OwnHeaderLines(), std::vector<std::string>{"x-raw: 1"});

    // A caller's own User-Agent and Accept stop the defaults of those names.
    HttpRequest({.url = T(server.Base()), .extraHeaders = T("User-Agent: me\r\nAccept: */*")});
    lines = server.Last().OwnHeaderLines();
    EXPECT_EQ(lines[0], "User-Agent: me");
    EXPECT_EQ(lines[1], "Accept: */*");
    EXPECT_EQ(lines[2], "Accept-Encoding: gbk, GB2312");
}

TEST(HttpRequest, HeaderTextRules)
{
    struct Case
    {
        const char* extra;
        const char* cookies;
        bool complete;
        const char* expected;
    };
    const Case cases[] = {
        // keep-alive followed by another line: removed.
        {"Connection: keep-alive\r\nX-A: 1", "", true, "X-A: 1\r\nUser-Agent"},
        {"X-A: 1\r\nConnection: keep-alive", "", true, "X-A: 1\r\nUser-Agent"},
        // keep-alive as the very last line: normalisation leaves no CR LF behind it, so it stays.
        {"X-A: 1\r\nConnection: keep-alive", "", false, "X-A: 1\r\nConnection: keep-alive"},
        // Another Connection value is left alone.
        {"Connection: close\r\nX-A: 1", "", false, "Connection: close\r\nX-A: 1"},
        // A caller Cookie line wins over sendCookies.
        {"cookie: z=9", "a=1", false, "Cookie: z=9"},
        {"X-A: 1", "a=1; b=2", false, "X-A: 1\r\nCookie: a=1; b=2\r\n"},
    };
    for (const auto& c : cases) {
        Text h = BuildHttpRequestHeaders(T(c.extra), 0, c.complete, true, T(c.cookies));
        if (c.complete)
            EXPECT_TRUE(h.StartsWith(T(c.expected))) << c.extra << " -> " << h.Bytes();
        else
            EXPECT_EQ(h, T(c.expected)) << c.extra;
    }
    Text h = BuildHttpRequestHeaders({}, 0, true, true, T("a=1; b=2"));
    EXPECT_TRUE(h.EndsWith(T("Cache-Control: no-cache\r\nCookie: a=1; b=2\r\n"))) << h.Bytes();
    h = BuildHttpRequestHeaders({}, 0, true, true, T("Cookie: a=1"));
    EXPECT_TRUE(h.EndsWith(T("no-cache\r\nCookie: a=1\r\n"))) << h.Bytes();
    h = BuildHttpRequestHeaders(T("cookie: z=9"), 0, true, true, T("a=1"));
    EXPECT_FALSE(h.Contains(T("a=1")));
    // Without normalisation the text keeps its CR LF ends.
    h = BuildHttpRequestHeaders(T("X: 1"), 1, true, false, {});
    EXPECT_TRUE(h.StartsWith(T("X: 1\r\nUser-Agent: ")));
    EXPECT_TRUE(h.EndsWith(T("Content-Type: application/x-www-form-urlencoded\r\nCache-Control: no-cache\r\n")));
}

TEST(HttpRequest, CookieLineOnTheWire)
{
    LoopbackServer server;
    Text jar = T("a=1; b=2");
    HttpRequest({.url = T(server.Base()), .sendCookies = &jar});
    EXPECT_TRUE(server.Last().HasHeader("Cookie: a=1; b=2"));
    EXPECT_EQ(server.Last().OwnHeaderLines().back(), "Cookie: a=1; b=2");
}

TEST(HttpRequest, BasicCredentialsOnlyWhenBothGiven)
{
    LoopbackServer server;
    HttpRequest({.url = T(server.Base()), .user = T("zhang"), .password = T("pw")});
    EXPECT_TRUE(server.Last().HasHeader("Authorization: Basic emhhbmc6cHc="));
    HttpRequest({.url = T(server.Base()), .user = T("zhang")});
    EXPECT_EQ(server.Last().head.find("Authorization"), std::string::npos);
}

TEST(HttpRequest, ProxyGetsAbsoluteFormForHttpAndConnectForHttps)
{
    LoopbackServer proxy([](const RecordedRequest& r) {
        if (r.RequestLine().starts_with("CONNECT"))
            return HttpReply("", "403 Forbidden");
        return HttpReply("via proxy");
    });
    Text status;
    Text result = HttpRequest({.url = T("http://127.0.0.1:9/path?q=1"),
                               .proxy = T(proxy.Authority()),
                               .proxyUser = T("p"),
                               .proxyPassword = T("s"),
                               .statusText = &status});
    EXPECT_EQ(result, T("via proxy"));
    auto req = proxy.Last();
    EXPECT_EQ(req.RequestLine(), "GET http://127.0.0.1:9/path?q=1 HTTP/1.1");
    EXPECT_TRUE(req.HasHeader("Proxy-Authorization: Basic cDpz"));
    EXPECT_EQ(req.head.find("Proxy-Connection"), std::string::npos);

    result =
        HttpRequest({.url = T("https://127.0.0.1:9/secret"), .proxy = T(proxy.Authority()), .statusText = &status});
    EXPECT_EQ(result, T(""));
    EXPECT_EQ(proxy.Last().RequestLine(), "CONNECT 127.0.0.1:9 HTTP/1.1");
    EXPECT_EQ(proxy.Last().head.find("secret"), std::string::npos);
    EXPECT_EQ(status, Text::FromUtf8(http_messages::kSend));
}

TEST(HttpRequest, TimeOutGivesNoResponseMessage)
{
    EXPECT_EQ(HttpTimeoutMilliseconds(0), 30000);
    EXPECT_EQ(HttpTimeoutMilliseconds(-4), 30000);
    EXPECT_EQ(HttpTimeoutMilliseconds(5), 5000);

    LoopbackServer server([](const RecordedRequest&) { return ServerReply{.hang = true}; });
    Text status = T("unchanged");
    Text headers = T("unchanged");
    auto start = std::chrono::steady_clock::now();
    Text result =
        HttpRequest({.url = T(server.Base()), .responseHeaders = &headers, .timeoutSeconds = 1, .statusText = &status});
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, T(""));
    EXPECT_EQ(status, Text::FromUtf8("712 服务器未响应!"));
    EXPECT_EQ(headers, T("unchanged")); // a failure writes only the status text
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(8)); // it never answers: only the time-out ends it
}

// A server that sends the head of its answer and then the body a byte every 200 ms, for up to
// `seconds`: fast enough for the low-speed check, so only a bound on the whole request ends it.
class TricklingServer
{
public:
    explicit TricklingServer(int seconds)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this, seconds] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            std::string head;
            char c = 0;
            while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
                head.push_back(c);
            const std::string answerHead = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
            ::send(fd, answerHead.data(), answerHead.size(), MSG_NOSIGNAL);
            for (int i = 0; i < seconds * 5 && !m_stop; ++i) {
                if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            ::close(fd);
        });
    }
    ~TricklingServer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The department service's requests are bounded as a whole: a server that keeps a request going
// with a trickle of bytes holds it for the time-out, not as long as it likes.
TEST(HttpRequest, ATricklingServerHoldsABoundedRequestNoLongerThanItsTimeOut)
{
    const int timeout = 2;
    TricklingServer server(20);
    Text status;
    const auto start = std::chrono::steady_clock::now();
    const Text result = HttpRequest(
        {.url = T(server.Base()), .timeoutSeconds = timeout, .statusText = &status, .timeoutBoundsWholeRequest = true});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A body that broke off keeps what was read, as any read failure does.
    EXPECT_LT(result.Size(), 100000u);
    // Room for a busy machine, far short of the trickle's end.
    EXPECT_LT(elapsed, std::chrono::seconds(timeout + 6));
}

TEST(HttpRequest, FailuresBeforeAResponse)
{
    struct Case
    {
        std::string url;
        const char* message;
    };
    // A port nobody listens on: bind one, then close it.
    int closedPort;
    {
        LoopbackServer s;
        closedPort = s.Port();
    }
    const Case cases[] = {
        {"no scheme at all", http_messages::kBadUrl},
        {"ftp://127.0.0.1/x", http_messages::kBadUrl},
        {"http:///cgi-bin/x", http_messages::kBadUrl},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", http_messages::kSend},
    };
    for (const auto& c : cases) {
        Text status;
        Text bytesMarker = T("x");
        ByteSet body = {1};
        EXPECT_EQ(HttpRequest({.url = T(c.url), .timeoutSeconds = 2, .statusText = &status, .responseBytes = &body}),
                  T(""));
        EXPECT_EQ(status, Text::FromUtf8(c.message)) << c.url;
        EXPECT_EQ(body, ByteSet{1});
    }
}

TEST(HttpRequest, ServerClosingWithoutAnswerIsNoResponse)
{
    LoopbackServer server([](const RecordedRequest&) { return ServerReply{}; });
    Text status;
    EXPECT_EQ(HttpRequest({.url = T(server.Base()), .statusText = &status}), T(""));
    EXPECT_EQ(status, Text::FromUtf8(http_messages::kNoResponse));
}

TEST(HttpRequest, Redirects)
{
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.RequestLine().starts_with("GET /next") || r.RequestLine().starts_with("POST /next"))
            return HttpReply("final page");
        return HttpReply("moved body", "302 Found", "Location: /next\r\n");
    });
    Text status, location = T("none");
    EXPECT_EQ(HttpRequest({.url = T(server.Base() + "/old"), .location = &location, .statusText = &status}),
              T("final page"));
    EXPECT_EQ(status, T("200 OK"));
    EXPECT_EQ(location, T("none")); // the final response has no Location line
    EXPECT_EQ(server.Count(), 2u);

    // A followed POST becomes a GET.
    HttpRequest({.url = T(server.Base() + "/old"), .method = 1, .postText = T("a=1")});
    EXPECT_EQ(server.Last().RequestLine(), "GET /next HTTP/1.1");

    Text headers;
    EXPECT_EQ(HttpRequest({.url = T(server.Base() + "/old"),
                           .responseHeaders = &headers,
                           .forbidRedirect = true,
                           .location = &location,
                           .statusText = &status}),
              T("moved body"));
    EXPECT_EQ(status, T("302 Found"));
    EXPECT_EQ(location, T("/next"));
    EXPECT_TRUE(headers.StartsWith(T("HTTP/1.1 302 Found\r\n")));
    EXPECT_TRUE(headers.EndsWith(T("\r\n\r\n")));
}

TEST(HttpRequest, CookiesOfTheResponse)
{
    std::string extra = "Set-Cookie: b=3; path=/\r\nSet-Cookie: c=deleted\r\n";
    LoopbackServer server([&](const RecordedRequest&) { return HttpReply("x", "200 OK", extra); });

    // Merged: a new value wins, a deleted cookie vanishes, unmentioned cookies stay behind.
    Text send = T("a=1; b=2"), returned;
    HttpRequest({.url = T(server.Base()), .sendCookies = &send, .returnedCookies = &returned});
    EXPECT_EQ(returned, T("b=3; a=1"));
    EXPECT_EQ(send, T("b=3; a=1"));

    // Not merged, nothing sent: the response's cookies as they came.
    Text empty;
    returned = {};
    HttpRequest({.url = T(server.Base()), .sendCookies = &empty, .returnedCookies = &returned, .mergeCookies = false});
    EXPECT_EQ(returned, T("b=3; c=deleted"));

    // The returned cookies are appended to what the variable holds, as a separate item.
    returned = T("old=1");
    HttpRequest({.url = T(server.Base()), .returnedCookies = &returned});
    EXPECT_EQ(returned, T("old=1; b=3; c=deleted"));

    // No Set-Cookie: the sent cookies come back cleaned of spaces.
    extra = "location: /next\r\nset-cookie: lower=1\r\n";
    send = T("a = 1;b=2");
    returned = {};
    Text location;
    HttpRequest({.url = T(server.Base()), .sendCookies = &send, .returnedCookies = &returned, .location = &location});
    EXPECT_EQ(returned, T("a=1; b=2"));
    EXPECT_EQ(send, T("a=1; b=2"));
    EXPECT_EQ(location, T("/next")); // Location is found ignoring case, Set-Cookie is not
}

TEST(HttpRequest, CharacterSetOfThePage)
{
    std::string page;
    LoopbackServer server([&](const RecordedRequest&) { return HttpReply(page); });
    struct Case
    {
        std::string page;
        std::string expected;
    };
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文 in UTF-8
    const std::string gbk = Gbk("中文");
    const Case cases[] = {
        {"<meta charset=utf-8>" + utf8, "<meta charset=utf-8>" + gbk},
        {"<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + utf8,
         "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + gbk},
        {"<meta charset=\"gb2312\">" + gbk, "<meta charset=\"gb2312\">" + gbk},
        {"<meta charset=gbk>" + gbk, "<meta charset=gbk>" + gbk},
        {std::string(1030, ' ') + "<meta charset=utf-8>" + utf8,
         std::string(1030, ' ') + "<meta charset=utf-8>" + utf8},
        {"<meta charset=no-such-set>" + utf8, "<meta charset=no-such-set>" + utf8},
        {"plain " + utf8, "plain " + utf8},
    };
    for (const auto& c : cases) {
        page = c.page;
        ByteSet bytes;
        Text result = HttpRequest({.url = T(server.Base()), .responseBytes = &bytes});
        EXPECT_EQ(result.Bytes(), c.expected) << c.page.substr(0, 40);
        EXPECT_EQ(ToStdString(bytes), c.page); // the bytes stay as received
    }
    EXPECT_EQ(DeclaredCharset(T("<meta content='text/html;charset=big5'>")), T("big5"));
}

// Pages declaring GB2312 in any spelling are read as code page 936: names written only in GBK
// (喆, 镕) come through whole, and nothing around them is cut.
TEST(HttpRequest, Gb2312AndGbkPagesAreCodePage936InAnyLetterCase)
{
    std::string page;
    LoopbackServer server([&](const RecordedRequest&) { return HttpReply(page); });
    const std::string names = Gbk("王喆，朱镕，中文");
    for (const char* declared : {"GB2312", "gb2312", "Gb2312", "GBK", "gbk", "x-gbk", "CP936", "GB_2312-80"}) {
        SCOPED_TRACE(declared);
        page =
            std::string("<META http-equiv=\"Content-Type\" content=\"text/html; charset=") + declared + "\">" + names;
        EXPECT_EQ(HttpRequest({.url = T(server.Base())}).Bytes(), page);
        EXPECT_TRUE(IsCodePage936(T(declared)));
    }
    EXPECT_FALSE(IsCodePage936(T("gb18030")));
    EXPECT_FALSE(IsCodePage936(T("big5")));
}

// A character the declared set cannot read becomes one replacement character; the bytes of that
// character go together and the characters after it stay whole.
TEST(HttpRequest, UnreadableCharacterIsReplacedWhole)
{
    std::string page;
    LoopbackServer server([&](const RecordedRequest&) { return HttpReply(page); });
    const std::string head = "<meta charset=big5>";
    const std::string big5 = "\xA4\xA4\xA4\xE5"; // 中文 in Big5
    const std::string replacement = Utf8ToAnsi(ByteSet{0xEF, 0xBF, 0xBD}).Bytes();
    struct Case
    {
        const char* name;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        // A3 C0 is a lead and trail pair with no character: both bytes go.
        {"unassigned pair", "\xA3\xC0" + big5, replacement + Gbk("中文")},
        // A lead byte followed by a digit: the digit is no trail byte and stays.
        {"lead before a digit",
         "\xA1"
         "0" +
             big5,
         replacement + "0" + Gbk("中文")},
        // A lead byte at the very end.
        {"cut at the end", big5 + "\xA4", Gbk("中文") + replacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page = head + c.body;
        EXPECT_EQ(HttpRequest({.url = T(server.Base())}).Bytes(), head + c.expected);
    }
}

TEST(HttpRequest, ZeroByteEndsTheTextButNotTheBytes)
{
    LoopbackServer server([](const RecordedRequest&) { return HttpReply(std::string("ab\0cd", 5)); });
    ByteSet bytes;
    EXPECT_EQ(HttpRequest({.url = T(server.Base()), .responseBytes = &bytes}), T("ab"));
    EXPECT_EQ(bytes.size(), 5u);
}

TEST(HttpRequest, BodyBreakingOffKeepsWhatWasRead)
{
    LoopbackServer server([](const RecordedRequest&) {
        ServerReply r;
        r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
        return r;
    });
    Text status;
    EXPECT_EQ(HttpRequest({.url = T(server.Base()), .statusText = &status}), T("0123456789"));
    EXPECT_EQ(status, T("200 OK"));
}

TEST(HttpRequest, CertificatesAreVerified)
{
    TlsTestServer tls;
    ASSERT_GT(tls.Port(), 0) << "openssl s_server did not start";
    Text status;
    // Unknown authority: the connection fails.
    EXPECT_EQ(HttpRequest({.url = T(tls.Base() + "/"), .timeoutSeconds = 5, .statusText = &status}), T(""));
    EXPECT_EQ(status, Text::FromUtf8(http_messages::kSend));
    // With the test CA as the extra bundle it is accepted.
    Text result = HttpRequest({.url = T(tls.Base() + "/"),
                               .timeoutSeconds = 5,
                               .statusText = &status,
                               .extraCaBundle = TlsDataFile("test-ca.pem")});
    EXPECT_TRUE(status.StartsWith(T("200"))) << status.Bytes();
    EXPECT_FALSE(result.Empty());
    // A bundle that can't be read adds nothing.
    HttpRequest(
        {.url = T(tls.Base() + "/"), .timeoutSeconds = 5, .statusText = &status, .extraCaBundle = "/no/such.pem"});
    EXPECT_EQ(status, Text::FromUtf8(http_messages::kSend));
}
