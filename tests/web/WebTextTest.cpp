/*
 * Tests the byte-text helpers used to cut pieces out of pages, headers, cookies and URLs. They
 * cover text between or beside delimiters, exact-name header lookup, header-name capitalisation,
 * the cookie name, de-duplication and merge rules, and splitting a URL into host, port and path.
 * Chinese text is GBK bytes made with _gbk and compares byte for byte.
 */
#include "web/WebText.h"

#include "common/PrintText.h"

#include <gtest/gtest.h>

using namespace lanjie;

namespace {
Text T(const char* s)
{
    return Text(s);
}
} // namespace

TEST(WebText, TextBetween)
{
    EXPECT_EQ(TextBetween(T("a[x]b[y]"), T("["), T("]")), T("x"));
    // The fourth argument is the search start: from 4, the first "[" found is the one before y.
    EXPECT_EQ(TextBetween(T("a[x]b[y]"), T("["), T("]"), 4), T("y"));
    // An empty span gives empty text, and so does a missing right or left delimiter; the cases
    // can't be told apart by the result.
    EXPECT_EQ(TextBetween(T("a[]b"), T("["), T("]")), T(""));
    EXPECT_EQ(TextBetween(T("a[x"), T("["), T("]")), T(""));
    EXPECT_EQ(TextBetween(T("ax]"), T("["), T("]")), T(""));
    // "#引号" names a double quote on either side.
    EXPECT_EQ(TextBetween(T("window.QRLogin.uuid = \"abc==\";"), "uuid = #引号"_gbk, "#引号;"_gbk), T("abc=="));
    // Case folding only when asked.
    EXPECT_EQ(TextBetween(T("<SKEY>k</SKEY>"), T("<skey>"), T("</skey>")), T(""));
    EXPECT_EQ(TextBetween(T("<SKEY>k</SKEY>"), T("<skey>"), T("</skey>"), 1, true), T("k"));
    // Chinese delimiters compare byte for byte.
    EXPECT_EQ(TextBetween("2024年3月9日"_gbk, "年"_gbk, "月"_gbk), T("3"));
}

TEST(WebText, TextLeftOfAndAfterLast)
{
    // TextLeftOf gives the text before the first match at or after the start. No match gives empty
    // text, and a negative start searches from the beginning.
    EXPECT_EQ(TextLeftOf(T("Set-Cookie: a=1; b"), T(": ")), T("Set-Cookie"));
    EXPECT_EQ(TextLeftOf(T("abc"), T(":")), T(""));
    EXPECT_EQ(TextLeftOf(T("a:b:c"), T(":"), 3), T("a:b"));
    EXPECT_EQ(TextLeftOf(T("a:b"), T(":"), -5), T("a"));
    EXPECT_EQ(TextLeftOf(T("aXb"), T("x"), 1, true), T("a"));
    EXPECT_EQ(TextAfterLast(T("a:b:c"), T(":")), T("c"));
    // A start of 3 stops the backward search short of the final colon, so the text after the first
    // colon is returned.
    EXPECT_EQ(TextAfterLast(T("a:b:c"), T(":"), 3), T("b:c"));
    EXPECT_EQ(TextAfterLast(T("abc"), T(":")), T(""));
    // With folding on, "X" also matches the lower-case x, which is the last occurrence.
    EXPECT_EQ(TextAfterLast(T("aXbxc"), T("X"), 0, true), T("c"));
}

TEST(WebText, HeaderValueMatchesNameExactly)
{
    // Names compare exactly, so each of the two differently cased Connection lines can be reached
    // by its own spelling.
    Text h = T("Host: x\r\nConnection: keep-alive\r\nconnection: close");
    EXPECT_EQ(HeaderValue(h, T("Connection")), T("keep-alive"));
    EXPECT_EQ(HeaderValue(h, T("connection")), T("close"));
    EXPECT_EQ(HeaderValue(h, T("Accept")), T(""));
}

TEST(WebText, NormaliseHeaderNames)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // The first letter and each letter after a hyphen are upper-cased, and nothing is lower-cased.
    // Lines with no colon, empty lines and the trailing CRLF are dropped, and no space is added
    // after a colon.
    const Case cases[] = {
        {"content-type: text/xml", "Content-Type: text/xml"},
        {"x-a-b: v:w", "X-A-B: v:w"},
        {"ACCEPT: a", "ACCEPT: a"}, // nothing is lower-cased
        {"accept:a\r\nnocolon\r\n\r\nreferer: r\r\n", "Accept:a\r\nReferer: r"},
        {"-x: 1", "-X: 1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseHeaderNames(T(c.in)), T(c.out)) << c.in;
    EXPECT_EQ(CapitaliseFirst(T("abc")), T("Abc"));
    // A leading double-byte character is left as it is.
    EXPECT_EQ(CapitaliseFirst("中a"_gbk), "中a"_gbk);
}

TEST(WebText, CookieHelpers)
{
    // The name is cut at '=' and trimmed; an item with no '=' is its whole trimmed text.
    EXPECT_EQ(CookieName(T(" a = 1")), T("a"));
    EXPECT_EQ(CookieName(T(" flag ")), T("flag"));
    // The first occurrence of each item is kept, in order, and items compare exactly, case
    // included.
    EXPECT_EQ(RemoveDuplicateItems(T("a; b; a; c; b"), T("; ")), T("a; b; c"));
    EXPECT_EQ(RemoveDuplicateItems(T("A; a"), T("; ")), T("A; a"));
}

TEST(WebText, MergeCookies)
{
    struct Case
    {
        const char* old;
        const char* fresh;
        const char* merged;
    };
    // Trace for the first row: fresh b=3 is kept, c=deleted is dropped, then old items whose names
    // are not in fresh follow, so a=1 stays and b=2 is replaced. Spaces are removed everywhere,
    // and duplicate old items collapse into one.
    const Case cases[] = {
        {"a=1; b=2", "b=3; c=deleted", "b=3; a=1"}, // new value wins, deleted vanishes
        {"a = 1;b=2", "", "a=1; b=2"},              // spaces go, even inside values
        {"", "x=1; y=2", "x=1; y=2"},
        {"a=1;", "b=2;", "b=2; a=1"}, // empty items are dropped
        {"a=1; a=1", "c=3", "c=3; a=1"},
        {"A=1", "a=2", "a=2; A=1"}, // names compare exactly
        {"s=x y", "t=1", "t=1; s=xy"},
    };
    for (const auto& c : cases) {
        Text old = T(c.old);
        EXPECT_EQ(MergeCookies(old, T(c.fresh)), T(c.merged)) << c.old << " + " << c.fresh;
        // The merged text is also written back into the first argument.
        EXPECT_EQ(old, T(c.merged));
    }
}

TEST(WebText, UrlParts)
{
    struct Case
    {
        const char* url;
        const char* host;
        const char* hostPort;
        int port;
        const char* path;
    };
    // The host is lower-cased. The host-with-port form adds the port only when the URL names one,
    // and 443 or 80 follow from the scheme. A missing path becomes "/", and the query stays in the
    // path.
    const Case cases[] = {
        {"HTTP://Example.COM:8080/A?b=1", "example.com", "example.com:8080", 8080, "/A?b=1"},
        {"https://h.cn/x", "h.cn", "h.cn", 443, "/x"},
        {"HTTPS://h.cn", "h.cn", "h.cn", 443, "/"},
        {"http://h.cn", "h.cn", "h.cn", 80, "/"},
        {"h.cn:81/p/q", "h.cn", "h.cn:81", 81, "/p/q"}, // no scheme: taken as http
        {"h.cn", "h.cn", "h.cn", 80, "/"},
        {"http://127.0.0.1:9/cgi-bin/x?r=1&u=/a", "127.0.0.1", "127.0.0.1:9", 9, "/cgi-bin/x?r=1&u=/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlHost(T(c.url)), T(c.host)) << c.url;
        EXPECT_EQ(UrlHost(T(c.url), true), T(c.hostPort)) << c.url;
        EXPECT_EQ(UrlPort(T(c.url)), c.port) << c.url;
        EXPECT_EQ(UrlPath(T(c.url)), T(c.path)) << c.url;
    }
}

TEST(WebText, TextAfterColon)
{
    // Everything after the first colon is returned, trimmed at both ends of the whole remainder,
    // so spaces before the inner CRLF stay.
    EXPECT_EQ(TextAfterColon(T("user-agent:  X Y  \r\nother: z")), T("X Y  \r\nother: z"));
    EXPECT_EQ(TextAfterColon(T("a: b ")), T("b"));
    EXPECT_EQ(TextAfterColon(T("none")), T(""));
}
