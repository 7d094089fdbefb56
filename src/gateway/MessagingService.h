#pragma once
// Every request the messaging gateway makes to the messaging service's web interface: host,
// path, query keys and request engine. The gateway builds the values and reads the replies.
//
// Hosts come from the system configuration, section [微信], read afresh on each call:
//   登录主机   web-login host, https   (default login.wx.qq.com)
//   二维码主机 QR-code host, http      (default login.weixin.qq.com)
//   推送前缀   label put in front of the service host to make the push host (default "webpush.")
// A host setting that carries its own scheme ("http://127.0.0.1:8081") is used as it stands.
//   协议       scheme of every request to the service host and its push host (default https;
//              http only for a local simulator)
// The service host itself comes from the login redirect ("https://<host>/cgi-bin/..."); the
// redirect is followed with the configured scheme too, as it goes to the service host.
// https is verified against the system store plus the [服务器] 证书 bundle.
//
// Values are put into the queries as they stand: they are the service's own tokens (uuid, skey,
// pass_ticket, which may already be percent-encoded) and our own digits.
//
// Calls block; on the GUI thread they run through RunBlocking (the windows stay responsive).
// Cancel makes every call under way (and every later one but the logout) give up within about a
// second: a closing program does not wait out the service's time-outs. The logout has a bound of
// its own, kLogoutTimeoutSeconds for the whole request.

#include "web/Text.h"

#include <atomic>
#include <mutex>
#include <string>

namespace lanjie {

class ConfigFiles;

inline constexpr int kLogoutTimeoutSeconds = 2;

// The gateway's cookie jar, shared by the login, the receive loop and the senders, which run
// on different threads. Each request takes a copy and writes back what the engine made of it.
class CookieJar
{
public:
    Text Get() const;
    void Set(const Text& cookies);

private:
    mutable std::mutex m_mutex;
    Text m_cookies;
};

// The values of the sync check request, in query order.
struct SyncCheckQuery
{
    Text r;
    Text skey;
    Text sid;
    Text uin;
    Text deviceId;
    Text syncKey;
    Text underscore;
};

class MessagingService
{
public:
    explicit MessagingService(const ConfigFiles& config);

    // GET https://<login host>/jslogin?appid=... (HttpRequest): the page with the uuid.
    Text RequestLoginCode() const;
    // Plain download of http://<QR host>/qrcode/<uuid>: the image bytes (empty unless 2xx).
    ByteSet DownloadQrCode(const Text& uuid) const;
    // GET https://<login host>/cgi-bin/mmwebwx-bin/login?loginicon=true&uuid&tip=0&r&_ (HttpRequest).
    Text PollLogin(const Text& uuid, const Text& r, const Text& underscore) const;
    // GET redirect + "&fun=new&version=v2" (HttpRequest); the reply's cookies are appended to the jar.
    Text FollowLoginRedirect(const Text& redirect, CookieJar& jar) const;
    // POST JSON http://<service host>/cgi-bin/mmwebwx-bin/webwxinit?r&lang=zh_CN&pass_ticket
    // (InetRequest, jar sent and merged). Reply decoded from UTF-8.
    Text InitWebState(const Text& serviceHost, const Text& r, const Text& passTicket, const Text& body,
                      CookieJar& jar) const;
    // POST, no body, .../webwxbatchgetcontact?type=ex&r=1492493595335 (InetRequest). Reply unused.
    void BatchGetContact(const Text& serviceHost, CookieJar& jar) const;
    // GET http://<push host>/cgi-bin/mmwebwx-bin/synccheck?r&skey&sid&uin&deviceid&synckey&_
    // (InetRequest). Reply unused.
    void SyncCheck(const Text& serviceHost, const SyncCheckQuery& query, CookieJar& jar) const;
    // POST JSON .../webwxsync?sid&skey&lang=zh_CN&pass_ticket (InetRequest, cookies merged).
    // Reply decoded from UTF-8.
    Text Sync(const Text& serviceHost, const Text& sid, const Text& skey, const Text& passTicket, const Text& body,
              CookieJar& jar) const;
    // POST JSON .../webwxsendmsg?lang=zh_CN&pass_ticket (HttpRequest, jar sent and merged).
    // `status` receives the engine's status text ("200 OK", or one of its numbered failures).
    Text SendMessage(const Text& serviceHost, const Text& passTicket, const Text& body, CookieJar& jar,
                     Text* status = nullptr) const;
    // GET with the body sid=...&uin=... to .../webwxlogout?redirect=1&type=0&skey (HttpRequest).
    Text Logout(const Text& serviceHost, const Text& skey, const Text& sid, const Text& uin, CookieJar& jar) const;

    // Every call under way and to come (but the logout) gives up.
    void Cancel() { m_cancel = true; }

    // Scheme and host of the two login endpoints, from the settings.
    Text LoginBase() const;
    Text QrBase() const;
    // The push host for a service host.
    Text PushHost(const Text& serviceHost) const;
    // Scheme (from the settings) + "://" + host.
    Text ServiceBase(const Text& host) const;
    // An https address of the service with the configured scheme instead.
    Text ServiceAddress(const Text& address) const;

private:
    std::string CaBundle() const;

    const ConfigFiles& m_config;
    std::atomic<bool> m_cancel{false};
};

// The push host: the prefix put in front of the service host. An IP address can't take a
// label in front of it, so a service host given as an address is its own push host.
Text PushHostFor(const Text& prefix, const Text& serviceHost);

} // namespace lanjie
