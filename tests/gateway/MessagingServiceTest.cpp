/*
 * Checks how the messaging service builds its requests and reads the replies, against a loopback
 * HTTP server. The fixture points the login and QR hosts at that server and sets the scheme to
 * http, so every call lands locally and the test reads back the request line, headers, body and
 * cookie jar. Hosts come from settings, with built-in defaults when the config folder is empty.
 * The service reads them on each call, so a setting written after it was built still takes effect.
 * Login calls, the redirect that fills the jar, and the session calls on the service host each get
 * an exact path and query order.
 */
#include "gateway/MessagingService.h"

#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "common/LoopbackServer.h"
#include "common/PrintText.h"

#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// Shorthand that turns a std::string into Text so expected values stay short inline.
Text T(const std::string& s)
{
    return Text(s);
}

class MessagingServiceTest : public ::testing::Test
{
protected:
    MessagingServiceTest() : config(dir.Path()), service(config)
    {
        // Every host on loopback: the login and QR hosts carry their own scheme.
        config.Write(ConfigFile::System, "微信"_gbk, "登录主机"_gbk, T(server.Base()));
        // The QR host must also be the loopback server, or DownloadQrCode would leave the machine.
        config.Write(ConfigFile::System, "微信"_gbk, "二维码主机"_gbk, T(server.Base()));
        // With http here, the host-only calls in ServiceHostRequests reach the plain loopback
        // server; with no setting they would use https.
        config.Write(ConfigFile::System, "微信"_gbk, "协议"_gbk, T("http"));
    }

    // Members are built in declaration order: the folder exists before the config opens it, and
    // the config exists before the service takes it. The server is built last, so its address can
    // only be written in the constructor body; that works because the service reads hosts per
    // call.
    TempDir dir;
    ConfigFiles config;
    MessagingService service;
    LoopbackServer server;
};

} // namespace

TEST_F(MessagingServiceTest, HostsFromSettings)
{
    // An empty folder has no settings, so every host below is a built-in default.
    TempDir empty;
    ConfigFiles defaults(empty.Path());
    MessagingService fresh(defaults);
    EXPECT_EQ(fresh.LoginBase(), T("https://login.wx.qq.com"));
    EXPECT_EQ(fresh.QrBase(), T("http://login.weixin.qq.com"));
    // With no prefix setting, the default prefix webpush. is put in front of the service host.
    EXPECT_EQ(fresh.PushHost(T("wx2.qq.com")), T("webpush.wx2.qq.com"));

    // The service was built before this write, yet the next check sees the new host, with https
    // added because no scheme was given.
    defaults.Write(ConfigFile::System, "微信"_gbk, "登录主机"_gbk, T("login.example"));
    defaults.Write(ConfigFile::System, "微信"_gbk, "推送前缀"_gbk, T("push."));
    EXPECT_EQ(fresh.LoginBase(), T("https://login.example"));
    EXPECT_EQ(fresh.PushHost(T("svc.example")), T("push.svc.example"));

    // An address can't take a label in front of it: it is its own push host.
    EXPECT_EQ(PushHostFor(T("webpush."), T("127.0.0.1:8080")), T("127.0.0.1:8080"));
    // A bracketed IPv6 address with a port also counts as an address and stays as it is.
    EXPECT_EQ(PushHostFor(T("webpush."), T("[::1]:80")), T("[::1]:80"));
    // A name with a port still gets the prefix; the port stays at the end.
    EXPECT_EQ(PushHostFor(T("webpush."), T("wx.qq.com:80")), T("webpush.wx.qq.com:80"));
}

TEST_F(MessagingServiceTest, ServiceHostSchemeFromSettings)
{
    TempDir empty;
    ConfigFiles defaults(empty.Path());
    MessagingService fresh(defaults);
    // The session's values travel over https unless a local simulator says otherwise.
    EXPECT_EQ(fresh.ServiceBase(T("wx2.qq.com")), T("https://wx2.qq.com"));
    // Default settings leave this https address unchanged; the fixture's http scheme swaps only
    // the scheme and keeps host, path and query.
    const Text redirect("https://127.0.0.1:8301/cgi-bin/mmwebwx-bin/webwxnewloginpage?ticket=a&uuid=b");
    EXPECT_EQ(fresh.ServiceAddress(redirect), redirect);
    EXPECT_EQ(service.ServiceBase(T("127.0.0.1:8301")), T("http://127.0.0.1:8301"));
    EXPECT_EQ(service.ServiceAddress(redirect),
              T("http://127.0.0.1:8301/cgi-bin/mmwebwx-bin/webwxnewloginpage?ticket=a&uuid=b"));
}

TEST_F(MessagingServiceTest, LoginRequests)
{
    // Routes on the request line: /qrcode/ gets binary bytes, /missing gets a 404, and anything
    // else gets the login page text with the uuid.
    server.SetHandler([](const RecordedRequest& r) {
        // The explicit length 6 keeps the embedded zero byte in the reply; the size check below
        // proves nothing cut the bytes at it.
        if (r.RequestLine().starts_with("GET /qrcode/"))
            return HttpReply(std::string("\x89PNG\0\1", 6));
        if (r.RequestLine().starts_with("GET /missing"))
            return HttpReply("not found", "404 Not Found");
        return HttpReply("window.QRLogin.code = 200; window.QRLogin.uuid = \"Ab-12==\";");
    });
    EXPECT_TRUE(service.RequestLoginCode().Contains(T("Ab-12==")));
    EXPECT_EQ(server.Last().RequestLine(), "GET /jslogin?appid=wx782c26e4c19acffb HTTP/1.1");
    // The HttpRequest defaults show which engine went.
    EXPECT_TRUE(server.Last().HasHeader("Accept-Encoding: gbk, GB2312"));

    // The download returns the reply's raw bytes, so its size equals the six bytes the handler
    // sent.
    EXPECT_EQ(service.DownloadQrCode(T("Ab-12==")).size(), 6u);
    EXPECT_EQ(server.Last().RequestLine(), "GET /qrcode/Ab-12== HTTP/1.1");

    // The three arguments go into the query as uuid, r and _, in that order, after the fixed
    // loginicon and before and after the fixed tip.
    service.PollLogin(T("Ab-12=="), T("-123"), T("1700000000123"));
    EXPECT_EQ(server.Last().RequestLine(),
              "GET /cgi-bin/mmwebwx-bin/login?loginicon=true&uuid=Ab-12==&tip=0&r=-123&_=1700000000123 HTTP/1.1");
}

TEST_F(MessagingServiceTest, QrDownloadOfAnErrorPageGivesNothing)
{
    server.SetHandler([](const RecordedRequest&) { return HttpReply("not found", "404 Not Found"); });
    // A 404 reply gives an empty result rather than the error page's bytes.
    EXPECT_TRUE(service.DownloadQrCode(T("x")).empty());
}

TEST_F(MessagingServiceTest, RedirectAppendsCookiesToTheJar)
{
    server.SetHandler([](const RecordedRequest&) {
        return HttpReply("<error><skey>@k</skey><wxsid>s</wxsid></error>", "200 OK",
                         "Set-Cookie: wxuin=42; Domain=qq.com\r\nSet-Cookie: webwx_data_ticket=t; Path=/\r\n");
    });
    CookieJar jar;
    // A cookie already in the jar, to show that the redirect appends rather than replaces.
    jar.Set(T("old=1"));
    // The call adds fun=new and version=v2 after the query it is given.
    Text reply =
        service.FollowLoginRedirect(T(server.Base() + "/cgi-bin/mmwebwx-bin/webwxnewloginpage?ticket=T&uuid=U"), jar);
    EXPECT_TRUE(reply.Contains(T("<skey>@k</skey>")));
    EXPECT_EQ(server.Last().RequestLine(),
              "GET /cgi-bin/mmwebwx-bin/webwxnewloginpage?ticket=T&uuid=U&fun=new&version=v2 HTTP/1.1");
    EXPECT_EQ(server.Last().head.find("Cookie:"), std::string::npos); // the jar is not sent here
    // Only name=value from each Set-Cookie is kept, with Domain and Path dropped, and they follow
    // the old cookie in reply order.
    EXPECT_EQ(jar.Get(), T("old=1; wxuin=42; webwx_data_ticket=t"));
}

TEST_F(MessagingServiceTest, ServiceHostRequests)
{
    server.SetHandler([](const RecordedRequest& r) {
        if (r.RequestLine().find("webwxsync") != std::string::npos)
            return HttpReply("{\"AddMsgList\":[]}", "200 OK", "Set-Cookie: fresh=2; Path=/\r\n");
        return HttpReply("{\"User\":{\"NickName\":\"\xE5\xB2\x9A\"}}");
    });
    // The host is given without a scheme; the fixture's http setting supplies it.
    const Text host = T(server.Authority());
    CookieJar jar;
    jar.Set(T("wxuin=42; t=1"));

    // The pass ticket arrives already percent-encoded, and PT%2B1 reaches the request line
    // unchanged, not encoded a second time.
    Text init = service.InitWebState(host, T("-5"), T("PT%2B1"), T("{\"BaseRequest\":{}}"), jar);
    auto req = server.Last();
    EXPECT_EQ(req.RequestLine(), "POST /cgi-bin/mmwebwx-bin/webwxinit?r=-5&lang=zh_CN&pass_ticket=PT%2B1 HTTP/1.1");
    EXPECT_EQ(req.body, "{\"BaseRequest\":{}}");
    EXPECT_TRUE(req.HasHeader("Cookie: wxuin=42; t=1"));
    EXPECT_TRUE(req.HasHeader("Accept: */*")); // InetRequest's defaults
    EXPECT_TRUE(init.Contains("岚"_gbk));      // decoded from UTF-8

    service.BatchGetContact(host, jar);
    req = server.Last();
    // Only the host and jar come from the caller; the query is fixed and the POST has no body.
    EXPECT_EQ(req.RequestLine(), "POST /cgi-bin/mmwebwx-bin/webwxbatchgetcontact?type=ex&r=1492493595335 HTTP/1.1");
    EXPECT_TRUE(req.body.empty());

    // The seven values fill r, skey, sid, uin, deviceid, synckey and _ in that order.
    service.SyncCheck(host, {T("1"), T("@k"), T("s"), T("42"), T("0123456789"), T("1_2|3_4"), T("9")}, jar);
    req = server.Last();
    EXPECT_EQ(req.RequestLine(), "GET /cgi-bin/mmwebwx-bin/synccheck?r=1&skey=@k&sid=s&uin=42&deviceid=0123456789"
                                 "&synckey=1_2%7C3_4&_=9 HTTP/1.1"); // "|" may not stand raw in a request line
    EXPECT_TRUE(req.body.empty());

    service.Sync(host, T("s"), T("@k"), T("PT"), T("{\"rr\":1}"), jar);
    req = server.Last();
    EXPECT_EQ(req.RequestLine(),
              "POST /cgi-bin/mmwebwx-bin/webwxsync?sid=s&skey=@k&lang=zh_CN&pass_ticket=PT HTTP/1.1");
    // Unlike the redirect, which appends, the sync reply's cookie goes in front of the existing
    // ones.
    EXPECT_EQ(jar.Get(), T("fresh=2; wxuin=42; t=1")); // merged into the jar

    service.SendMessage(host, T("PT"), T("{\"Msg\":{}}"), jar);
    req = server.Last();
    EXPECT_EQ(req.RequestLine(), "POST /cgi-bin/mmwebwx-bin/webwxsendmsg?lang=zh_CN&pass_ticket=PT HTTP/1.1");
    EXPECT_TRUE(req.HasHeader("Content-Type: application/x-www-form-urlencoded"));
    // The next request already carries the jar as Sync left it.
    EXPECT_TRUE(req.HasHeader("Cookie: fresh=2; wxuin=42; t=1"));

    service.Logout(host, T("@k"), T("s"), T("42"), jar);
    req = server.Last();
    // Logout is a GET whose body carries sid and uin, while skey goes in the query.
    EXPECT_EQ(req.RequestLine(), "GET /cgi-bin/mmwebwx-bin/webwxlogout?redirect=1&type=0&skey=@k HTTP/1.1");
    EXPECT_EQ(req.body, "sid=s&uin=42");
}

TEST_F(MessagingServiceTest, LogoutWithoutLoginFailsQuietly)
{
    CookieJar jar;
    // Counting requests before the call shows that empty values send nothing at all.
    std::size_t before = server.Count();
    EXPECT_EQ(service.Logout(T(""), T(""), T(""), T(""), jar), T(""));
    EXPECT_EQ(server.Count(), before);
}
