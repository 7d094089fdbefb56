/*
 * Makes each request of the messaging gateway. Each call builds its address from settings read at
 * that moment, fills the arguments for one of the two request engines, and runs it through
 * RunBlockingFor. Calls that carry cookies copy the shared CookieJar, hand the copy to the engine,
 * and store the result only if it changed. Every request except the logout points at the shared
 * m_cancel flag, so Cancel reaches calls already under way. The logout relies on its own
 * whole-request time-out instead.
 */
#include "gateway/MessagingService.h"

#include "core/ConfigFiles.h"
#include "core/Settings.h"
#include "platform/BlockingCall.h"
#include "web/Encoding.h"
#include "web/HttpRequest.h"
#include "web/InetRequest.h"
#include "web/WebText.h"

#include <arpa/inet.h>

#include <filesystem>

namespace lanjie {

namespace {

const Text kRequestPath("/cgi-bin/mmwebwx-bin/");

// "host" becomes scheme + "://" + host; a setting with its own scheme stays as it is.
Text WithScheme(const Text& host, const char* scheme)
{
    Text base = host.Contains(Text("://")) ? host : Text(scheme) + Text("://") + host;
    // All trailing slashes are removed, so the paths added later never produce "//".
    while (base.EndsWith(Text("/")))
        base = base.Left(base.Size() - 1);
    return base;
}

// Only a change goes back, so a call that left the cookies alone can't undo what another thread
// stored meanwhile.
void WriteBack(CookieJar& jar, const Text& before, const Text& after)
{
    if (after != before)
        jar.Set(after);
}

bool IsAddress(const Text& host)
{
    std::string h = host.Bytes();
    // A bracket can only start an IPv6 literal with a port, so no parse is needed.
    if (!h.empty() && h.front() == '[')
        return true; // [v6]:port
    auto colon = h.find(':');
    // Exactly one colon means an IPv4 address or a name with a port, so the port is cut off. A
    // bare IPv6 address such as "::1" has more colons, is kept whole, and is parsed as IPv6.
    // "wx2.qq.com:443" becomes "wx2.qq.com", which neither parse accepts.
    if (colon != std::string::npos && h.find(':', colon + 1) == std::string::npos)
        h = h.substr(0, colon); // v4:port
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, h.c_str(), &v4) == 1 || inet_pton(AF_INET6, h.c_str(), &v6) == 1;
}

} // namespace

Text CookieJar::Get() const
{
    // The copy is made under the lock, so a reader never sees half of a concurrent Set.
    std::lock_guard lock(m_mutex);
    return m_cookies;
}

void CookieJar::Set(const Text& cookies)
{
    std::lock_guard lock(m_mutex);
    m_cookies = cookies;
}

Text PushHostFor(const Text& prefix, const Text& serviceHost)
{
    if (serviceHost.Empty() || IsAddress(serviceHost))
        return serviceHost;
    return prefix + serviceHost;
}

// Only a reference is kept, so the configuration must outlive the service.
MessagingService::MessagingService(const ConfigFiles& config) : m_config(config) {}

Text MessagingService::LoginBase() const
{
    return WithScheme(ReadSetting(m_config, setting::kMessagingLoginHost), "https");
}

Text MessagingService::QrBase() const
{
    return WithScheme(ReadSetting(m_config, setting::kMessagingQrHost), "http");
}

Text MessagingService::PushHost(const Text& serviceHost) const
{
    return PushHostFor(ReadSetting(m_config, setting::kMessagingPushPrefix), serviceHost);
}

Text MessagingService::ServiceBase(const Text& host) const
{
    return ReadSetting(m_config, setting::kMessagingScheme) + Text("://") + host;
}

Text MessagingService::ServiceAddress(const Text& address) const
{
    const Text https("https://");
    if (!address.StartsWith(https))
        return address;
    return ServiceBase(address.Mid(https.Size()));
}

std::string MessagingService::CaBundle() const
{
    return ExtraCaBundle(m_config);
}

Text MessagingService::RequestLoginCode() const
{
    HttpRequestArgs args;
    args.url = LoginBase() + Text("/jslogin?appid=wx782c26e4c19acffb");
    args.method = 0;
    args.extraCaBundle = CaBundle();
    // The pointer to the atomic flag lets Cancel, called from another thread, stop this request
    // while it runs.
    args.cancel = &m_cancel;
    return RunBlockingFor([&] { return HttpRequest(args); });
}

ByteSet MessagingService::DownloadQrCode(const Text& uuid) const
{
    HttpRequestArgs args;
    args.url = QrBase() + Text("/qrcode/") + uuid;
    args.extraCaBundle = CaBundle();
    args.cancel = &m_cancel;
    Text status;
    ByteSet bytes;
    args.statusText = &status;
    args.responseBytes = &bytes;
    RunBlockingFor([&] { return HttpRequest(args); });
    // A file download gives nothing for an error page.
    if (!status.StartsWith(Text("2")))
        return {};
    return bytes;
}

Text MessagingService::PollLogin(const Text& uuid, const Text& r, const Text& underscore) const
{
    HttpRequestArgs args;
    args.url = LoginBase() + kRequestPath + Text("login?loginicon=true&uuid=") + uuid + Text("&tip=0&r=") + r +
               Text("&_=") + underscore;
    args.extraCaBundle = CaBundle();
    args.cancel = &m_cancel;
    return RunBlockingFor([&] { return HttpRequest(args); });
}

Text MessagingService::FollowLoginRedirect(const Text& redirect, CookieJar& jar) const
{
    const Text before = jar.Get();
    Text cookies = before;
    HttpRequestArgs args;
    args.url = ServiceAddress(redirect) + Text("&fun=new&version=v2");
    // The jar's current text is the starting value of the returned cookies, and the engine adds
    // the reply's cookies to it.
    args.returnedCookies = &cookies;
    args.extraCaBundle = CaBundle();
    args.cancel = &m_cancel;
    Text reply = RunBlockingFor([&] { return HttpRequest(args); });
    WriteBack(jar, before, cookies);
    return reply;
}

Text MessagingService::InitWebState(const Text& serviceHost, const Text& r, const Text& passTicket, const Text& body,
                                    CookieJar& jar) const
{
    const Text before = jar.Get();
    Text cookies = before;
    InetRequestArgs args;
    args.url = ServiceBase(serviceHost) + kRequestPath + Text("webwxinit?r=") + r + Text("&lang=zh_CN&pass_ticket=") +
               passTicket;
    args.method = 1;
    args.postText = body;
    args.sendCookies = &cookies;
    args.extraCaBundle = CaBundle();
    args.cancel = &m_cancel;
    ByteSet reply = RunBlockingFor([&] { return InetRequest(args); });
    WriteBack(jar, before, cookies);
    // The engine returns raw bytes, which are decoded from UTF-8 into a Text before the gateway
    // parses them.
    return Utf8ToAnsi(reply);
}

void MessagingService::BatchGetContact(const Text& serviceHost, CookieJar& jar) const
{
    const Text before = jar.Get();
    Text cookies = before;
    InetRequestArgs args;
    // The reply is thrown away. Only the cookies the exchange leaves behind are kept.
    args.url = ServiceBase(serviceHost) + kRequestPath + Text("webwxbatchgetcontact?type=ex&r=1492493595335");
    args.method = 1;
    args.sendCookies = &cookies;
    args.extraCaBundle = CaBundle();
    args.cancel = &m_cancel;
    RunBlockingFor([&] { return InetRequest(args); });
    WriteBack(jar, before, cookies);
}

void MessagingService::SyncCheck(const Text& serviceHost, const SyncCheckQuery& query, CookieJar& jar) const
{
    const Text before = jar.Get();
    Text cookies = before;
    InetRequestArgs args;
    // This request goes to the push host, not the service host, so it uses PushHost before the
    // scheme is added.
    args.url = ServiceBase(PushHost(serviceHost)) + kRequestPath + Text("synccheck?r=") + query.r + Text("&skey=") +
               query.skey + Text("&sid=") + query.sid + Text("&uin=") + query.uin + Text("&deviceid=") +
               query.deviceId + Text("&synckey=") + query.syncKey + Text("&_=") + query.underscore;
    args.method = 0;
    args.sendCookies = &cookies;
    args.extraCaBundle = CaBundle();
    args.cancel = &m_cancel;
    RunBlockingFor([&] { return InetRequest(args); });
    WriteBack(jar, before, cookies);
}

Text MessagingService::Sync(const Text& serviceHost, const Text& sid, const Text& skey, const Text& passTicket,
                            const Text& body, CookieJar& jar) const
{
    const Text before = jar.Get();
    Text cookies = before;
    InetRequestArgs args;
    args.url = ServiceBase(serviceHost) + kRequestPath + Text("webwxsync?sid=") + sid + Text("&skey=") + skey +
               Text("&lang=zh_CN&pass_ticket=") + passTicket;
    args.method = 1;
    args.postText = body;
    args.sendCookies = &cookies;
    // mergeCookies makes the engine combine the reply's cookies with the ones sent, rather than
    // only sending them.
    args.mergeCookies = true;
    args.extraCaBundle = CaBundle();
    args.cancel = &m_cancel;
    ByteSet reply = RunBlockingFor([&] { return InetRequest(args); });
    WriteBack(jar, before, cookies);
    return Utf8ToAnsi(reply);
}

Text MessagingService::SendMessage(const Text& serviceHost, const Text& passTicket, const Text& body, CookieJar& jar,
                                   Text* status) const
{
    const Text before = jar.Get();
    Text cookies = before;
    HttpRequestArgs args;
    args.url = ServiceBase(serviceHost) + kRequestPath + Text("webwxsendmsg?lang=zh_CN&pass_ticket=") + passTicket;
    args.method = 1;
    args.postText = body;
    args.sendCookies = &cookies;
    args.extraCaBundle = CaBundle();
    args.cancel = &m_cancel;
    // status may be null (the default), in which case no status text is passed back.
    args.statusText = status;
    Text reply = RunBlockingFor([&] { return HttpRequest(args); });
    WriteBack(jar, before, cookies);
    return reply;
}

Text MessagingService::Logout(const Text& serviceHost, const Text& skey, const Text& sid, const Text& uin,
                              CookieJar& jar) const
{
    const Text before = jar.Get();
    Text cookies = before;
    HttpRequestArgs args;
    args.url = ServiceBase(serviceHost) + kRequestPath + Text("webwxlogout?redirect=1&type=0&skey=") + skey;
    args.postText = Text("sid=") + sid + Text("&uin=") + uin;
    args.sendCookies = &cookies;
    args.extraCaBundle = CaBundle();
    // Made while the window closes: tried for a short while, then given up.
    args.timeoutSeconds = kLogoutTimeoutSeconds;
    // No cancel pointer is set here, so a Cancel made for the close does not stop the logout. The
    // time-out covers the whole request, not each stage of it.
    args.timeoutBoundsWholeRequest = true;
    Text reply = RunBlockingFor([&] { return HttpRequest(args); });
    WriteBack(jar, before, cookies);
    return reply;
}

} // namespace lanjie
