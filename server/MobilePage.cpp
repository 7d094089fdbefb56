/*
 * Serves the mobile pages under /m/ through which a technician logs in, sees today's open orders
 * assigned to them, marks one complete and settles it with materials and a customer signature,
 * plus a JSON search of the unit's consumables. Handle routes each request: the two assets, login
 * and logout come first, then a route table whose handlers get a Context only after a live session
 * is found, the stored account still matches it and, for a POST, the body's csrf value equals the
 * session's token. Sessions are kept in memory in m_sessions under m_lock, keyed by a random
 * cookie token and dropped after idle time. m_clock supplies the time for expiry, the day's date
 * and completion stamps. Pages are built by filling the slots of the embedded page.html frame.
 */
#include "MobilePage.h"

#include "MobileFiles.h"
#include "Service.h"
#include "WireText.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <vector>

namespace lanjie::server {
namespace {

// The session cookie holds the key into m_sessions; the login cookie holds the token that
// LoginPage also puts in its form, and is deleted once a login succeeds.
constexpr const char* kSessionCookie = "lanjie_m";
constexpr const char* kLoginCookie = "lanjie_m_login";

// Input caps; the account and password caps match the maxlength attributes of the login form, and
// the keyword cap matches the search field's.
constexpr std::size_t kMaxAccount = 64;
constexpr std::size_t kMaxPassword = 256;
constexpr std::size_t kMaxKeyword = 32;
constexpr std::size_t kMaxMaterials = 30;
constexpr std::size_t kMaxQuantity = 8;
constexpr std::size_t kMaxStrokes = 200;
constexpr std::size_t kMaxPoints = 3000;
constexpr std::size_t kMaxSearchResults = 50;

// Sent with every HTML reply: scripts, styles, images and fetches come only from this origin,
// forms post only here, and no page may frame these pages.
constexpr const char* kSecurityPolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                        "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; "
                                        "base-uri 'none'";

// Where the signature lands in the sheet's 签字 cell (corner 830, 430; 150 × 90 pixels): a margin
// of 5 pixels all round, and the sheet divides every coordinate by 11.
constexpr int kSheetScale = 11;
constexpr int kCellMargin = 5;
constexpr int kCellWidth = 140;
constexpr int kCellHeight = 80;
// The pad sends each coordinate as 0 to 1000; StrokeCommands maps it into the cell's 140 × 80 area
// inside the 5-pixel margin, then multiplies by kSheetScale. For x, 0 gives 5 × 11 = 55 and 1000
// gives 145 × 11 = 1595; for y, 1000 gives 85 × 11 = 935.
constexpr int kPadUnits = 1000;

// Escapes the five characters that matter in HTML text and quoted attributes; every stored or
// submitted value put into a page goes through it.
std::string Html(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string Json(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// 32 bytes from OpenSSL's generator as 64 lowercase hex characters. An empty result means the
// generator failed, and every caller treats it as failure.
std::string RandomToken()
{
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

// Compares in constant time with CRYPTO_memcmp once the lengths agree. An empty token never
// matches, so a missing cookie and a missing form field cannot pass as equal.
bool SameToken(std::string_view a, std::string_view b)
{
    return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Looks through every header whose key is "cookie", splits it at ';', strips leading spaces and
// returns the value of the first pair whose name matches exactly. The value is returned as sent,
// not unquoted or decoded; empty when absent.
std::string CookieValue(const ServiceRequest& request, std::string_view name)
{
    for (const auto& [key, header] : request.headers) {
        if (key != "cookie")
            continue;
        std::string_view rest = header;
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            std::string_view part = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!part.empty() && part.front() == ' ')
                part.remove_prefix(1);
            const std::size_t eq = part.find('=');
            if (eq != std::string_view::npos && part.substr(0, eq) == name)
                return std::string(part.substr(eq + 1));
        }
    }
    return {};
}

// The form values of the query and, for a POST, of the body, decoded as the browser sends them
// (UTF-8); nothing when malformed.
std::optional<FormValues> Form(const ServiceRequest& request)
{
    // The query is parsed first; a body value then replaces a query value of the same key.
    // Decoding happens after the merge, so one bad value anywhere rejects the whole form.
    auto values = ParseForm(request.query);
    if (!values)
        return std::nullopt;
    if (request.method == "POST") {
        auto body = ParseForm(request.body);
        if (!body)
            return std::nullopt;
        for (auto& [key, value] : *body)
            (*values)[key] = std::move(value);
    }
    for (auto& [key, value] : *values) {
        auto decoded = DecodeValue(value, WireEncoding::Utf8);
        if (!decoded)
            return std::nullopt;
        value = std::move(*decoded);
    }
    return values;
}

// A missing key and an empty value both give an empty string.
std::string Value(const FormValues& values, const std::string& key)
{
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

// The 18-digit cap keeps any accepted text within int64. The whole text must be digits: "12a",
// "-3", "+3" and "0" are all rejected.
std::optional<std::int64_t> ParseId(std::string_view text)
{
    std::int64_t id = 0;
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id <= 0)
        return std::nullopt;
    return id;
}

// Keeps empty parts: "a||b" gives "a", "" and "b", and empty text gives one empty part. The views
// point into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// True when any character other than '0' or '.' appears, so "0.00" is false and "0.5" true;
// SettleSubmit calls it only after IsDecimalText has accepted the text.
bool Positive(std::string_view decimal)
{
    return decimal.find_first_not_of("0.") != std::string_view::npos;
}

// Uses local time. Fields are not zero-padded, so a single-digit month or hour is written as one
// digit.
std::string DateTimeText(std::chrono::system_clock::time_point when, bool withTime)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::string out = std::to_string(tm.tm_year + 1900) + "年" + std::to_string(tm.tm_mon + 1) + "月" +
                      std::to_string(tm.tm_mday) + "日";
    if (withTime)
        out += std::to_string(tm.tm_hour) + "时" + std::to_string(tm.tm_min) + "分" + std::to_string(tm.tm_sec) + "秒";
    return out;
}

// Linear search of mobile_files::kFiles by name; an empty view when there is no such file.
std::string_view Embedded(std::string_view name)
{
    for (const auto& file : mobile_files::kFiles) {
        if (file.name == name)
            return file.bytes;
    }
    return {};
}

// The page frame with its title and body; `head` adds to the head (a refresh), `bar` to the top bar.
std::string Page(std::string_view title, const std::string& body, const std::string& bar = {},
                 const std::string& head = {})
{
    // Only the title is escaped here; body, bar and head go in as given, so callers must escape
    // what they put in them.
    const std::string_view frame = Embedded("page.html");
    const std::pair<std::string_view, std::string> slots[] = {
        {"{{title}}", Html(title)}, {"{{head}}", head}, {"{{bar}}", bar}, {"{{body}}", body}};
    // One pass over the frame: text put into a slot is never looked at again.
    std::string out;
    std::size_t pos = 0;
    while (pos < frame.size()) {
        const std::size_t open = frame.find("{{", pos);
        if (open == std::string_view::npos) {
            out.append(frame.substr(pos));
            break;
        }
        out.append(frame.substr(pos, open - pos));
        bool filled = false;
        for (const auto& [slot, text] : slots) {
            if (frame.substr(open, slot.size()) == slot) {
                out += text;
                pos = open + slot.size();
                filled = true;
                break;
            }
        }
        // An unknown "{{" is copied and the scan resumes right after it, so the rest of that text
        // is copied as plain frame text.
        if (!filled) {
            out += "{{";
            pos = open + 2;
        }
    }
    return out;
}

// Every HTML reply, redirects and refusals included, carries these headers; no-store keeps pages
// that hold CSRF tokens out of caches.
ServiceReply HtmlReply(int status, std::string body)
{
    ServiceReply reply{status, std::move(body), "text/html; charset=utf-8"};
    reply.headers = {{"Content-Security-Policy", kSecurityPolicy},
                     {"X-Content-Type-Options", "nosniff"},
                     {"X-Frame-Options", "DENY"},
                     {"Referrer-Policy", "no-referrer"},
                     {"Cache-Control", "no-store"}};
    return reply;
}

// Status 303, so the browser follows with a GET even after a POST.
ServiceReply Redirect(const std::string& location)
{
    ServiceReply reply = HtmlReply(303, "");
    reply.headers.emplace_back("Location", location);
    return reply;
}

ServiceReply Refusal(int status, std::string_view message)
{
    return HtmlReply(status, Page("提示", "<p class=\"error\">" + Html(message) +
                                              "</p><a class=\"button\" href=\"/m/\">返回我的工单</a>"));
}

// The path limits the cookie to the mobile pages, and HttpOnly keeps it from page script. With
// `expire`, Max-Age=0 asks the browser to delete it. Secure is added only when Secure(request)
// holds.
std::string Cookie(std::string_view name, std::string_view value, bool secure, bool expire = false)
{
    std::string cookie = std::string(name) + "=" + std::string(value) + "; Path=/m/; HttpOnly; SameSite=Strict";
    if (expire)
        cookie += "; Max-Age=0";
    if (secure)
        cookie += "; Secure";
    return cookie;
}

std::string Hidden(std::string_view name, std::string_view value)
{
    return "<input type=\"hidden\" name=\"" + Html(name) + "\" value=\"" + Html(value) + "\">";
}

// An order without a number or dispatch time shows an empty row.
std::string OrderFacts(const Order& o)
{
    std::string out = "<dl class=\"facts\">";
    const std::pair<const char*, std::string> rows[] = {{"单号", o.orderNumber.value_or("")},
                                                        {"来电时间", o.callTime},
                                                        {"科室", o.department},
                                                        {"电话", o.phone},
                                                        {"地点", o.location},
                                                        {"内容", o.content},
                                                        {"派工时间", o.dispatchTime.value_or("")}};
    for (const auto& [label, value] : rows)
        out += "<dt>" + std::string(label) + "</dt><dd>" + Html(value) + "</dd>";
    return out + "</dl>";
}

// Matches IPv4 127.x, IPv6 ::1 and IPv4-mapped 127.x addresses.
bool IsLoopback(const std::string& address)
{
    return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

} // namespace

MobilePage::MobilePage(Storage& storage, Authenticator& auth)
    : m_storage(storage), m_auth(auth), m_clock([] { return std::chrono::system_clock::now(); })
{
}

// The clock is swapped under m_lock, the same lock that guards the sessions.
void MobilePage::SetClock(Clock clock)
{
    std::lock_guard lock(m_lock);
    m_clock = std::move(clock);
}

std::string MobilePage::Today() const
{
    return DateTimeText(m_clock(), false);
}

std::string MobilePage::NowText() const
{
    return DateTimeText(m_clock(), true);
}

bool MobilePage::Secure(const ServiceRequest& request) const
{
    // Only a reverse proxy on this machine may say that the browser came over https.
    return IsLoopback(request.remoteAddress) && request.Header("x-forwarded-proto") == "https";
}

// The pad text is strokes separated by '|', each a ';'-separated list of "x,y" points. Output
// commands are joined by "<>"; a stroke's first point gives G0 and the rest give G1. For example,
// "0,0;1000,1000" gives "G0 X55 Y55<>G1 X1595 Y935".
std::optional<std::string> MobilePage::StrokeCommands(std::string_view pad)
{
    // Rejects oversized text before splitting, which bounds the vectors Split builds.
    if (pad.empty() || pad.size() > kMaxPoints * 10)
        return std::nullopt;
    const auto strokes = Split(pad, '|');
    if (strokes.size() > kMaxStrokes)
        return std::nullopt;
    std::string out;
    std::size_t points = 0;
    bool line = false;
    for (std::string_view stroke : strokes) {
        const auto pointTexts = Split(stroke, ';');
        for (std::size_t i = 0; i < pointTexts.size(); ++i) {
            const auto xy = Split(pointTexts[i], ',');
            // The point count runs across all strokes, so the total is capped, not each stroke's
            // count.
            if (xy.size() != 2 || ++points > kMaxPoints)
                return std::nullopt;
            int v[2] = {-1, -1};
            for (int k = 0; k < 2; ++k) {
                auto [end, ec] = std::from_chars(xy[k].data(), xy[k].data() + xy[k].size(), v[k]);
                if (xy[k].empty() || ec != std::errc() || end != xy[k].data() + xy[k].size() || v[k] < 0 ||
                    v[k] > kPadUnits)
                    return std::nullopt;
            }
            const int x = (kCellMargin * kPadUnits + v[0] * kCellWidth) * kSheetScale / kPadUnits;
            const int y = (kCellMargin * kPadUnits + v[1] * kCellHeight) * kSheetScale / kPadUnits;
            if (!out.empty())
                out += "<>";
            out += (i == 0 ? "G0 X" : "G1 X") + std::to_string(x) + " Y" + std::to_string(y);
            // At least one stroke needs two points; a signature made only of single dots is
            // rejected at the end.
            line = line || i > 0;
        }
    }
    if (!line)
        return std::nullopt;
    return out;
}

// ---- sessions ---------------------------------------------------------------------------------

std::optional<MobilePage::Session> MobilePage::CurrentSession(const ServiceRequest& request, std::string* id)
{
    // On success, writes the token to *id (which must not be null) and returns a copy of the
    // session. Each hit moves lastSeen forward, so expiry counts from the last request.
    const std::string token = CookieValue(request, kSessionCookie);
    if (token.empty())
        return std::nullopt;
    std::lock_guard lock(m_lock);
    auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return std::nullopt;
    const auto now = m_clock();
    // An expired entry is erased when it is found, not only when NewSession prunes.
    if (now - it->second.lastSeen > kIdleExpiry) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    it->second.lastSeen = now;
    *id = token;
    return it->second;
}

// The session key and the CSRF token come from two separate random draws. The password hash is
// stored so that AccountUnchanged can end the session after a password change.
std::string MobilePage::NewSession(const User& user)
{
    Session session{user.account, user.technician, user.campus, user.unit, RandomToken(), {}, user.passwordHash};
    std::string id = RandomToken();
    if (id.empty() || session.csrf.empty())
        return {};
    std::lock_guard lock(m_lock);
    const auto now = m_clock();
    session.lastSeen = now;
    // Expired sessions are pruned first; only if the table is still full is the least recently
    // seen one evicted, a linear scan.
    std::erase_if(m_sessions, [now](const auto& entry) { return now - entry.second.lastSeen > kIdleExpiry; });
    if (m_sessions.size() >= kMaxSessions) {
        auto oldest = std::min_element(m_sessions.begin(), m_sessions.end(), [](const auto& a, const auto& b) {
            return a.second.lastSeen < b.second.lastSeen;
        });
        m_sessions.erase(oldest);
    }
    m_sessions.emplace(id, std::move(session));
    return id;
}

// Reads storage on every routed request. Deleting the user or changing its password, level,
// technician name, campus or unit ends the session at its next request.
bool MobilePage::AccountUnchanged(const Session& session)
{
    const auto user = m_storage.FindUser(session.account);
    return user && user->passwordHash == session.passwordHash && user->level == kLevelTechnician &&
           !user->technician.empty() && user->technician == session.technician && user->campus == session.campus &&
           user->unit == session.unit;
}

void MobilePage::DropSession(const std::string& id)
{
    std::lock_guard lock(m_lock);
    m_sessions.erase(id);
}

// ---- routing ----------------------------------------------------------------------------------

ServiceReply MobilePage::Handle(const ServiceRequest& request)
{
    const std::string& path = request.path;
    // HEAD is handled like GET.
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";

    if (path == "/m/app.css" || path == "/m/app.js") {
        if (!get)
            return HtmlReply(405, "");
        // substr(3) drops "/m/", so "/m/app.js" looks up "app.js". These assets need no session.
        ServiceReply reply{200, std::string(Embedded(path.substr(3))),
                           path.ends_with(".css") ? "text/css; charset=utf-8" : "text/javascript; charset=utf-8"};
        reply.headers = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-cache"}};
        return reply;
    }
    if (path == "/m/login") {
        if (get)
            return LoginPage(request);
        if (post)
            return LoginSubmit(request);
        return HtmlReply(405, "");
    }
    if (path == "/m/logout") {
        if (!post)
            return HtmlReply(405, "");
        return Logout(request);
    }

    struct Route
    {
        const char* path;
        bool post;
        ServiceReply (MobilePage::*handler)(const Context&);
    };
    // "/m/settle" appears once for each method. The loop checks every entry, and `known` separates
    // an unknown path (404) from a wrong method (405).
    static constexpr Route kRoutes[] = {{"/m/", false, &MobilePage::OrderList},
                                        {"/m/order", false, &MobilePage::OrderPage},
                                        {"/m/complete", true, &MobilePage::CompleteSubmit},
                                        {"/m/settle", false, &MobilePage::SettlePage},
                                        {"/m/settle", true, &MobilePage::SettleSubmit},
                                        {"/m/consumables", false, &MobilePage::ConsumableSearch}};
    const Route* route = nullptr;
    bool known = false;
    for (const Route& r : kRoutes) {
        if (path != r.path)
            continue;
        known = true;
        if ((r.post && post) || (!r.post && get))
            route = &r;
    }
    if (!known)
        return Refusal(404, "没有这个页面");
    if (!route)
        return HtmlReply(405, "");

    std::string id;
    auto session = CurrentSession(request, &id);
    if (session && !AccountUnchanged(*session)) {
        DropSession(id);
        session.reset();
    }
    // A POST without a session is refused with 403, while a GET is redirected to login.
    if (!session) {
        if (route->post)
            return Refusal(403, "登录已过期，请重新登录");
        return Redirect("/m/login");
    }
    Context c{request, std::move(*session), std::move(id)};
    if (route->post) {
        // Only the body is read for the token, so a csrf value in the query string does not count.
        auto values = ParseForm(request.body);
        const std::string token = values ? Value(*values, "csrf") : std::string();
        if (!SameToken(token, c.session.csrf))
            return Refusal(403, "页面已过期，请返回后重试");
    }
    return (this->*route->handler)(c);
}

// ---- login ------------------------------------------------------------------------------------

ServiceReply MobilePage::LoginPage(const ServiceRequest& request, const std::string& message, int status)
{
    // Before there is a session the form's token is paired with a cookie of its own.
    const std::string token = RandomToken();
    // Each render makes a fresh token and sets it both in the form and in the login cookie;
    // LoginSubmit accepts only when the two match.
    if (token.empty())
        return HtmlReply(500, "");
    std::string body = "<form method=\"post\" action=\"/m/login\" class=\"login\">" + Hidden("csrf", token);
    if (!message.empty())
        body += "<p class=\"error\" id=\"message\">" + Html(message) + "</p>";
    body += "<label>账号<input name=\"account\" autocomplete=\"username\" maxlength=\"64\" required></label>"
            "<label>密码<input name=\"password\" type=\"password\" autocomplete=\"current-password\" "
            "maxlength=\"256\" required></label>"
            "<button type=\"submit\" class=\"primary\">登录</button></form>";
    ServiceReply reply = HtmlReply(status, Page("维修师傅登录", body));
    reply.headers.emplace_back("Set-Cookie", Cookie(kLoginCookie, token, Secure(request)));
    return reply;
}

ServiceReply MobilePage::LoginSubmit(const ServiceRequest& request)
{
    auto values = Form(request);
    if (!values)
        return LoginPage(request, "账号或密码错误", 400);
    // A missing login cookie fails too, since SameToken never matches an empty token.
    if (!SameToken(Value(*values, "csrf"), CookieValue(request, kLoginCookie)))
        return LoginPage(request, "页面已过期，请重新登录", 403);
    const std::string account = Value(*values, "account");
    const std::string password = Value(*values, "password");
    // An empty password is not refused here; it goes on to m_auth.Login.
    if (account.empty() || account.size() > kMaxAccount || password.size() > kMaxPassword)
        return LoginPage(request, "账号或密码错误");

    const LoginCheck check = m_auth.Login(account, password, request.remoteAddress);
    if (check.outcome == LoginOutcome::Throttled || check.outcome == LoginOutcome::Busy) {
        const bool busy = check.outcome == LoginOutcome::Busy;
        ServiceReply reply =
            LoginPage(request, busy ? "服务器繁忙，请稍后再试" : "登录尝试过多，请稍后再试", busy ? 503 : 429);
        // Retry-After is rounded up to whole seconds and at least 1, so 1.2 s gives 2 and 0 gives
        // 1.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(check.retryAfter).count();
        reply.headers.emplace_back("Retry-After", std::to_string(std::max<long long>(seconds, 1)));
        return reply;
    }
    // Whether the account, the password or the kind of account was wrong is not told.
    if (check.outcome != LoginOutcome::Ok || !check.user || check.user->level != kLevelTechnician ||
        check.user->technician.empty())
        return LoginPage(request, "账号或密码错误");

    const std::string id = NewSession(*check.user);
    // NewSession returns empty only when a random token could not be made.
    if (id.empty())
        return HtmlReply(500, "");
    ServiceReply reply = Redirect("/m/");
    const bool secure = Secure(request);
    reply.headers.emplace_back("Set-Cookie", Cookie(kSessionCookie, id, secure));
    // The pre-login token is deleted once the session cookie is set.
    reply.headers.emplace_back("Set-Cookie", Cookie(kLoginCookie, "", secure, true));
    return reply;
}

// Without a live session it just clears the cookie; with one, the body's csrf must match before
// the session is dropped.
ServiceReply MobilePage::Logout(const ServiceRequest& request)
{
    std::string id;
    auto session = CurrentSession(request, &id);
    if (session) {
        auto values = ParseForm(request.body);
        if (!values || !SameToken(Value(*values, "csrf"), session->csrf))
            return Refusal(403, "页面已过期，请返回后重试");
        DropSession(id);
    }
    ServiceReply reply = Redirect("/m/login");
    reply.headers.emplace_back("Set-Cookie", Cookie(kSessionCookie, "", Secure(request), true));
    return reply;
}

// ---- orders -----------------------------------------------------------------------------------

ServiceReply MobilePage::OrderList(const Context& c)
{
    std::vector<Order> open;
    // The pattern is today's date text followed by '%'. Only orders for this technician that are
    // not yet completed are kept.
    m_storage.OrdersMatching(c.session.campus, c.session.unit, Today() + "%", [&](const Order& o) {
        if (o.technician && *o.technician == c.session.technician && !o.completionTime)
            open.push_back(o);
    });
    // Reverses the order in which storage reported the matches.
    std::reverse(open.begin(), open.end());

    std::string body = "<p class=\"who\">" + Html(c.session.technician) + " · " + Html(c.session.campus) + " " +
                       Html(c.session.unit) + "</p>";
    if (open.empty())
        body += "<p class=\"empty\">今天没有待完成的工单</p>";
    body += "<ul class=\"orders\" id=\"orders\">";
    for (const Order& o : open) {
        body += "<li><a class=\"card\" href=\"/m/order?id=" + std::to_string(o.id) + "\"><span class=\"time\">" +
                Html(o.callTime) + "</span><span class=\"number\">" + Html(o.orderNumber.value_or("")) +
                "</span><strong>" + Html(o.department) + " · " + Html(o.location) +
                "</strong><span class=\"content\">" + Html(o.content) + "</span></a></li>";
    }
    body += "</ul><form method=\"post\" action=\"/m/logout\">" + Hidden("csrf", c.session.csrf) +
            "<button type=\"submit\" class=\"plain\">退出登录</button></form>";
    const std::string bar = "<a class=\"refresh\" href=\"/m/\" id=\"refresh\">刷新</a>";
    return HtmlReply(200, Page("我的工单", body, bar, "<meta http-equiv=\"refresh\" content=\"30\">"));
}

// Sets `refusal` and returns nothing when the id is malformed (400), unknown (404) or the order is
// not assigned to this technician in the session's campus and unit (403).
std::optional<Order> MobilePage::OwnOrder(const Context& c, const std::string& idText, ServiceReply& refusal)
{
    auto id = ParseId(idText);
    if (!id) {
        refusal = Refusal(400, "工单编号不对");
        return std::nullopt;
    }
    auto order = m_storage.FindOrder(*id);
    if (!order) {
        refusal = Refusal(404, "没有这个工单");
        return std::nullopt;
    }
    if (!order->technician || *order->technician != c.session.technician || order->campus != c.session.campus ||
        order->unit != c.session.unit) {
        refusal = Refusal(403, "这不是派给您的工单");
        return std::nullopt;
    }
    return order;
}

ServiceReply MobilePage::OrderPage(const Context& c)
{
    auto values = ParseForm(c.request.query);
    ServiceReply refusal;
    auto order = OwnOrder(c, values ? Value(*values, "id") : std::string(), refusal);
    if (!order)
        return refusal;
    const std::string id = std::to_string(order->id);
    std::string body;
    // settled=1 comes from the redirect after SettleSubmit and only shows a notice.
    if (values && Value(*values, "settled") == "1")
        body += "<p class=\"notice\" id=\"notice\">结算已提交</p>";
    body += OrderFacts(*order);
    if (order->completionTime) {
        body += "<p class=\"done\" id=\"state\">已完成：" + Html(*order->completionTime) + "</p>";
    } else {
        body += "<form method=\"post\" action=\"/m/complete\">" + Hidden("csrf", c.session.csrf) + Hidden("id", id) +
                "<button type=\"submit\" class=\"primary\" id=\"complete\">完成</button></form>";
    }
    body += "<a class=\"button\" id=\"settle\" href=\"/m/settle?id=" + id +
            "\">结算</a><a class=\"button plain\" href=\"/m/\">返回我的工单</a>";
    return HtmlReply(200, Page("工单详情", body));
}

ServiceReply MobilePage::CompleteSubmit(const Context& c)
{
    auto values = Form(c.request);
    ServiceReply refusal;
    auto order = OwnOrder(c, values ? Value(*values, "id") : std::string(), refusal);
    if (!order)
        return refusal;
    const std::string back = "/m/order?id=" + std::to_string(order->id);
    // An already completed order redirects without a write.
    if (order->completionTime)
        return Redirect(back);
    // CompleteAssigned gets the technician, campus and unit again, so the assignment is checked
    // once more when the write happens.
    switch (m_storage.CompleteAssigned(order->id, c.session.technician, c.session.campus, c.session.unit, NowText())) {
    case WriteResult::Done:
    case WriteResult::NotFound: // completed meanwhile, or taken from this technician: the page tells
        return Redirect(back);
    case WriteResult::Failed:
    case WriteResult::Conflict:
        break;
    }
    return Refusal(500, "保存失败，请稍后再试");
}

// ---- settlement -------------------------------------------------------------------------------

ServiceReply MobilePage::SettlePage(const Context& c)
{
    auto values = ParseForm(c.request.query);
    ServiceReply refusal;
    auto order = OwnOrder(c, values ? Value(*values, "id") : std::string(), refusal);
    if (!order)
        return refusal;
    const std::string id = std::to_string(order->id);
    // The materials and strokes fields are empty in the markup; SettleSubmit expects them in the
    // line and pad formats it parses.
    std::string body =
        "<p class=\"who\">" + Html(order->orderNumber.value_or("")) + " · " + Html(order->department) + "</p>" +
        "<form method=\"post\" action=\"/m/settle\" id=\"settle-form\">" + Hidden("csrf", c.session.csrf) +
        Hidden("id", id) +
        "<input type=\"hidden\" name=\"materials\" id=\"materials\"><input type=\"hidden\" name=\"strokes\" "
        "id=\"strokes\"><h2>用料</h2><input type=\"search\" id=\"search\" maxlength=\"32\" autocomplete=\"off\" "
        "placeholder=\"搜索材料：名称或简拼\"><ul class=\"results\" id=\"results\"></ul>"
        "<ul class=\"chosen\" id=\"chosen\"></ul><h2>客户签字</h2><canvas id=\"pad\" class=\"pad\"></canvas>"
        "<button type=\"button\" class=\"plain\" id=\"clear\">重新签字</button>"
        "<p class=\"error\" id=\"error\" hidden></p>"
        "<button type=\"submit\" class=\"primary\" id=\"submit\">提交</button></form>"
        "<a class=\"button plain\" href=\"/m/order?id=" +
        id + "\">返回工单</a>";
    return HtmlReply(200, Page("结算", body));
}

ServiceReply MobilePage::SettleSubmit(const Context& c)
{
    auto values = Form(c.request);
    if (!values)
        return Refusal(400, "提交的内容不对");
    ServiceReply refusal;
    auto order = OwnOrder(c, Value(*values, "id"), refusal);
    if (!order)
        return refusal;
    // A repair record cannot be made without an order number.
    if (!order->orderNumber || order->orderNumber->empty())
        return Refusal(400, "这个工单还没有单号");

    // Materials: one per line, name and quantity separated by a tab; only names of the unit's
    // catalogue, so no name can carry a separator into the record.
    Repair repair;
    const std::string materials = Value(*values, "materials");
    if (!materials.empty()) {
        const auto lines = Split(materials, '\n');
        if (lines.size() > kMaxMaterials)
            return Refusal(400, "材料太多");
        for (std::string_view line : lines) {
            // A browser sends the line breaks of a form value as CR LF.
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            const auto parts = Split(line, '\t');
            if (parts.size() != 2)
                return Refusal(400, "材料的写法不对");
            const std::string name(parts[0]);
            const std::string quantity(parts[1]);
            // Quantity must be at most 8 characters, decimal and not zero, so "0" and "0.0" are
            // refused.
            if (quantity.size() > kMaxQuantity || !IsDecimalText(quantity) || !Positive(quantity))
                return Refusal(400, "数量不对：" + name);
            // The name must exist in the session's campus and unit catalogue, and the catalogue's
            // own name is recorded rather than the submitted text.
            auto item = name.empty() ? std::nullopt : m_storage.FindConsumable(c.session.campus, c.session.unit, name);
            // Names that FieldText would change, or that contain '*', CR or LF, are refused as
            // well.
            if (!item || FieldText(item->name) != item->name || item->name.find_first_of("*\r\n") != std::string::npos)
                return Refusal(400, "没有这种材料：" + name);
            repair.materials.push_back({item->name, quantity});
        }
    }
    auto strokes = StrokeCommands(Value(*values, "strokes"));
    if (!strokes)
        return Refusal(400, "请客户签字");

    repair.orderNumber = FieldText(*order->orderNumber);
    repair.campus = order->campus;
    repair.unit = order->unit;
    repair.department = FieldText(order->department);
    repair.technician = FieldText(*order->technician);
    // The repair date is the day of settlement, not the order's date.
    repair.date = Today();
    repair.signature = *strokes;
    switch (m_storage.AddRepair(repair)) {
    case WriteResult::Done:
        break;
    // Conflict means a repair already exists for this order and is reported as 409.
    case WriteResult::Conflict:
        return Refusal(409, "该工单已被结算");
    default:
        return Refusal(500, "保存失败，请稍后再试");
    }
    return Redirect("/m/order?id=" + std::to_string(order->id) + "&settled=1");
}

ServiceReply MobilePage::ConsumableSearch(const Context& c)
{
    // Read through Form, so the keyword comes from the query of this GET.
    auto values = Form(c.request);
    if (!values)
        return HtmlReply(400, "");
    const std::string keyword = Value(*values, "q");
    if (keyword.size() > kMaxKeyword)
        return HtmlReply(400, "");
    // An empty keyword lists the unit's whole catalogue.
    std::vector<Consumable> items =
        keyword.empty() ? m_storage.Consumables(c.session.campus, c.session.unit)
                        : m_storage.SearchConsumables(c.session.campus, c.session.unit, keyword);
    std::string body = "[";
    std::size_t count = 0;
    for (const Consumable& item : items) {
        // At most kMaxSearchResults entries are written; the first one past the cap stops the
        // loop, and the comma goes before every entry except the first.
        if (count++ == kMaxSearchResults)
            break;
        if (count > 1)
            body += ",";
        body += "{\"name\":" + Json(item.name) + ",\"initials\":" + Json(item.initials) + "}";
    }
    body += "]";
    // Built as an HTML reply to carry the same security headers; only the content type is changed
    // to JSON.
    ServiceReply reply = HtmlReply(200, std::move(body));
    reply.contentType = "application/json; charset=utf-8";
    return reply;
}

} // namespace lanjie::server
