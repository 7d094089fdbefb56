#pragma once
// The technicians' phone page under /m/: log in, today's own open orders, complete one, and
// settle it with materials and the customer's signature. Server-rendered HTML with one small
// script and style sheet compiled into the binary, so the page needs nothing from elsewhere.
//
// Sessions live in memory (a restart logs everyone out) and expire after a while of idleness.
// Every request of a session looks at the account as it is stored now: a changed password, a
// level other than technician, or another technician name, campus or unit ends the session.
// Every form carries a per-session token; a technician reaches only orders dispatched to their
// own name in their own campus and unit.

#include "Auth.h"
#include "Storage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lanjie::server {

struct ServiceRequest;
struct ServiceReply;

class MobilePage
{
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::minutes kIdleExpiry{30};
    static constexpr std::size_t kMaxSessions = 5000;

    MobilePage(Storage& storage, Authenticator& auth);

    // Every request whose path starts with "/m/".
    ServiceReply Handle(const ServiceRequest& request);

    // The time used for idle expiry, completion times and "today" (tests set their own).
    void SetClock(Clock clock);

    // Pen strokes of the pad, points as "x,y" in thousandths of its width and height joined by
    // ";", strokes joined by "|", as the settlement record's stroke commands. The signature is
    // placed so that the sheet's scale of 1/11 draws it inside the 签字 cell. Nothing when the
    // text is malformed, out of range, too long or holds no line at all.
    static std::optional<std::string> StrokeCommands(std::string_view pad);

private:
    struct Session
    {
        std::string account;
        std::string technician;
        std::string campus;
        std::string unit;
        std::string csrf;
        std::chrono::system_clock::time_point lastSeen;
        std::string passwordHash; // as stored when the session began
    };

    struct Context
    {
        const ServiceRequest& request;
        Session session; // a copy: the map may change while a page is built
        std::string sessionId;
    };

    std::optional<Session> CurrentSession(const ServiceRequest& request, std::string* id);
    std::string NewSession(const User& user);
    // Whether the session's account still stands as it stood at the login.
    bool AccountUnchanged(const Session& session);
    void DropSession(const std::string& id);

    ServiceReply LoginPage(const ServiceRequest& request, const std::string& message = {}, int status = 200);
    ServiceReply LoginSubmit(const ServiceRequest& request);
    ServiceReply Logout(const ServiceRequest& request);
    ServiceReply OrderList(const Context& c);
    ServiceReply OrderPage(const Context& c);
    ServiceReply CompleteSubmit(const Context& c);
    ServiceReply SettlePage(const Context& c);
    ServiceReply SettleSubmit(const Context& c);
    ServiceReply ConsumableSearch(const Context& c);

    // The order named by the request's "id" when it belongs to this technician: the order, or the
    // reply that refuses (400 malformed, 404 none, 403 someone else's).
    std::optional<Order> OwnOrder(const Context& c, const std::string& idText, ServiceReply& refusal);
    bool Secure(const ServiceRequest& request) const;
    std::string Today() const;
    std::string NowText() const;

    Storage& m_storage;
    Authenticator& m_auth;
    Clock m_clock;
    std::mutex m_lock;
    std::map<std::string, Session, std::less<>> m_sessions;
};

} // namespace lanjie::server
