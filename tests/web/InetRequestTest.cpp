/*
 * Exercises InetRequest, which sends one HTTP or HTTPS request described by a
 * designated-initializer struct and returns the response body as bytes. Plain HTTP requests go to
 * a LoopbackServer that records what it receives, read back through server.Last(). Certificate
 * checks use a TlsTestServer. The tests cover the header text built for the request, which method
 * codes carry a body, how response Set-Cookie lines feed the caller's cookie text, redirects, and
 * the empty results that stand for failure. The pointer fields (extraHeaders, sendCookies,
 * returnedCookies, responseHeaders, postBytes) are outputs as well as inputs: InetRequest writes
 * back through them.
 */
#include "web/InetRequest.h"

#include "common/LoopbackServer.h"
#include "common/PrintText.h"
#include "web/TlsTestServer.h"

#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {
// Builds Text straight from the std::string bytes; every value passed through it here is ASCII.
Text T(const std::string& s)
{
    return Text(s);
}
} // namespace

TEST(InetRequest, PostWithoutHeadersSendsTheDefaultText)
{
    LoopbackServer server;
    std::string url = server.Base() + "/peijian/qiandanapi.php";
    Text headers;
    ByteSet postBytes;
    // Method code 1 gives a POST, as the request line below shows. headers and postBytes start
    // empty so the test sees only what InetRequest writes back into them.
    ByteSet reply = InetRequest({.url = T(url),
                                 .method = 1,
                                 .postText = T("test=h&dw=%41"),
                                 .extraHeaders = &headers,
                                 .postBytes = &postBytes});
    EXPECT_EQ(ToStdString(reply), "ok");
    // For an empty caller text the completed header text has Accept, a Referer equal to the
    // request URL, Accept-Language and, for a method that sends a body, the form Content-Type. The
    // lines are joined by CRLF with none at the end, and there is no User-Agent line in it.
    const std::string expected = "Accept: */*\r\nReferer: " + url +
                                 "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";
    EXPECT_EQ(headers.Bytes(), expected); // written back to the caller
    EXPECT_EQ(ToStdString(postBytes), "test=h&dw=%41");

    auto req = server.Last();
    EXPECT_EQ(req.RequestLine(), "POST /peijian/qiandanapi.php HTTP/1.1");
    EXPECT_TRUE(req.HasHeader("User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"));
    // Once the User-Agent line is dropped, the request's own lines must equal the completed header
    // text, in the same order.
    auto own = req.OwnHeaderLines();
    std::erase_if(own, [](const std::string& l) { return l.starts_with("User-Agent: "); });
    EXPECT_EQ(own, (std::vector<std::string>{"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
                                             "Content-Type: application/x-www-form-urlencoded"}));
    EXPECT_EQ(req.body, "test=h&dw=%41");

    // With a cookie text the header text ends with its Cookie line.
    Text jar = T("a=1; b=2");
    // headers is cleared so the default lines are built again. No postText is given, yet method 1
    // still gets the Content-Type line, and the Cookie line comes after it.
    headers = {};
    InetRequest({.url = T(url), .method = 1, .sendCookies = &jar, .extraHeaders = &headers});
    EXPECT_TRUE(headers.EndsWith(T("application/x-www-form-urlencoded\r\nCookie: a=1; b=2")));
    EXPECT_TRUE(server.Last().HasHeader("Cookie: a=1; b=2"));
}

TEST(InetRequest, GetNeverCarriesABody)
{
    LoopbackServer server;
    // Codes 0, 8 and -1 all give GET, and a GET drops postText entirely: no body, no
    // Content-Length, no Content-Type.
    for (int method : {0, 8, -1}) {
        InetRequest({.url = T(server.Base() + "/sync?r=1"), .method = method, .postText = T("body")});
        auto req = server.Last();
        EXPECT_EQ(req.RequestLine(), "GET /sync?r=1 HTTP/1.1") << method;
        EXPECT_TRUE(req.body.empty());
        EXPECT_EQ(req.head.find("Content-Length"), std::string::npos);
        EXPECT_EQ(req.head.find("Content-Type"), std::string::npos);
    }
    // Another verb sends postText, even an empty one.
    InetRequest({.url = T(server.Base()), .method = 1});
    // Method 1 with no postText still sends a body, an empty one, so Content-Length is 0.
    EXPECT_TRUE(server.Last().HasHeader("Content-Length: 0"));
    EXPECT_EQ(server.Last().RequestLine(), "POST / HTTP/1.1");
}

TEST(InetRequest, UserAgentRule)
{
    // With no caller headers the fallback is the MSIE 9.0 string, the same one seen on the wire in
    // the POST test.
    EXPECT_EQ(InetUserAgent({}), T("Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"));
    // The value after the exact-case "User-Agent:" is trimmed of spaces on both sides.
    EXPECT_EQ(InetUserAgent(T("X-A: 1\r\nUser-Agent:  Bot/2 \r\nY: 2")), T("Bot/2"));
    // Lower case: the exact-case cut finds nothing, so the text after the first colon is taken.
    EXPECT_EQ(InetUserAgent(T("user-agent: X ")), T("X"));

    LoopbackServer server;
    // The caller's lower-case line ends up as exactly one User-Agent header carrying its value;
    // the default one is not sent beside it.
    Text headers = T("user-agent: X");
    InetRequest({.url = T(server.Base()), .extraHeaders = &headers});
    auto lines = server.Last().HeaderLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("User-Agent"); }), 1);
    EXPECT_TRUE(server.Last().HasHeader("User-Agent: X"));
}

TEST(InetRequest, CallerHeadersAndCookieLine)
{
    LoopbackServer server;
    // A Cookie line already there does not stop the one from sendCookies.
    Text headers = T("cookie: z=9\r\nno colon here");
    Text jar = T("a=1");
    InetRequest({.url = T(server.Base()), .sendCookies = &jar, .extraHeaders = &headers});
    // Normalisation capitalises "cookie" and drops the line with no colon. The default lines
    // follow the caller's lines, and the line from sendCookies is appended last even though a
    // Cookie line is already there. The default method adds no Content-Type.
    EXPECT_EQ(headers.Bytes(),
              "Cookie: z=9\r\nAccept: */*\r\nReferer: " + server.Base() + "\r\nAccept-Language: zh-cn\r\nCookie: a=1");
    // Without completion and normalisation the text goes as given.
    EXPECT_EQ(BuildInetRequestHeaders(T("x-a: 1"), T("http://h/"), 1, false, false, T("Cookie: c=1")),
              T("x-a: 1\r\nCookie: c=1"));
    // Method 0 with both flags on gives the three default lines and no Content-Type; an empty
    // cookie line adds nothing.
    EXPECT_EQ(BuildInetRequestHeaders({}, T("http://h/"), 0, true, true, {}),
              T("Accept: */*\r\nReferer: http://h/\r\nAccept-Language: zh-cn"));
}

TEST(InetRequest, Cookies)
{
    std::string extra = "Set-Cookie: s=1; path=/\r\nSet-Cookie: d=deleted\r\n";
    // Every reply carries two Set-Cookie lines. extra is captured by reference, so assigning to it
    // later changes the replies to the requests that follow.
    LoopbackServer server([&](const RecordedRequest&) { return HttpReply("x", "200 OK", extra); });

    // Not given: the response's cookies as they are, no merge.
    Text returned;
    // Without sendCookies, returnedCookies holds each response cookie's name=value joined by "; ".
    // The path attribute is dropped and the "deleted" cookie is kept.
    InetRequest({.url = T(server.Base()), .returnedCookies = &returned});
    EXPECT_EQ(returned, T("s=1; d=deleted"));

    // Given but empty: no Cookie line, and the merged result is the response's cookies alone.
    Text jar;
    // An empty jar sends no Cookie line. Merging drops the deleted cookie, and the merged text
    // goes both to the jar and to returnedCookies.
    InetRequest({.url = T(server.Base()), .sendCookies = &jar, .returnedCookies = &returned});
    EXPECT_EQ(server.Last().head.find("Cookie:"), std::string::npos);
    EXPECT_EQ(returned, T("s=1"));
    EXPECT_EQ(jar, T("s=1"));

    // Given: merged, the jar replaced.
    jar = T("old=2; s=0");
    // Trace: the fresh cookies come first as "s=1", d=deleted vanishes, then each old item whose
    // name was not replaced follows, which here is only old=2.
    InetRequest({.url = T(server.Base()), .sendCookies = &jar, .returnedCookies = &returned});
    EXPECT_EQ(jar, T("s=1; old=2"));
    EXPECT_EQ(returned, T("s=1; old=2"));

    // mergeCookies false leaves the jar alone.
    jar = T("old=2");
    InetRequest({.url = T(server.Base()), .sendCookies = &jar, .returnedCookies = &returned, .mergeCookies = false});
    EXPECT_EQ(jar, T("old=2"));

    // A response head too long for the header buffer gives no headers and so no cookies.
    extra = "Set-Cookie: big=1\r\nX-Filler: " + std::string(5000, 'f') + "\r\n";
    Text headers = T("stale");
    InetRequest({.url = T(server.Base()), .returnedCookies = &returned, .responseHeaders = &headers});
    EXPECT_EQ(returned, T(""));
    EXPECT_EQ(headers, T(""));

    // A response without Set-Cookie leaves returnedCookies empty.
    extra = "";
    returned = T("stale");
    InetRequest({.url = T(server.Base()), .returnedCookies = &returned});
    EXPECT_EQ(returned, T(""));
}

TEST(InetRequest, ResponseBytesRedirectsAndFailures)
{
    // GET /bin gets four bytes that include NULs. Any other path gets a 302 to /bin.
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.RequestLine().starts_with("GET /bin"))
            return HttpReply(std::string("\0\1\2x", 4));
        return HttpReply("moved", "302 Found", "Location: /bin\r\n");
    });
    // A size of 4 shows the body comes back as raw bytes and is not cut at the first NUL.
    EXPECT_EQ(InetRequest({.url = T(server.Base() + "/bin")}).size(), 4u);
    EXPECT_EQ(InetRequest({.url = T(server.Base() + "/r")}).size(), 4u); // followed
    Text headers;
    // With forbidRedirect the 302 body itself is returned, and responseHeaders begins with its
    // status line.
    EXPECT_EQ(
        ToStdString(InetRequest({.url = T(server.Base() + "/r"), .responseHeaders = &headers, .forbidRedirect = true})),
        "moved");
    EXPECT_TRUE(headers.StartsWith(T("HTTP/1.1 302 Found\r\n")));

    // A server built and destroyed in the inner scope leaves a port on which nothing listens.
    int closedPort;
    {
        LoopbackServer s;
        closedPort = s.Port();
    }
    Text jar = T("a = 1");
    // The failed connection gives an empty result, yet the merge still rewrites the jar: "a = 1"
    // loses its spaces.
    EXPECT_TRUE(
        InetRequest({.url = T("http://127.0.0.1:" + std::to_string(closedPort) + "/"), .sendCookies = &jar}).empty());
    EXPECT_EQ(jar, T("a=1")); // the cookie step still ran, with no response cookies
    EXPECT_TRUE(InetRequest({.url = T("")}).empty());
}

TEST(InetRequest, HttpsIsVerified)
{
    TlsTestServer tls;
    ASSERT_GT(tls.Port(), 0);
    // Without the test CA the server certificate fails verification and the result is empty. With
    // extraCaBundle naming the test CA, the same request returns the status page.
    EXPECT_TRUE(InetRequest({.url = T(tls.Base() + "/")}).empty());
    EXPECT_FALSE(InetRequest({.url = T(tls.Base() + "/"), .extraCaBundle = TlsDataFile("test-ca.pem")}).empty());
}
