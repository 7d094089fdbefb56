#include "Service.h"

#include "Auth.h"
#include "WireText.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <string_view>

namespace lanjie::server {
namespace {

constexpr const char* kNotDispatched = "未派工";
constexpr const char* kNotCompleted = "未完成";

ServiceReply Error(int status = 400)
{
    return {status, "0", "text/html; charset=utf-8"};
}

ServiceReply Ok(std::string body = "1")
{
    return {200, std::move(body), "text/html; charset=utf-8"};
}

ServiceReply Unauthorized()
{
    ServiceReply reply = Error(401);
    reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"lanjie\"");
    return reply;
}

ServiceReply Forbidden()
{
    return Error(403);
}

// A refusal that says when to come back: 429 while the account or address must wait after
// failures, 503 while every password check is taken.
ServiceReply ComeBackLater(const LoginCheck& check, ServiceReply reply)
{
    reply.status = check.outcome == LoginOutcome::Busy ? 503 : 429;
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(check.retryAfter).count();
    reply.headers.emplace_back("Retry-After", std::to_string(std::max<long long>(seconds, 1)));
    return reply;
}

bool MustWait(const LoginCheck& check)
{
    return check.outcome == LoginOutcome::Throttled || check.outcome == LoginOutcome::Busy;
}

// A technician's account sees only the orders dispatched to its technician.
bool Visible(const User& user, const Order& order)
{
    if (user.level != kLevelTechnician)
        return true;
    return !user.technician.empty() && order.technician && *order.technician == user.technician;
}

bool FullRights(const User& user)
{
    return user.level == kLevelFullRights;
}

bool IsTechnician(const User& user)
{
    return user.level == kLevelTechnician && !user.technician.empty();
}

bool OwnCampusAndUnit(const User& user, const std::string& campus, const std::string& unit)
{
    return campus == user.campus && unit == user.unit;
}

// A write's outcome as the reply: done "1", no such order 404, storage failure 500.
ServiceReply ReplyFor(WriteResult result)
{
    switch (result) {
    case WriteResult::Done:
        return Ok();
    case WriteResult::NotFound:
        return Error(404);
    case WriteResult::Conflict:
        return Error(409);
    case WriteResult::Failed:
        break;
    }
    return Error(500);
}

std::size_t MaxChars(const std::string& key);

// Every key and value of a form is bounded, read or not: a name no request of the protocol uses
// is refused beyond kMaxKeyBytes, a value beyond what its key allows (kMaxCharBytes bytes a
// character at most, before it is decoded), and a form beyond kMaxKeys keys.
constexpr std::size_t kMaxKeyBytes = 16;
constexpr std::size_t kMaxCharBytes = 4;
constexpr std::size_t kMaxKeys = 32;

bool Bounded(const FormValues& values)
{
    if (values.size() > kMaxKeys)
        return false;
    for (const auto& [key, value] : values) {
        if (key.size() > kMaxKeyBytes || value.size() > MaxChars(key) * kMaxCharBytes)
            return false;
    }
    return true;
}

// The request's form values: the query, and for a POST its body too (the body wins).
std::optional<FormValues> Values(const ServiceRequest& request)
{
    auto values = ParseForm(request.query);
    if (!values || !Bounded(*values))
        return std::nullopt;
    if (request.method == "POST" && !request.body.empty()) {
        auto body = ParseForm(request.body);
        if (!body || !Bounded(*body))
            return std::nullopt;
        for (auto& [key, value] : *body)
            (*values)[key] = std::move(value);
        if (values->size() > kMaxKeys)
            return std::nullopt;
    }
    return values;
}

// The most characters a value of each key may hold. A cell of a workstation's order grid shows
// a few hundred characters at most; longer values are refused rather than stored, so that no
// caller can swell a unit's day (and every synchronisation of it) without bound.
std::size_t MaxChars(const std::string& key)
{
    static const std::map<std::string, std::size_t, std::less<>> kLimits = {
        {"t", 500},                                            // the order's content
        {"r", 200},                                            // location
        {"w", 100},                                            // department
        {"e", 40},                                             // caller number
        {"a", 32},                                             // technician
        {"q", 32},     {"s", 32},   {"sj", 32},                // date-times and months
        {"d", 64},     {"f", 64},   {"id", 64},                // order numbers (and call times)
        {"yq", 64},    {"ks", 64},  {"yw", 64},  {"dw", 64},   // campus, unit, department, number
        {"index", 64},                                         // account, day pattern, technician
        {"name", 64},  {"did", 32},                            // a consumable and its initials
        {"oid", 16},   {"rid", 16}, {"sid", 16}, {"test", 8},  // prices, stock, request kinds
        {"key", 64},   {"rq", 8},   {"n", 2},    {"by", 1},    // a change's key; order numbers
        {"hold", 64}};                                         // who holds a repair
    auto it = kLimits.find(key);
    return it == kLimits.end() ? 500 : it->second;
}

std::size_t CharCount(std::string_view utf8)
{
    std::size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

// One value decoded to UTF-8; nothing when it is missing, its bytes are not valid or it is
// longer than its key allows.
std::optional<std::string> Get(const FormValues& values, const std::string& key, WireEncoding encoding,
                               bool required = true)
{
    auto it = values.find(key);
    if (it == values.end())
        return required ? std::nullopt : std::optional<std::string>(std::string());
    auto value = DecodeValue(it->second, encoding);
    if (value && CharCount(*value) > MaxChars(key))
        return std::nullopt;
    return value;
}

std::optional<std::string> GetNonEmpty(const FormValues& values, const std::string& key, WireEncoding encoding)
{
    auto value = Get(values, key, encoding);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> GetDateTime(const FormValues& values, const std::string& key)
{
    auto value = Get(values, key, WireEncoding::Gbk);
    if (!value || !ParseDateTimeText(*value))
        return std::nullopt;
    return value;
}

// The order's own fields a workstation sends behind the keys of a dispatch or completion report,
// so that orders sharing a call time or a number are told apart; a key left out matches any
// order. Nothing when a value sent is not valid text.
std::optional<OrderMatch> ExtraMatch(const FormValues& values)
{
    using Field = std::optional<std::string> OrderMatch::*;
    const std::pair<const char*, Field> keys[] = {{"e", &OrderMatch::phone},
                                                  {"w", &OrderMatch::department},
                                                  {"r", &OrderMatch::location},
                                                  {"t", &OrderMatch::content}};
    OrderMatch match;
    for (const auto& [key, field] : keys) {
        if (!values.contains(key))
            continue;
        auto value = Get(values, key, WireEncoding::Gbk);
        if (!value)
            return std::nullopt;
        match.*field = std::move(value);
    }
    return match;
}

// The key a workstation made for this change, with the account sending it (an empty key when the
// request carries none: applied as sent); nothing when the value is not a key: 8 to 64 letters,
// digits, "-" or "_".
std::optional<WriteKey> KeyOf(const FormValues& values, const User& user)
{
    WriteKey key{user.account, {}};
    if (!values.contains("key"))
        return key;
    auto value = Get(values, "key", WireEncoding::Utf8);
    if (!value || value->size() < 8 || value->size() > 64)
        return std::nullopt;
    for (unsigned char c : *value) {
        if (!std::isalnum(c) && c != '-' && c != '_')
            return std::nullopt;
    }
    key.key = std::move(*value);
    return key;
}

// Who holds a repair handed out for settlement: the account, and the asking program's own token
// (`hold`, made like a key) when it sends one, so two programs of one account are two holders.
// Nothing when the token is not one.
std::optional<std::string> HolderOf(const FormValues& values, const User& user)
{
    std::string holder = user.account;
    if (!values.contains("hold"))
        return holder;
    FormValues asKey;
    asKey["key"] = values.at("hold");
    auto token = KeyOf(asKey, user);
    if (!token || !token->Given())
        return std::nullopt;
    return holder + "/" + token->key;
}

std::int64_t NowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Strokes are commands joined by "<>" themselves; only the record's own separator is kept out.
std::string SignatureText(const std::string& strokes)
{
    std::string out;
    for (char c : strokes) {
        if (c == '~')
            out += "～";
        else
            out.push_back(c);
    }
    return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

Service::ListingTurn::ListingTurn(Service& service, const std::string& account) : m_service(service), m_account(account)
{
    std::unique_lock lock(m_service.m_listingsLock);
    m_service.m_listingEnded.wait(lock, [&] { return m_service.m_listings[m_account] < kListingsPerAccount; });
    ++m_service.m_listings[m_account];
}

Service::ListingTurn::~ListingTurn()
{
    {
        std::lock_guard lock(m_service.m_listingsLock);
        if (--m_service.m_listings[m_account] <= 0)
            m_service.m_listings.erase(m_account);
    }
    m_service.m_listingEnded.notify_all();
}

std::string ServiceRequest::Header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

ServiceReply Service::Handle(const ServiceRequest& request)
{
    if (request.path == "/dtzx/yzkh.php")
        return Login(request);
    using Handler = ServiceReply (Service::*)(const ServiceRequest&, const User&);
    static constexpr std::pair<std::string_view, Handler> kPaths[] = {
        {"/dtzx/Vorna.php", &Service::UnfinishedOrders},  {"/dtzx/scjc.php", &Service::CreateOrder},
        {"/dtzx/pgsj.php", &Service::DispatchOrder},      {"/dtzx/wcsj.php", &Service::CompleteOrder},
        {"/dtzx/sjtb.php", &Service::SyncOrders},         {"/dtzx/jxtj.php", &Service::Statistics},
        {"/peijian/qiandanapi.php", &Service::Settlement}, {"/dtzx/gdbh.php", &Service::OrderNumbers}};
    for (const auto& [path, handler] : kPaths) {
        if (request.path != path)
            continue;
        LoginCheck check = m_auth.Check(request.authorization, request.remoteAddress);
        if (MustWait(check))
            return ComeBackLater(check, Error());
        if (check.outcome != LoginOutcome::Ok || !check.user)
            return Unauthorized();
        return (this->*handler)(request, *check.user);
    }
    if (request.path.starts_with("/m/"))
        return m_mobile.Handle(request);
    return {404, "", "text/html; charset=utf-8"};
}

// Login: the reply holds the account's details, and the password only when the request proved
// it with Basic credentials for that very account; the stored hash never leaves the service.
// An unknown account gets an empty reply, which does not contain the account. Known or not, the
// status is the same and credentials cost one hash check; attempts are throttled (429). A request
// without the account's credentials only looks the account up, and counts as a failed attempt:
// listing accounts is as slow as guessing passwords.
ServiceReply Service::Login(const ServiceRequest& request)
{
    auto values = Values(request);
    if (!values)
        return {400, "", "text/html; charset=gbk"};
    auto account = GetNonEmpty(*values, "index", WireEncoding::Gbk);
    if (!account)
        return {400, "", "text/html; charset=gbk"};

    std::optional<User> user;
    std::string password;
    bool proven = false;
    auto credentials = BasicCredentials(request.authorization);
    const bool withPassword = credentials && credentials->first == *account;
    LoginCheck check = withPassword ? m_auth.Login(*account, credentials->second, request.remoteAddress)
                                    : m_auth.LookUp(*account, request.remoteAddress);
    if (MustWait(check)) {
        // The same for every account, known or not: the account and nothing else.
        return ComeBackLater(check,
                             {429, Utf8ToGbk(FieldText(*account) + "~~~~~;<br></html>"), "text/html; charset=gbk"});
    }
    if (check.outcome == LoginOutcome::Ok) {
        user = std::move(check.user);
        password = credentials->second;
        proven = true;
    } else if (!withPassword) {
        user = std::move(check.user);
    } else {
        user = m_storage.FindUser(*account);
    }
    if (!user)
        return {200, "", "text/html; charset=gbk"};
    // Field 1 carries the account: the workstation accepts only a reply that contains it. The
    // password goes back exactly as proven (accounts cannot hold one with "~"), since the
    // workstation compares it with what was typed.
    std::string reply = FieldText(user->account) + "~";
    if (proven) {
        reply += FieldText(user->name) + "~" + password + "~" + std::to_string(user->level) + "~" +
                 FieldText(user->campus) + "~" + FieldText(user->unit);
    } else {
        reply += "~~~~";
    }
    reply += ";<br></html>";
    return {200, Utf8ToGbk(reply), "text/html; charset=gbk"};
}

// No campus or unit is named: the account's own orders only.
ServiceReply Service::UnfinishedOrders(const ServiceRequest& request, const User& user)
{
    auto values = Values(request);
    if (!values)
        return Error();
    auto test = Get(*values, "test", WireEncoding::Gbk);
    auto phone = Get(*values, "ks", WireEncoding::Gbk);
    if (!test || *test != "a" || !phone)
        return Error();
    if (phone->empty())
        return Ok("");
    std::string reply;
    const ListingTurn turn(*this, user.account);
    m_storage.UnfinishedOrders(*phone, [&reply, &user](const Order& o) {
        if (!OwnCampusAndUnit(user, o.campus, o.unit) || !Visible(user, o))
            return;
        if (!reply.empty())
            reply += "-||-";
        reply += FieldText(o.callTime) + "-|-" + FieldText(o.content) + "-|-" + FieldText(o.location) + "-|-" +
                 (o.technician ? FieldText(*o.technician) : std::string(kNotDispatched));
    });
    return Ok(std::move(reply));
}

ServiceReply Service::CreateOrder(const ServiceRequest& request, const User& user)
{
    if (!FullRights(user))
        return Forbidden();
    auto values = Values(request);
    if (!values)
        return Error();
    Order order;
    auto callTime = GetDateTime(*values, "q");
    auto department = Get(*values, "w", WireEncoding::Gbk);
    auto phone = Get(*values, "e", WireEncoding::Gbk);
    auto location = Get(*values, "r", WireEncoding::Gbk);
    auto content = Get(*values, "t", WireEncoding::Gbk);
    auto campus = GetNonEmpty(*values, "yq", WireEncoding::Gbk);
    auto unit = GetNonEmpty(*values, "ks", WireEncoding::Gbk);
    auto key = KeyOf(*values, user);
    if (!callTime || !department || !phone || !location || !content || !campus || !unit || !key)
        return Error();
    if (!OwnCampusAndUnit(user, *campus, *unit))
        return Forbidden();
    order.callTime = *callTime;
    order.department = *department;
    order.phone = *phone;
    order.location = *location;
    order.content = *content;
    order.campus = *campus;
    order.unit = *unit;
    return m_storage.AddOrder(order, *key) == WriteResult::Done ? Ok() : Error(500);
}

ServiceReply Service::DispatchOrder(const ServiceRequest& request, const User& user)
{
    if (!FullRights(user))
        return Forbidden();
    auto values = Values(request);
    if (!values)
        return Error();
    auto technician = GetNonEmpty(*values, "a", WireEncoding::Gbk);
    auto dispatchTime = GetDateTime(*values, "s");
    auto callTime = GetDateTime(*values, "d");
    auto number = GetNonEmpty(*values, "f", WireEncoding::Gbk);
    auto unit = GetNonEmpty(*values, "ks", WireEncoding::Gbk);
    auto key = KeyOf(*values, user);
    if (!technician || !dispatchTime || !callTime || !number || !unit || !key)
        return Error();
    if (*unit != user.unit)
        return Forbidden();
    auto match = ExtraMatch(*values);
    if (!match)
        return Error();
    match->campus = user.campus;
    return ReplyFor(m_storage.Dispatch(*unit, *callTime, *technician, *dispatchTime, *number, *match, *key));
}

// Order numbers for dispatches: `n` (1 to 20) sequence numbers of the account's campus and the
// day `rq` (yyyymmdd), never handed out before, joined by "~"; with `by=1` spare numbers, from
// their own range (see Storage.h). The workstation puts the campus initial and the day in front
// of each. Every workstation of a campus asks the one service, so no two orders of a campus and
// day get the same number.
ServiceReply Service::OrderNumbers(const ServiceRequest& request, const User& user)
{
    if (!FullRights(user))
        return Forbidden();
    auto values = Values(request);
    if (!values)
        return Error();
    auto campus = GetNonEmpty(*values, "yq", WireEncoding::Gbk);
    auto day = GetNonEmpty(*values, "rq", WireEncoding::Gbk);
    auto count = Get(*values, "n", WireEncoding::Gbk, false);
    auto spare = Get(*values, "by", WireEncoding::Gbk, false);
    if (!campus || !day || !IsDayText(*day) || !count || !spare || (*spare != "" && *spare != "1"))
        return Error();
    int n = 1;
    if (!count->empty()) {
        if (!IsIntegerText(*count))
            return Error();
        n = std::stoi(*count);
        if (n < 1 || n > kMaxOrderNumbersAtOnce)
            return Error();
    }
    if (*campus != user.campus)
        return Forbidden();
    const auto first = m_storage.NextOrderNumbers(*campus, *day, n, *spare == "1");
    if (!first)
        return Error(500);
    std::string reply;
    for (int i = 0; i < n; ++i)
        reply += (i > 0 ? "~" : "") + std::to_string(*first + i);
    return Ok(std::move(reply));
}

// Full rights complete the unit's orders; a technician only those dispatched to it, and is told
// 403 for any other number (whether it exists is none of its business).
ServiceReply Service::CompleteOrder(const ServiceRequest& request, const User& user)
{
    if (!FullRights(user) && !IsTechnician(user))
        return Forbidden();
    auto values = Values(request);
    if (!values)
        return Error();
    auto completionTime = GetDateTime(*values, "s");
    auto number = GetNonEmpty(*values, "d", WireEncoding::Gbk);
    auto unit = GetNonEmpty(*values, "yw", WireEncoding::Gbk);
    auto key = KeyOf(*values, user);
    if (!completionTime || !number || *number == "0" || !unit || !key)
        return Error();
    auto match = ExtraMatch(*values);
    if (!match)
        return Error();
    if (values->count("q")) {
        match->callTime = GetDateTime(*values, "q");
        if (!match->callTime)
            return Error();
    }
    if (*unit != user.unit)
        return Forbidden();
    match->campus = user.campus;
    if (!FullRights(user)) {
        match->technician = user.technician;
        const WriteResult result = m_storage.Complete(*unit, *number, *completionTime, *match, *key);
        return result == WriteResult::NotFound ? Forbidden() : ReplyFor(result);
    }
    return ReplyFor(m_storage.Complete(*unit, *number, *completionTime, *match, *key));
}

ServiceReply Service::SyncOrders(const ServiceRequest& request, const User& user)
{
    auto values = Values(request);
    if (!values)
        return Error();
    auto pattern = GetNonEmpty(*values, "index", WireEncoding::Gbk);
    auto campus = Get(*values, "yq", WireEncoding::Gbk);
    auto unit = Get(*values, "yw", WireEncoding::Gbk);
    if (!pattern || !IsDayPattern(*pattern) || !campus || !unit)
        return Error();
    if (!OwnCampusAndUnit(user, *campus, *unit))
        return Forbidden();
    std::string reply;
    reply.reserve(64 * 1024);
    bool first = true;
    // Appended field by field: a busy day runs to thousands of records.
    auto append = [&reply](const std::string& field) {
        if (field.find_first_of("~|<") == std::string::npos)
            reply += field;
        else
            reply += FieldText(field);
    };
    const ListingTurn turn(*this, user.account);
    m_storage.OrdersMatching(*campus, *unit, *pattern, [&](const Order& o) {
        if (!Visible(user, o))
            return;
        if (!first)
            reply += "<br>";
        first = false;
        append(o.callTime);
        reply += '~';
        append(o.department);
        reply += '~';
        append(o.phone);
        reply += '~';
        append(o.location);
        reply += '~';
        append(o.content);
        reply += '~';
        if (o.technician)
            append(*o.technician);
        else
            reply += kNotDispatched;
        reply += '~';
        if (o.dispatchTime)
            append(*o.dispatchTime);
        reply += '~';
        if (o.completionTime)
            append(*o.completionTime);
        else
            reply += kNotCompleted;
        reply += '~';
        if (o.orderNumber)
            append(*o.orderNumber);
    });
    return Ok(std::move(reply));
}

// Names a technician only: the account's own campus and unit are counted; a technician's account
// sees its own figures only.
ServiceReply Service::Statistics(const ServiceRequest& request, const User& user)
{
    auto values = Values(request);
    if (!values)
        return Error();
    auto technician = GetNonEmpty(*values, "index", WireEncoding::Gbk);
    auto month = Get(*values, "sj", WireEncoding::Gbk);
    if (!technician || !month || !IsMonthText(*month))
        return Error();
    if (user.level == kLevelTechnician && *technician != user.technician)
        return Forbidden();
    std::vector<std::string> records;
    const ListingTurn turn(*this, user.account);
    m_storage.TechnicianOrders(*technician, *month, [&records, &user](const Order& o) {
        if (!OwnCampusAndUnit(user, o.campus, o.unit))
            return;
        std::string job;
        for (const std::string* part : {&o.department, &o.location, &o.content}) {
            if (part->empty())
                continue;
            if (!job.empty())
                job += ' ';
            job += *part;
        }
        records.push_back(FieldText(o.orderNumber.value_or("")) + "~" + FieldText(job) + "~" +
                          (o.completionTime ? FieldText(*o.completionTime) : std::string(kNotCompleted)));
    });
    return Ok(Join(records, "<br>"));
}

ServiceReply Service::Settlement(const ServiceRequest& request, const User& user)
{
    auto values = Values(request);
    if (!values)
        return Error();
    auto test = Get(*values, "test", WireEncoding::Utf8);
    if (!test)
        return Error();
    constexpr auto U = WireEncoding::Utf8;

    if (*test == "j" || *test == "k") {
        auto campus = GetNonEmpty(*values, "yq", U);
        auto unit = GetNonEmpty(*values, "dw", U);
        std::optional<std::string> department;
        if (*test == "k") {
            department = GetNonEmpty(*values, "ks", U);
            if (!department)
                return Error();
        }
        auto holder = HolderOf(*values, user);
        if (!campus || !unit || !holder)
            return Error();
        if (!OwnCampusAndUnit(user, *campus, *unit))
            return Forbidden();
        const std::int64_t now = NowSeconds();
        RepairHold hold{*holder, now, now + kRepairHoldSeconds, std::nullopt};
        // A technician's account is handed its own repairs only.
        if (user.level == kLevelTechnician) {
            if (!IsTechnician(user))
                return Ok("");
            hold.technician = user.technician;
        }
        auto repair = m_storage.NextRepairForSettlement(*campus, *unit, department, hold);
        if (!repair)
            return Ok("");
        std::vector<std::string> materials;
        for (const Material& m : repair->materials)
            materials.push_back(FieldText(m.name) + "*" + m.quantity);
        // The sheet's 单位 cell names the department the repair was done for.
        const std::string& servedUnit = repair->department.empty() ? repair->unit : repair->department;
        return Ok(FieldText(repair->orderNumber) + "~" + Join(materials, "<>") + "~" +
                  SignatureText(repair->signature) + "~" + FieldText(repair->technician) + "~" + FieldText(servedUnit) +
                  "~" + FieldText(repair->date));
    }
    if (*test == "s") {
        // The client's report of a saved settlement: the repair is handed out no more.
        if (!FullRights(user) && !IsTechnician(user))
            return Forbidden();
        auto number = GetNonEmpty(*values, "id", U);
        auto unit = GetNonEmpty(*values, "dw", U);
        auto key = KeyOf(*values, user);
        if (!number || !unit || !key)
            return Error();
        if (*unit != user.unit)
            return Forbidden();
        RepairOwner owner{user.campus, std::nullopt};
        if (!FullRights(user)) {
            owner.technician = user.technician;
            const WriteResult result = m_storage.SettleRepair(*unit, *number, owner, *key);
            return result == WriteResult::NotFound ? Forbidden() : ReplyFor(result);
        }
        return ReplyFor(m_storage.SettleRepair(*unit, *number, owner, *key));
    }
    if (*test == "r" || *test == "u") {
        // The holder of a repair keeps it (r, while its window shows it) or gives it back (u).
        if (!FullRights(user) && !IsTechnician(user))
            return Forbidden();
        auto number = GetNonEmpty(*values, "id", U);
        auto unit = GetNonEmpty(*values, "dw", U);
        auto holder = HolderOf(*values, user);
        if (!number || !unit || !holder)
            return Error();
        if (*unit != user.unit)
            return Forbidden();
        const std::int64_t now = NowSeconds();
        return ReplyFor(
            m_storage.HoldRepair(*unit, *number, RepairHold{*holder, now, *test == "r" ? now + kRepairHoldSeconds : 0}));
    }
    if (*test == "d") {
        auto name = GetNonEmpty(*values, "id", U);
        auto unit = GetNonEmpty(*values, "dw", U);
        if (!name || !unit)
            return Error();
        if (*unit != user.unit)
            return Forbidden();
        auto item = m_storage.FindConsumable(user.campus, *unit, *name);
        if (!item)
            return Ok("");
        return Ok(item->price + "~" + item->labour);
    }
    if (*test == "h" || *test == "c") {
        auto unit = GetNonEmpty(*values, "dw", U);
        if (!unit)
            return Error();
        if (*unit != user.unit)
            return Forbidden();
        std::vector<Consumable> items;
        if (*test == "h") {
            items = m_storage.Consumables(user.campus, *unit);
        } else {
            auto keyword = GetNonEmpty(*values, "name", U);
            if (!keyword)
                return Error();
            items = m_storage.SearchConsumables(user.campus, *unit, *keyword);
        }
        std::string reply;
        for (const Consumable& c : items) {
            reply +=
                FieldText(c.name) + "~" + c.price + "~" + c.labour + "~" + c.stock + "~" + FieldText(c.initials) + "<>";
        }
        return Ok(std::move(reply));
    }
    if (*test == "v") {
        if (!FullRights(user))
            return Forbidden();
        Consumable item;
        auto name = GetNonEmpty(*values, "name", U);
        auto price = Get(*values, "oid", U);
        auto labour = Get(*values, "rid", U);
        auto stock = Get(*values, "sid", U);
        auto initials = GetNonEmpty(*values, "did", U);
        // The submit sends its unit as the workstation's own GBK bytes, unlike its other values.
        auto unit = GetNonEmpty(*values, "dw", WireEncoding::Gbk);
        if (!name || !price || !labour || !stock || !initials || !unit || !IsDecimalText(*price) ||
            !IsDecimalText(*labour) || !IsIntegerText(*stock) || FieldText(*name) != *name ||
            FieldText(*initials) != *initials || name->find_first_of("\r\n") != std::string::npos)
            return Error();
        if (*unit != user.unit)
            return Forbidden();
        item.name = *name;
        item.price = *price;
        item.labour = *labour;
        item.stock = *stock;
        item.initials = *initials;
        item.unit = *unit;
        // The catalogue keeper's own campus: another campus of the unit keeps its prices.
        item.campus = user.campus;
        return m_storage.SaveConsumable(item) == WriteResult::Done ? Ok() : Error(500);
    }
    return Error();
}

} // namespace lanjie::server
