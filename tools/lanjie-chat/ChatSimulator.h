#pragma once
// A stand-in for the messaging service's web interface on 127.0.0.1, for walking the gateway's
// whole road without the outside service: code request, QR picture, the held-open login poll,
// the login redirect, initialisation, receive, sync check, send and logout. One account, one
// phone: the phone's steps (scan, confirm, a chat member saying something) are driven from
// outside, by a test in-process or by `lanjie-chat` commands through the control paths below.
//
// Every host of the service is this one address: point [微信] 登录主机 and 二维码主机 at
// http://127.0.0.1:PORT and set 协议 to http (or serve https with a certificate and give the
// program its CA in [服务器] 证书). The login redirect names the service host as
// "https://127.0.0.1:PORT/cgi-bin/...", as the real service does.
//
// Control paths (loopback only, like everything here):
//   POST /lanjie-chat/scan                     the phone scans the code shown
//   POST /lanjie-chat/confirm[?refuse=1]       the phone confirms (or the service refuses)
//   POST /lanjie-chat/say[?from=USER]          body: UTF-8 text a chat member sends
//   GET  /lanjie-chat/sent                     what the program sent, and its logouts
//   GET  /lanjie-chat/state                    the login state
//   POST /lanjie-chat/expire                   the service forgets the session (as when the phone
//                                              logs the account out): receive answers Ret 1101
//   POST /lanjie-chat/silence                  the service goes silent: every request to the
//                                              service host is taken and never answered

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace lanjie::chat {

// The operators' group and a single member: the two conversations the account has.
inline constexpr const char* kGroupUser = "@@aebfcdacfbdecaebfcdacfbdecaebfcd";
inline constexpr const char* kFriendUser = "@fbdecaebfcdacfbdecaebfcdacfbdeca";

struct SimOptions
{
    // How long a login poll is held open when nothing happens.
    std::chrono::milliseconds pollHold{25000};
    // Both given: serve https.
    std::string certFile;
    std::string keyFile;
};

struct SentMessage
{
    std::string from;
    std::string to;
    std::string content; // UTF-8
    std::string localId;
    std::string clientMsgId;
    std::string body;      // the request body as received
    bool parsed = false;   // the body was JSON with the members of a send
    bool accepted = false; // and it came with the current session
};

class ChatSimulator
{
public:
    explicit ChatSimulator(SimOptions options = {});
    ~ChatSimulator();
    ChatSimulator(const ChatSimulator&) = delete;
    ChatSimulator& operator=(const ChatSimulator&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its own; the port, or -1.
    int Start(int port = 0);
    // Binds and serves on the calling thread until Stop (the command line's `serve`).
    bool Run(int port);
    void Stop();
    int Port() const { return m_port; }
    std::string Base() const;

    // The phone.
    void Scan();
    void Confirm(bool refuse = false);
    void Say(const std::string& utf8, const std::string& from = kGroupUser);
    // The service forgets the session: receive replies carry Ret 1101, sends are refused.
    void ExpireSession();
    // From now on every request to the service host is held unanswered (until Stop); with false,
    // new requests are answered again (those held stay held).
    void GoSilent(bool silent = true);
    // Sends are refused (Ret 1205, as the service answers a chat that sends too often), or taken
    // again.
    void RefuseSends(bool refuse = true);
    // Requests held unanswered so far.
    int HeldRequests() const;

    // What the program did.
    std::vector<SentMessage> Sent() const;
    int Logouts() const;
    int Logins() const;
    // The sid each receive request carried, in order.
    std::vector<std::string> SyncSids() const;
    // Receive requests whose sync key was not the one last handed out.
    int SyncKeyMismatches() const;
    int SyncChecks() const;
    std::string CurrentSid() const;
    std::string SelfUser() const { return m_selfUser; }
    std::string Uuid() const;
    std::string SentText() const;
    std::string StateText() const;

private:
    struct Session
    {
        std::string uin, sid, skey, passTicket, dataTicket;
        std::vector<std::pair<int, int>> syncKey;
        bool active = false;
    };
    struct Incoming
    {
        std::string from, content;
    };

    void Routes();
    bool Bind(int port);
    void JsLogin(const httplib::Request& req, httplib::Response& res);
    void QrCode(const httplib::Request& req, httplib::Response& res);
    void LoginPoll(const httplib::Request& req, httplib::Response& res);
    void NewLoginPage(const httplib::Request& req, httplib::Response& res);
    void Init(const httplib::Request& req, httplib::Response& res);
    void Sync(const httplib::Request& req, httplib::Response& res);
    void SyncCheck(const httplib::Request& req, httplib::Response& res);
    void SendMsg(const httplib::Request& req, httplib::Response& res);
    void Logout(const httplib::Request& req, httplib::Response& res);
    // The current session when the request carries it (sid, and the jar's cookie). Caller locks.
    bool CarriesSession(const httplib::Request& req, const std::string& sid) const;
    std::string SyncKeyJson() const;
    // Silent: waits until Stop and gives true (the request gets no answer). Caller locks.
    bool HeldBySilence(std::unique_lock<std::mutex>& lock);

    SimOptions m_options;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_thread;
    int m_port = -1;
    std::string m_selfUser;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::string m_uuid;
    bool m_scanned = false, m_scanReported = false;
    bool m_confirmed = false, m_confirmReported = false, m_refuse = false;
    std::string m_ticket;
    Session m_session;
    std::vector<Incoming> m_incoming;
    std::vector<SentMessage> m_sent;
    std::vector<std::string> m_syncSids;
    int m_syncKeyMismatches = 0;
    int m_syncChecks = 0;
    int m_logouts = 0;
    int m_logins = 0;
    bool m_silent = false;
    bool m_refuseSends = false;
    int m_held = 0;
    long long m_nextMessageId = 4000000000000000000LL;
};

} // namespace lanjie::chat
