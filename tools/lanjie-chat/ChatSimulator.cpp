/*
 * Runs a loopback HTTP or HTTPS server that answers the messaging service's web login and message
 * paths, plus control paths that play the phone. All mutable state sits behind m_mutex, and
 * m_changed wakes held login polls and silenced requests when a scan, a confirm or Stop happens. A
 * login walks JsLogin (new uuid), QrCode, LoginPoll (201 on scan, then 200 with a ticketed
 * redirect), and NewLoginPage (ticket spent, Session made). After that, Init, Sync, SyncCheck,
 * SendMsg and Logout each check the session's sid, skey, pass_ticket and wxsid cookie. Start or
 * Run must come before any request, and Stop wakes every waiter before shutting the server down.
 */
#include "ChatSimulator.h"

#include "Pictures.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <random>
#include <sstream>

namespace lanjie::chat {

namespace {

using Json = nlohmann::ordered_json;

// Prefix of the control paths that drive the phone and report what the program did.
const char* kControl = "/lanjie-chat/";
// Prefix of the service paths, reused inside the login poll's redirect URI.
const char* kApi = "/cgi-bin/mmwebwx-bin/";

// Letters only: no reply may hold "201" by accident, the login poll looks for it anywhere.
std::string Letters(std::size_t count)
{
    // One engine per server thread, so concurrent handlers never share generator state and need no
    // lock for it.
    thread_local std::mt19937 engine{std::random_device{}()};
    static const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // 0..51 indexes exactly the 52 letters above.
    std::uniform_int_distribution<int> pick(0, 51);
    std::string s;
    for (std::size_t i = 0; i < count; ++i)
        s += letters[pick(engine)];
    return s;
}

// Compact dump that keeps non-ASCII as UTF-8. The replace handler substitutes invalid UTF-8 (a raw
// Say body may hold some) instead of letting dump throw.
void JsonReply(httplib::Response& res, const Json& json)
{
    res.set_content(json.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=UTF-8");
}

// A member's string, "" when it is missing or something else.
std::string Str(const Json& object, const char* name)
{
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Ret codes used in this file: 0 success, 1101 session not recognised, 1205 sends refused, 1 a
// send that was not accepted.
Json BaseResponse(int ret)
{
    return Json{{"Ret", ret}, {"ErrMsg", ""}};
}

} // namespace

// The account's own user name is fixed for the object's life. It is the ToUserName of every
// delivered message and the User.UserName in Init.
ChatSimulator::ChatSimulator(SimOptions options) : m_options(std::move(options)), m_selfUser("@" + Letters(32)) {}

ChatSimulator::~ChatSimulator()
{
    // Joins the listening thread before members go away; a still-joinable std::thread at
    // destruction would terminate the process.
    Stop();
}

std::string ChatSimulator::Base() const
{
    return std::string(m_options.certFile.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(m_port);
}

bool ChatSimulator::Bind(int port)
{
    // A non-empty certFile picks the SSL server, with keyFile passed alongside.
    if (!m_options.certFile.empty())
        m_http = std::make_unique<httplib::SSLServer>(m_options.certFile.c_str(), m_options.keyFile.c_str());
    else
        m_http = std::make_unique<httplib::Server>();
    // For the SSL server this is false when the certificate or key could not be loaded; nothing is
    // bound then.
    if (!m_http->is_valid())
        return false;
    // Handlers are registered before any listen starts.
    Routes();
    // Port 0 asks for any free port, and bind_to_any_port returns the chosen one. A given port is
    // kept on success and becomes -1 on failure.
    m_port = port == 0 ? m_http->bind_to_any_port("127.0.0.1") : (m_http->bind_to_port("127.0.0.1", port) ? port : -1);
    return m_port > 0;
}

int ChatSimulator::Start(int port)
{
    if (!Bind(port))
        return -1;
    // Shared so the thread's lambda co-owns the flag. It lets the wait below end when
    // listen_after_bind returns at once instead of running.
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, done] {
        m_http->listen_after_bind();
        *done = true;
    });
    // Start returns only once the server is serving (or has already given up), so a request sent
    // right after Start finds it listening.
    while (!m_http->is_running() && !*done)
        std::this_thread::yield();
    return m_port;
}

bool ChatSimulator::Run(int port)
{
    // Blocks the calling thread until Stop; false if binding fails or listening ends in failure.
    return Bind(port) && m_http->listen_after_bind();
}

// m_stopping is set and broadcast first, so held login polls and silenced handlers return. Only
// then is the server stopped and its thread joined.
void ChatSimulator::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_http)
        m_http->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void ChatSimulator::Routes()
{
    // Adapts a member function into an httplib handler bound to this object.
    auto route = [this](void (ChatSimulator::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) { (this->*handler)(req, res); };
    };
    // The service host's requests: held unanswered while the service is silent.
    auto service = [this](void (ChatSimulator::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            {
                // The lock covers only the silence check and is released before the handler runs.
                // The handler takes m_mutex itself, and std::mutex is not recursive.
                std::unique_lock lock(m_mutex);
                if (HeldBySilence(lock))
                    return;
            }
            (this->*handler)(req, res);
        };
    };
    // The login-host paths (jslogin, qrcode, login poll, new login page) go through route and are
    // never held by silence. The service-host paths go through service.
    const std::string api = kApi;
    m_http->Get("/jslogin", route(&ChatSimulator::JsLogin));
    // Everything after /qrcode/ is captured as the uuid in matches[1].
    m_http->Get(R"(/qrcode/(.*))", route(&ChatSimulator::QrCode));
    m_http->Get(api + "login", route(&ChatSimulator::LoginPoll));
    m_http->Get(api + "webwxnewloginpage", route(&ChatSimulator::NewLoginPage));
    m_http->Post(api + "webwxinit", service(&ChatSimulator::Init));
    // No session check: unless silenced, it always answers Ret 0 with no contacts.
    m_http->Post(api + "webwxbatchgetcontact", [this](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(m_mutex);
        if (!HeldBySilence(lock))
            JsonReply(res, {{"BaseResponse", BaseResponse(0)}});
    });
    m_http->Post(api + "webwxsync", service(&ChatSimulator::Sync));
    m_http->Get(api + "synccheck", service(&ChatSimulator::SyncCheck));
    m_http->Post(api + "webwxsendmsg", service(&ChatSimulator::SendMsg));
    m_http->Get(api + "webwxlogout", service(&ChatSimulator::Logout));

    const std::string control = kControl;
    // Each phone-side control path answers with the state text after the change.
    m_http->Post(control + "scan", [this](const httplib::Request&, httplib::Response& res) {
        Scan();
        res.set_content(StateText(), "text/plain; charset=UTF-8");
    });
    m_http->Post(control + "confirm", [this](const httplib::Request& req, httplib::Response& res) {
        Confirm(req.get_param_value("refuse") == "1");
        res.set_content(StateText(), "text/plain; charset=UTF-8");
    });
    m_http->Post(control + "say", [this](const httplib::Request& req, httplib::Response& res) {
        // Without a from parameter the message comes from the group. The raw body is the message
        // text.
        const std::string from = req.has_param("from") ? req.get_param_value("from") : kGroupUser;
        Say(req.body, from);
        res.set_content("queued\n", "text/plain; charset=UTF-8");
    });
    m_http->Get(control + "sent", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(SentText(), "text/plain; charset=UTF-8");
    });
    m_http->Get(control + "state", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(StateText(), "text/plain; charset=UTF-8");
    });
    m_http->Post(control + "expire", [this](const httplib::Request&, httplib::Response& res) {
        ExpireSession();
        res.set_content(StateText(), "text/plain; charset=UTF-8");
    });
    m_http->Post(control + "silence", [this](const httplib::Request&, httplib::Response& res) {
        GoSilent();
        res.set_content("silent\n", "text/plain; charset=UTF-8");
    });
}

// Does nothing until a code has been requested. The notify wakes a held login poll so it can
// report 201.
void ChatSimulator::Scan()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_uuid.empty())
            return;
        m_scanned = true;
    }
    m_changed.notify_all();
}

// Also marks the code scanned, so a poll that never saw the scan reports 201 and 200 in one reply.
// The fresh 24-letter ticket is what NewLoginPage will demand, and a later Confirm replaces it.
void ChatSimulator::Confirm(bool refuse)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_uuid.empty())
            return;
        m_scanned = true;
        m_confirmed = true;
        m_refuse = refuse;
        m_ticket = Letters(24);
    }
    m_changed.notify_all();
}

// Queued until the next Sync drains it; nothing waits on this, so no notify.
void ChatSimulator::Say(const std::string& utf8, const std::string& from)
{
    std::lock_guard lock(m_mutex);
    m_incoming.push_back({from, utf8});
}

// Session fields stay but active goes false, so CarriesSession fails. Init, Sync and SyncCheck
// answer 1101 and sends are not accepted.
void ChatSimulator::ExpireSession()
{
    std::lock_guard lock(m_mutex);
    m_session.active = false;
}

// Clearing silence only stops new holds. Requests already held wait for m_stopping alone, so they
// stay held until Stop.
void ChatSimulator::GoSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

void ChatSimulator::RefuseSends(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuseSends = refuse;
}

int ChatSimulator::HeldRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

// The wait releases m_mutex while blocked, so other requests and control calls still proceed. True
// tells the caller to write no response.
bool ChatSimulator::HeldBySilence(std::unique_lock<std::mutex>& lock)
{
    if (!m_silent)
        return false;
    ++m_held;
    m_changed.wait(lock, [this] { return m_stopping; });
    return true;
}

// A missing appid gets code 400 and leaves all state untouched.
void ChatSimulator::JsLogin(const httplib::Request& req, httplib::Response& res)
{
    if (req.get_param_value("appid").empty()) {
        res.set_content("window.QRLogin.code = 400;", "text/javascript");
        return;
    }
    std::lock_guard lock(m_mutex);
    // A new code: whatever the phone did with the last one is forgotten.
    m_uuid = Letters(12);
    // The ticket and any current session are left as they are; only the phone's progress on the
    // code is reset.
    m_scanned = m_scanReported = m_confirmed = m_confirmReported = m_refuse = false;
    res.set_content("window.QRLogin.code = 200; window.QRLogin.uuid = \"" + m_uuid + "\";", "text/javascript");
}

// Only the current uuid has a picture; a stale or empty one gets a bare 404.
void ChatSimulator::QrCode(const httplib::Request& req, httplib::Response& res)
{
    const std::string uuid = req.matches[1];
    {
        std::lock_guard lock(m_mutex);
        if (uuid.empty() || uuid != m_uuid) {
            res.status = 404;
            return;
        }
    }
    // Built outside the lock, since the picture depends on the uuid alone.
    res.set_content(QrPicture(uuid), "image/png");
}

// Unknown uuids get code 400 at once. Otherwise the poll waits up to pollHold for news, reports
// each of scan (201, with avatar) and confirm (200, with redirect) once, and answers 408 when
// nothing is new.
void ChatSimulator::LoginPoll(const httplib::Request& req, httplib::Response& res)
{
    std::unique_lock lock(m_mutex);
    const std::string uuid = req.get_param_value("uuid");
    if (uuid.empty() || uuid != m_uuid) {
        res.set_content("window.code=400;", "text/javascript");
        return;
    }
    // Held open until the phone does something, the code is replaced, or the time is up.
    auto news = [&] {
        return m_stopping || uuid != m_uuid || (m_scanned && !m_scanReported) || (m_confirmed && !m_confirmReported);
    };
    // On timeout the predicate is false and the reply falls through to 408.
    m_changed.wait_for(lock, m_options.pollHold, news);
    std::string reply;
    // The uuid recheck matters because JsLogin may have replaced the code during the wait. The old
    // poll then answers 408 instead of reporting the new code's events.
    if (uuid == m_uuid && m_scanned && !m_scanReported) {
        m_scanReported = true;
        reply += "window.code=201;window.userAvatar = 'data:img/jpg;base64," + Base64(AvatarPicture()) + "';";
    }
    if (uuid == m_uuid && m_confirmed && !m_confirmReported) {
        m_confirmReported = true;
        reply += "window.code=200;\nwindow.redirect_uri=\"https://127.0.0.1:" + std::to_string(m_port) + kApi +
                 "webwxnewloginpage?ticket=" + m_ticket + "&uuid=" + m_uuid + "&lang=zh_CN\";";
    }
    if (reply.empty())
        reply = "window.code=408;";
    res.set_content(reply, "text/javascript");
}

// The ticket must match and come with fun=new and version=v2. A wrong visit, or a refused confirm,
// gets ret 1203 and no session.
void ChatSimulator::NewLoginPage(const httplib::Request& req, httplib::Response& res)
{
    std::lock_guard lock(m_mutex);
    const bool valid = !m_ticket.empty() && req.get_param_value("ticket") == m_ticket &&
                       req.get_param_value("fun") == "new" && req.get_param_value("version") == "v2";
    if (!valid || m_refuse) {
        res.set_content("<error><ret>1203</ret><message>当前登录环境异常，暂时不能登录网页版。</message></error>",
                        "text/plain; charset=UTF-8");
        return;
    }
    m_ticket.clear(); // a ticket logs in once
    Session session;
    // The first login gives uin 1000007919 and the second 1000015838.
    session.uin = std::to_string(1000000000 + (++m_logins) * 7919);
    session.sid = Letters(16);
    session.skey = "@crypt_" + Letters(8) + "_" + Letters(24);
    session.passTicket = Letters(32);
    session.dataTicket = Letters(40);
    // Every login starts from the same four sync key pairs.
    session.syncKey = {{1, 650000001}, {2, 650000002}, {3, 650000003}, {1000, 1700000000}};
    session.active = true;
    m_session = session;
    res.set_header("Set-Cookie", "wxuin=" + session.uin + "; Path=/");
    // This wxsid cookie is what CarriesSession later looks for in the Cookie header.
    res.set_header("Set-Cookie", "wxsid=" + session.sid + "; Path=/");
    res.set_header("Set-Cookie", "webwx_data_ticket=" + session.dataTicket + "; Path=/");
    res.set_content("<error><ret>0</ret><message></message><skey>" + session.skey + "</skey><wxsid>" + session.sid +
                        "</wxsid><wxuin>" + session.uin + "</wxuin><pass_ticket>" + session.passTicket +
                        "</pass_ticket><isgrayscale>1</isgrayscale></error>",
                    "text/plain; charset=UTF-8");
}

// Needs an active session, the request's sid equal to it, and "wxsid=<sid>" found anywhere in the
// Cookie header by substring search.
bool ChatSimulator::CarriesSession(const httplib::Request& req, const std::string& sid) const
{
    return m_session.active && sid == m_session.sid &&
           req.get_header_value("Cookie").find("wxsid=" + m_session.sid) != std::string::npos;
}

// Compact dump, e.g. {"Count":4,"List":[{"Key":1,"Val":650000001},...]}. Sync compares the
// client's SyncKey by this exact text, so member order and count both have to match.
std::string ChatSimulator::SyncKeyJson() const
{
    Json list = Json::array();
    for (const auto& [key, val] : m_session.syncKey)
        list.push_back({{"Key", key}, {"Val", val}});
    return Json{{"Count", m_session.syncKey.size()}, {"List", list}}.dump();
}

void ChatSimulator::Init(const httplib::Request& req, httplib::Response& res)
{
    // Parsing without exceptions yields a discarded value on bad JSON. is_object is then false and
    // the reply is 1101.
    const Json body = Json::parse(req.body, nullptr, false);
    std::lock_guard lock(m_mutex);
    const bool ok = body.is_object() && body.contains("BaseRequest") && body["BaseRequest"].is_object() &&
                    Str(body["BaseRequest"], "Sid") == m_session.sid &&
                    Str(body["BaseRequest"], "Skey") == m_session.skey &&
                    Str(body["BaseRequest"], "Uin") == m_session.uin &&
                    req.get_param_value("pass_ticket") == m_session.passTicket && CarriesSession(req, m_session.sid);
    if (!ok) {
        JsonReply(res, {{"BaseResponse", BaseResponse(1101)}});
        return;
    }
    Json reply;
    reply["BaseResponse"] = BaseResponse(0);
    reply["Count"] = 2;
    reply["ContactList"] = Json::array({
        {{"UserName", kGroupUser}, {"NickName", "后勤服务群"}, {"MemberCount", 12}},
        {{"UserName", kFriendUser}, {"NickName", "值班长"}, {"MemberCount", 0}},
    });
    reply["SyncKey"] = Json::parse(SyncKeyJson());
    reply["User"] = {{"Uin", std::stoll(m_session.uin)}, {"UserName", m_selfUser}, {"NickName", "岚捷后勤"}};
    reply["SKey"] = m_session.skey;
    JsonReply(res, reply);
}

// Receive: drains every queued message into the reply, each with a fresh id from the counter that
// SendMsg also uses.
void ChatSimulator::Sync(const httplib::Request& req, httplib::Response& res)
{
    const Json body = Json::parse(req.body, nullptr, false);
    std::lock_guard lock(m_mutex);
    const std::string sid = req.get_param_value("sid");
    // Recorded before any check, so rejected requests appear in SyncSids too.
    m_syncSids.push_back(sid);
    if (!CarriesSession(req, sid) || req.get_param_value("skey") != m_session.skey) {
        JsonReply(res, {{"BaseResponse", BaseResponse(1101)}, {"AddMsgCount", 0}, {"AddMsgList", Json::array()}});
        return;
    }
    // A stale or missing sync key is only counted; the request is still answered normally.
    if (!body.is_object() || !body.contains("SyncKey") || body["SyncKey"].dump() != SyncKeyJson())
        ++m_syncKeyMismatches;

    Json messages = Json::array();
    for (const Incoming& in : m_incoming) {
        const long long id = ++m_nextMessageId;
        messages.push_back({{"MsgId", std::to_string(id)},
                            {"FromUserName", in.from},
                            {"ToUserName", m_selfUser},
                            {"MsgType", 1},
                            {"Content", in.content},
                            {"Status", 3},
                            {"CreateTime", 1700000000},
                            {"NewMsgId", id}});
    }
    m_incoming.clear();
    // Every value moves up by one per sync that delivers anything, however many messages it
    // carried: 650000001 becomes 650000002.
    if (!messages.empty()) {
        for (auto& [key, val] : m_session.syncKey)
            ++val;
    }
    Json reply;
    reply["BaseResponse"] = BaseResponse(0);
    reply["AddMsgCount"] = messages.size();
    reply["AddMsgList"] = messages;
    reply["SyncKey"] = Json::parse(SyncKeyJson());
    JsonReply(res, reply);
}

void ChatSimulator::SyncCheck(const httplib::Request& req, httplib::Response& res)
{
    std::lock_guard lock(m_mutex);
    ++m_syncChecks;
    const bool ok = CarriesSession(req, req.get_param_value("sid"));
    // The selector is always "0"; only retcode separates a live session (0) from a lost one
    // (1101).
    res.set_content(ok ? "window.synccheck={retcode:\"0\",selector:\"0\"}"
                       : "window.synccheck={retcode:\"1101\",selector:\"0\"}",
                    "text/javascript");
}

void ChatSimulator::SendMsg(const httplib::Request& req, httplib::Response& res)
{
    // Parsed before locking; the checks against the session happen under the lock below.
    const Json body = Json::parse(req.body, nullptr, false);
    SentMessage sent;
    sent.body = req.body;
    // Parsed means Msg and BaseRequest are both objects. Anything else is still recorded with its
    // raw body and answered Ret 1.
    if (body.is_object() && body.contains("Msg") && body["Msg"].is_object() && body.contains("BaseRequest") &&
        body["BaseRequest"].is_object()) {
        const Json& msg = body["Msg"];
        sent.parsed = true;
        sent.from = Str(msg, "FromUserName");
        sent.to = Str(msg, "ToUserName");
        sent.content = Str(msg, "Content");
        sent.localId = Str(msg, "LocalID");
        sent.clientMsgId = Str(msg, "ClientMsgId");
    }
    std::lock_guard lock(m_mutex);
    if (sent.parsed) {
        const Json& base = body["BaseRequest"];
        sent.accepted = CarriesSession(req, Str(base, "Sid")) && Str(base, "Skey") == m_session.skey &&
                        req.get_param_value("pass_ticket") == m_session.passTicket;
    }
    // Refusal overrides a valid send, and the reply then carries 1205 rather than 1.
    if (m_refuseSends)
        sent.accepted = false;
    // Every send, accepted or not, is recorded and uses up a message id.
    m_sent.push_back(sent);
    JsonReply(res, {{"BaseResponse", BaseResponse(sent.accepted   ? 0
                                                  : m_refuseSends ? 1205
                                                                  : 1)},
                    {"MsgID", std::to_string(++m_nextMessageId)},
                    {"LocalID", sent.localId}});
}

void ChatSimulator::Logout(const httplib::Request& req, httplib::Response& res)
{
    std::lock_guard lock(m_mutex);
    // The request carries "sid=...&uin=..." as the body of a GET, which this server does not read;
    // the skey and the jar's cookie name the session well enough.
    if (m_session.active && req.get_param_value("skey") == m_session.skey && CarriesSession(req, m_session.sid)) {
        m_session.active = false;
        ++m_logouts;
    }
    res.set_content("", "text/plain");
}

std::vector<SentMessage> ChatSimulator::Sent() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, safe to read while the server keeps running.
    return m_sent;
}

int ChatSimulator::Logouts() const
{
    std::lock_guard lock(m_mutex);
    return m_logouts;
}

int ChatSimulator::Logins() const
{
    std::lock_guard lock(m_mutex);
    return m_logins;
}

std::vector<std::string> ChatSimulator::SyncSids() const
{
    std::lock_guard lock(m_mutex);
    return m_syncSids;
}

int ChatSimulator::SyncKeyMismatches() const
{
    std::lock_guard lock(m_mutex);
    return m_syncKeyMismatches;
}

int ChatSimulator::SyncChecks() const
{
    std::lock_guard lock(m_mutex);
    return m_syncChecks;
}

std::string ChatSimulator::CurrentSid() const
{
    std::lock_guard lock(m_mutex);
    // Empty once the session is expired or logged out.
    return m_session.active ? m_session.sid : std::string();
}

std::string ChatSimulator::Uuid() const
{
    std::lock_guard lock(m_mutex);
    return m_uuid;
}

std::string ChatSimulator::SentText() const
{
    std::lock_guard lock(m_mutex);
    std::ostringstream out;
    int n = 0;
    // Numbered entries, from 1, each followed by a blank line.
    for (const SentMessage& m : m_sent) {
        out << "#" << ++n << " ";
        if (!m.parsed) {
            out << "(not a message) " << m.body << "\n\n";
            continue;
        }
        out << m.from << " -> " << m.to << (m.accepted ? "" : " (refused: not the current session)") << "\n";
        std::string content = m.content;
        // CRLF line ends are shown as LF, and a trailing newline is added when missing.
        for (std::size_t at; (at = content.find("\r\n")) != std::string::npos;)
            content.replace(at, 2, "\n");
        out << content << (content.ends_with("\n") ? "" : "\n") << "\n";
    }
    if (m_logouts > 0)
        out << "logouts: " << m_logouts << "\n";
    return out.str();
}

std::string ChatSimulator::StateText() const
{
    std::lock_guard lock(m_mutex);
    std::ostringstream out;
    // Order matters here. A refused confirm keeps m_confirmed set, an unspent ticket means the
    // redirect is still pending, and a spent ticket with no active session means logout or expiry.
    if (m_session.active)
        out << "logged in (sid " << m_session.sid << "), " << m_syncSids.size() << " receive requests, "
            << m_incoming.size() << " messages waiting\n";
    else if (m_confirmed && m_refuse)
        out << "confirmation refused\n";
    else if (m_confirmed && !m_ticket.empty())
        out << "confirmed, waiting for the program to follow the redirect\n";
    else if (m_confirmed)
        out << "logged out\n";
    else if (m_scanned)
        out << "code scanned, waiting for confirm\n";
    else if (!m_uuid.empty())
        out << "code " << m_uuid << " shown, waiting for scan\n";
    else
        out << "no code requested yet\n";
    return out.str();
}

} // namespace lanjie::chat
