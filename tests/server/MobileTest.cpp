// The technicians' phone page, driven over HTTP as a phone's browser does (cookies, forms,
// redirects), next to workstations that create, dispatch and synchronise the same orders.

#include "MobilePage.h"
#include "Password.h"
#include "ServerFixture.h"
#include "WireText.h"

#include <ctime>

namespace lanjie::server::test {
namespace {

using Clock = std::chrono::system_clock;

// A phone's browser: keeps the cookies the page sets, follows nothing by itself.
class Phone
{
public:
    // Each request opens a fresh client to the loopback port; the only state kept between requests
    // is cookies and setCookies.
    explicit Phone(int port) : m_port(port) {}

    struct Answer
    {
        // Stays -1 when no reply came at all, so a failed connection can never pass for any HTTP
        // status.
        int status = -1;
        std::string body;
        httplib::Headers headers;
        // Empty when the reply has no Location header, so a missing redirect fails a comparison
        // instead of throwing.
        std::string Location() const
        {
            auto it = headers.find("Location");
            return it == headers.end() ? std::string() : it->second;
        }
    };

    Answer Get(const std::string& path, const httplib::Headers& extra = {})
    {
        return Keep(Client().Get(path, With(extra)));
    }

    Answer Post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& form,
                const httplib::Headers& extra = {})
    {
        std::string body;
        // Keys go out as written and every value through PercentAll, joined with & in the order
        // given.
        for (const auto& [k, v] : form)
            body += (body.empty() ? "" : "&") + k + "=" + PercentAll(v);
        return Keep(Client().Post(path, With(extra), body, "application/x-www-form-urlencoded"));
    }

    // Logs in through the form; the status of the form's answer.
    Answer LogIn(const std::string& account, const std::string& password)
    {
        // Fetching the page first means its csrf field and the cookie set with it come from the
        // same answer; both then go back with the form.
        const Answer page = Get("/m/login");
        return Post("/m/login", {{"csrf", Token(page.body)}, {"account", account}, {"password", password}});
    }

    // The value of the page's hidden "csrf" field.
    static std::string Token(const std::string& html)
    {
        const std::string marker = "name=\"csrf\" value=\"";
        // Returns empty when the page has no csrf field. Otherwise it takes everything from the
        // end of the marker up to the next double quote; with no closing quote, the count passed
        // to substr is huge and the rest of the page is taken.
        const std::size_t at = html.find(marker);
        if (at == std::string::npos)
            return {};
        const std::size_t start = at + marker.size();
        return html.substr(start, html.find('"', start) - start);
    }

    std::map<std::string, std::string> cookies;
    std::vector<std::string> setCookies; // every Set-Cookie seen, as sent

private:
    httplib::Client Client() const
    {
        httplib::Client c("127.0.0.1", m_port);
        // A 5-second connect timeout and a kPatienceSeconds read timeout keep a stuck server from
        // hanging the test.
        c.set_connection_timeout(5);
        c.set_read_timeout(lanjie::test::kPatienceSeconds);
        return c;
    }
    httplib::Headers With(httplib::Headers extra) const
    {
        // Joins every kept cookie as name=value with "; " into one Cookie header on a copy of the
        // caller's headers; with no cookies, no Cookie header is sent.
        std::string jar;
        for (const auto& [k, v] : cookies)
            jar += (jar.empty() ? "" : "; ") + k + "=" + v;
        if (!jar.empty())
            extra.emplace("Cookie", jar);
        return extra;
    }
    Answer Keep(const httplib::Result& res)
    {
        Answer a;
        if (!res)
            return a;
        a.status = res->status;
        a.body = res->body;
        a.headers = res->headers;
        // Every Set-Cookie is recorded as sent. The name is what comes before the first '=' and
        // the value runs up to the first ';'. For example, "lanjie_m=abc; Path=/m/" keeps
        // lanjie_m=abc, and with no ';' the value runs to the end.
        auto range = res->headers.equal_range("Set-Cookie");
        for (auto it = range.first; it != range.second; ++it) {
            const std::string& c = it->second;
            setCookies.push_back(c);
            const std::size_t eq = c.find('=');
            const std::size_t semi = c.find(';');
            const std::string name = c.substr(0, eq);
            const std::string value = c.substr(eq + 1, semi - eq - 1);
            // An empty value or Max-Age=0 drops the cookie from the jar; any other value stores or
            // replaces it.
            if (value.empty() || c.find("Max-Age=0") != std::string::npos)
                cookies.erase(name);
            else
                cookies[name] = value;
        }
        return a;
    }

    int m_port;
};

// Hand-coded base64 over the GBK bytes of account:password, three bytes to four characters. A
// one-byte tail gives two characters and "==", a two-byte tail three characters and "="; for
// example, the bytes "ab" become YWI=.
std::string BasicOf(const std::string& account, const std::string& password)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = Gbk(account) + ":" + Gbk(password);
    std::string out;
    std::size_t i = 0;
    // i + 2 < size runs only while a full group of three remains; the one or two bytes left over
    // go to the padding branch.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return "Basic " + out;
}

// 9 March 2026, 10:00 local time.
Clock::time_point MorningOfTheDay()
{
    // mktime reads the fields as local time; tm_year counts from 1900 and tm_mon from 0, so 2 is
    // March, and tm_isdst of -1 lets mktime decide daylight saving itself.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 9;
    t.tm_hour = 10;
    t.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&t));
}

// The date of that morning in the workstations' text form; SyncToday appends % to it to match any
// time of the day.
constexpr const char* kToday = "2026年3月9日";

class MobileTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // Stops on a failed base SetUp, so nothing below runs on a half-built fixture.
        if (HasFatalFailure())
            return;
        m_now = MorningOfTheDay();
        // The lambda captures this and reads m_now on every call, so tests move the page's clock
        // by changing m_now.
        m_server->Handler().Mobile().SetClock([this] { return m_now; });
        // Three level-3 technician accounts, two of them with the same technician name at
        // different campuses, and two level-2 operators, one per campus.
        AddUser("wang", "wang-pw", 3, "东院", "维修中心", "王师傅");
        AddUser("li", "li-pw", 3, "东院", "维修中心", "李师傅");
        AddUser("wang-west", "west-pw", 3, "西院", "维修中心", "王师傅");
        AddUser("demo", "demo-pw", 2, "东院", "维修中心", "");
        AddUser("demo-西院", "demo-pw", 2, "西院", "维修中心", "");
        // Two entries share the initials prefix slt and one does not, so the search test can tell
        // prefix matching apart from exact matching.
        for (const auto& [name, initials] : std::vector<std::pair<std::string, std::string>>{
                 {"水龙头", "slt"}, {"阀门", "fm"}, {"水龙头软管", "sltrg"}}) {
            Consumable c{name, "维修中心", "15", "10", "100", initials, ""};
            ASSERT_EQ(m_storage->SaveConsumable(c), WriteResult::Done);
        }
    }

    void AddUser(const std::string& account, const std::string& password, int level, const std::string& campus,
                 const std::string& unit, const std::string& technician)
    {
        // Account and display name are the same string. Calling this again for an existing account
        // rewrites it: the session test relies on that, and each call must still return Done.
        User u{account, account, HashPassword(password, 1000), level, campus, unit, technician};
        ASSERT_EQ(m_storage->AddUser(u), WriteResult::Done);
    }

    // A workstation's order: created, and dispatched when a technician is given. Desktop
    // requests carry the operator's credentials.
    void WorkstationOrder(const std::string& callTime, const std::string& phone, const std::string& content,
                          const std::string& technician, const std::string& number, const std::string& campus = "东院",
                          const std::string& department = "东十病区")
    {
        // An operator of the order's own campus: the service takes no order for another.
        const httplib::Headers auth = {
            {"Authorization", BasicOf(campus == "东院" ? "demo" : "demo-" + campus, "demo-pw")}};
        ASSERT_EQ(GetQuery("/dtzx/scjc.php",
                           GbkForm({{"q", callTime},
                                    {"w", department},
                                    {"e", phone},
                                    {"r", "12床"},
                                    {"t", content},
                                    {"yq", campus},
                                    {"ks", "维修中心"}}),
                           auth)
                      .second,
                  "1");
        // An empty technician leaves the order undispatched, which several tests use as a case of
        // its own.
        if (technician.empty())
            return;
        // The dispatch reuses the call time as its dispatch time and repeats the phone; either
        // request must answer "1" or the test stops.
        ASSERT_EQ(GetQuery("/dtzx/pgsj.php",
                           GbkForm({{"a", technician},
                                    {"s", callTime},
                                    {"d", callTime},
                                    {"f", number},
                                    {"ks", "维修中心"},
                                    {"e", phone}}),
                           auth)
                      .second,
                  "1");
    }

    // Looks through every order of both campuses and returns the id of the last one with that
    // number, or 0 when none matches.
    std::int64_t IdOf(const std::string& number)
    {
        std::int64_t id = 0;
        for (const char* campus : {"东院", "西院"}) {
            m_storage->OrdersMatching(campus, "维修中心", "%", [&](const Order& o) {
                if (o.orderNumber == number)
                    id = o.id;
            });
        }
        return id;
    }

    std::string OrderPath(const std::string& page, const std::string& number)
    {
        // An unknown number yields id=0, a value the order page is shown never to serve with 200.
        return "/m/" + page + "?id=" + std::to_string(IdOf(number));
    }

    // Reads the day's records for a campus with that campus's own operator credentials.
    std::string SyncToday(const std::string& campus = "东院")
    {
        return GetQuery("/dtzx/sjtb.php",
                        GbkForm({{"index", std::string(kToday) + "%"}, {"yq", campus}, {"yw", "维修中心"}}),
                        {{"Authorization", BasicOf(campus == "东院" ? "demo" : "demo-" + campus, "demo-pw")}})
            .second;
    }

    // The settlement reply a workstation gets for the campus.
    std::string NextSettlement(const std::string& campus = "东院")
    {
        // Always sends the "demo" operator's credentials whatever campus is asked. An empty body
        // means no settled repair is waiting, and "(no answer)" marks a failed connection so it
        // cannot pass for empty.
        httplib::Client c("127.0.0.1", m_port);
        auto res =
            c.Post("/peijian/qiandanapi.php", {{"Authorization", BasicOf("demo", "demo-pw")}},
                   Utf8Form({{"test", "j"}, {"yq", campus}, {"dw", "维修中心"}}), "application/x-www-form-urlencoded");
        return res ? res->body : "(no answer)";
    }

    Phone LoggedIn(const std::string& account, const std::string& password)
    {
        Phone phone(m_port);
        auto answer = phone.LogIn(account, password);
        // EXPECT rather than ASSERT lets the helper return a value; a failed login still hands
        // back a Phone and the test goes on.
        EXPECT_EQ(answer.status, 303);
        EXPECT_EQ(answer.Location(), "/m/");
        return phone;
    }

    Clock::time_point m_now;
};

TEST_P(MobileTest, LoginOpensTheListOfTodaysOwnOpenOrdersNewestFirst)
{
    // Seven orders cover what the list must leave out: another technician's, an undispatched one,
    // yesterday's, one at the other campus under the same technician name, and one completed
    // before login. Only the two open orders of today for this technician remain.
    WorkstationOrder("2026年3月9日8时5分0秒", "8101", "水龙头漏水", "王师傅", "D2026030901");
    WorkstationOrder("2026年3月9日9时15分0秒", "8102", "灯管不亮<img src=x>", "王师傅", "D2026030902", "东院",
                     "心内科");
    WorkstationOrder("2026年3月9日9时20分0秒", "8103", "空调不制冷", "李师傅", "D2026030903");
    WorkstationOrder("2026年3月9日9时30分0秒", "8104", "插座没电", "", "");
    WorkstationOrder("2026年3月8日16时0分0秒", "8105", "昨天的工单", "王师傅", "D2026030801");
    WorkstationOrder("2026年3月9日9时40分0秒", "8106", "西院的工单", "王师傅", "X2026030901", "西院");
    WorkstationOrder("2026年3月9日7时0分0秒", "8107", "已经修好", "王师傅", "D2026030900");
    // Completing the 7:00 order at 7:30 leaves it today's and the technician's, but no longer
    // open.
    ASSERT_EQ(GetQuery("/dtzx/wcsj.php",
                       GbkForm({{"s", "2026年3月9日7时30分0秒"}, {"d", "D2026030900"}, {"yw", "维修中心"}}),
                       {{"Authorization", BasicOf("demo", "demo-pw")}})
                  .second,
              "1");

    Phone phone(m_port);
    auto first = phone.Get("/m/");
    EXPECT_EQ(first.status, 303) << "no session yet";
    EXPECT_EQ(first.Location(), "/m/login");

    // Unknown account, wrong password and an operator's account read alike.
    for (const auto& [account, password] : std::vector<std::pair<std::string, std::string>>{
             {"nobody", "wang-pw"}, {"wang", "wrong"}, {"demo", "demo-pw"}, {"wang", ""}}) {
        // Every refusal answers 200 with the same message and sets no session cookie, so the page
        // does not tell an unknown account from a wrong password or from an operator's account.
        auto refused = phone.LogIn(account, password);
        EXPECT_EQ(refused.status, 200) << account;
        EXPECT_NE(refused.body.find("账号或密码错误"), std::string::npos) << account;
        EXPECT_EQ(phone.cookies.count("lanjie_m"), 0u) << account;
    }

    auto login = phone.LogIn("wang", "wang-pw");
    ASSERT_EQ(login.status, 303);
    EXPECT_EQ(login.Location(), "/m/");
    ASSERT_EQ(phone.cookies.count("lanjie_m"), 1u);
    // The session cookie is expected second to last among all Set-Cookie headers seen; the prefix
    // check below confirms the pick instead of trusting the position.
    const std::string sessionCookie = phone.setCookies[phone.setCookies.size() - 2];
    EXPECT_EQ(sessionCookie.rfind("lanjie_m=", 0), 0u) << sessionCookie;
    for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Path=/m/"})
        EXPECT_NE(sessionCookie.find(attribute), std::string::npos) << sessionCookie;
    EXPECT_EQ(sessionCookie.find("Secure"), std::string::npos) << "plain http on loopback";

    auto list = phone.Get("/m/");
    ASSERT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("我的工单"), std::string::npos);
    // Positions in the body give the order: the 9:15 order's number must come before the 8:05
    // one's.
    const std::size_t newer = list.body.find("D2026030902");
    const std::size_t older = list.body.find("D2026030901");
    ASSERT_NE(newer, std::string::npos);
    ASSERT_NE(older, std::string::npos);
    EXPECT_LT(newer, older) << "newest first";
    for (const char* absent : {"D2026030903", "插座没电", "D2026030801", "X2026030901", "D2026030900"})
        EXPECT_EQ(list.body.find(absent), std::string::npos) << absent;
    // The content "<img src=x>" may appear only escaped, and no raw "<img" may appear anywhere on
    // the page.
    EXPECT_NE(list.body.find("灯管不亮&lt;img src=x&gt;"), std::string::npos) << "texts are escaped";
    EXPECT_EQ(list.body.find("<img"), std::string::npos);
    // The list has the browser reload it every 30 seconds through a meta refresh.
    EXPECT_NE(list.body.find("http-equiv=\"refresh\" content=\"30\""), std::string::npos);

    const auto csp = list.headers.find("Content-Security-Policy");
    ASSERT_NE(csp, list.headers.end());
    // Scripts may come only from the page's own origin, with no inline code, so the behaviour
    // lives in the separately served /m/app.js.
    EXPECT_NE(csp->second.find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(csp->second.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(list.body.find("<script>"), std::string::npos) << "no inline script";
    auto script = phone.Get("/m/app.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_NE(script.body.find("pointerdown"), std::string::npos);
    EXPECT_EQ(phone.Get("/m/app.css").status, 200);

    // Logging out ends the session on the server, not only in this browser.
    const auto stolen = phone.cookies;
    EXPECT_EQ(phone.Post("/m/logout", {{"csrf", Phone::Token(list.body)}}).status, 303);
    Phone thief(m_port);
    thief.cookies = stolen;
    EXPECT_EQ(thief.Get("/m/").status, 303);
}

TEST_P(MobileTest, AnIdleSessionExpires)
{
    WorkstationOrder("2026年3月9日8时5分0秒", "8101", "水龙头漏水", "王师傅", "D2026030901");
    Phone phone = LoggedIn("wang", "wang-pw");
    const std::string token = Phone::Token(phone.Get("/m/").body);

    // Each visit keeps it alive.
    for (int i = 0; i < 3; ++i) {
        // Each gap is one minute short of kIdleExpiry, and three gaps together pass it, so the
        // session survives only if each visit starts the idle period again.
        m_now += MobilePage::kIdleExpiry - std::chrono::minutes(1);
        EXPECT_EQ(phone.Get("/m/").status, 200) << i;
    }
    // One second past kIdleExpiry since the last visit ends it; the token taken earlier then buys
    // only a 403 for the completion.
    m_now += MobilePage::kIdleExpiry + std::chrono::seconds(1);
    auto expired = phone.Get("/m/");
    EXPECT_EQ(expired.status, 303);
    EXPECT_EQ(expired.Location(), "/m/login");
    auto late = phone.Post("/m/complete", {{"csrf", token}, {"id", std::to_string(IdOf("D2026030901"))}});
    EXPECT_EQ(late.status, 403);
    EXPECT_NE(SyncToday().find("未完成"), std::string::npos) << "nothing completed after expiry";

    // A fresh login works again.
    LoggedIn("wang", "wang-pw");
}

TEST_P(MobileTest, FormsWithoutTheirTokenAreRefused)
{
    WorkstationOrder("2026年3月9日8时5分0秒", "8101", "水龙头漏水", "王师傅", "D2026030901");
    const std::string id = std::to_string(IdOf("D2026030901"));

    // Login: the token must match the cookie handed out with the form.
    Phone stranger(m_port);
    // A login posted without a csrf field is refused outright.
    EXPECT_EQ(stranger.Post("/m/login", {{"account", "wang"}, {"password", "wang-pw"}}).status, 403);
    // Fetching the form gives the stranger a real cookie, so the next refusal comes from the
    // 64-character token not matching it.
    stranger.Get("/m/login");
    EXPECT_EQ(stranger.Post("/m/login", {{"csrf", std::string(64, 'a')}, {"account", "wang"}, {"password", "wang-pw"}})
                  .status,
              403);
    EXPECT_EQ(stranger.cookies.count("lanjie_m"), 0u);

    Phone phone = LoggedIn("wang", "wang-pw");
    const std::string token = Phone::Token(phone.Get(OrderPath("order", "D2026030901")).body);
    // Tokens are 64 characters; the third forged entry swaps only the last character, so a token
    // wrong in one place is refused like a missing or empty one.
    ASSERT_EQ(token.size(), 64u);
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> forged = {
        {"/m/complete", {{"id", id}}},
        {"/m/complete", {{"id", id}, {"csrf", ""}}},
        {"/m/complete", {{"id", id}, {"csrf", token.substr(0, 63) + (token[63] == 'a' ? "b" : "a")}}},
        {"/m/settle", {{"id", id}, {"materials", "水龙头\t1"}, {"strokes", "0,0;1000,1000"}}},
        {"/m/logout", {}},
    };
    for (const auto& [path, form] : forged)
        EXPECT_EQ(phone.Post(path, form).status, 403) << path << " " << form.size();
    // The token travels in the body, never in the address.
    EXPECT_EQ(phone.Post("/m/complete?csrf=" + token, {{"id", id}}).status, 403);

    // None of the forged posts completed or settled anything, and the refusals did not end the
    // session.
    EXPECT_NE(SyncToday().find("未完成"), std::string::npos);
    EXPECT_EQ(NextSettlement(), "");
    EXPECT_EQ(phone.Get("/m/").status, 200) << "still logged in";
}

TEST_P(MobileTest, AnotherTechniciansOrderIsRefused)
{
    WorkstationOrder("2026年3月9日8时5分0秒", "8101", "水龙头漏水", "王师傅", "D2026030901");
    WorkstationOrder("2026年3月9日8时6分0秒", "8102", "灯管不亮", "李师傅", "D2026030902");
    // The same technician name at the other campus is another person.
    WorkstationOrder("2026年3月9日8时7分0秒", "8103", "西院的活", "王师傅", "X2026030901", "西院");
    WorkstationOrder("2026年3月9日8时8分0秒", "8104", "还没派工", "", "");

    Phone phone = LoggedIn("wang", "wang-pw");
    const std::string token = Phone::Token(phone.Get("/m/").body);
    // The undispatched order is the one without a technician; at this campus there is one such
    // order, so the last one seen is it.
    std::int64_t undispatched = 0;
    m_storage->OrdersMatching("东院", "维修中心", "%", [&](const Order& o) {
        if (!o.technician)
            undispatched = o.id;
    });
    // Another technician's order, the same name's order at the other campus, and an undispatched
    // order are each refused with 403 on both pages and both forms.
    for (const std::string& id :
         {std::to_string(IdOf("D2026030902")), std::to_string(IdOf("X2026030901")), std::to_string(undispatched)}) {
        EXPECT_EQ(phone.Get("/m/order?id=" + id).status, 403) << id;
        EXPECT_EQ(phone.Get("/m/settle?id=" + id).status, 403) << id;
        EXPECT_EQ(phone.Post("/m/complete", {{"csrf", token}, {"id", id}}).status, 403) << id;
        EXPECT_EQ(phone.Post("/m/settle", {{"csrf", token}, {"id", id}, {"strokes", "0,0;1000,1000"}}).status, 403)
            << id;
    }
    // Covers an id with no order, zero, a negative, trailing junk, an empty value and a number
    // beyond 64-bit range; the only requirement is that none of them answers 200.
    for (const std::string id : {"999999", "0", "-1", "1x", "", "99999999999999999999999"})
        EXPECT_NE(phone.Get("/m/order?id=" + id).status, 200) << id;
    EXPECT_EQ(phone.Get("/m/order?id=" + std::to_string(IdOf("D2026030901"))).status, 200);

    // Every record of the day still reads unfinished, the other campus's too, and no settlement is
    // waiting.
    const auto records = SplitText(SyncToday(), "<br>");
    for (const std::string& record : records)
        EXPECT_NE(record.find("未完成"), std::string::npos) << record;
    EXPECT_NE(SyncToday("西院").find("未完成"), std::string::npos);
    EXPECT_EQ(NextSettlement(), "");
}

// Each rule of what a technician may reach, on its own: an order that differs from the
// technician's own in one thing only (technician, unit, or campus; the other two the same) is
// refused on every page and form, stays open and gets no repair.
TEST_P(MobileTest, EachScopingRuleStandsOnItsOwn)
{
    // Stores a dispatched order directly, using content both as a marker and as the tail of the
    // order number. It then finds the order's id by that content among the day's orders of the
    // same campus and unit; the id is 0 when not found.
    auto store = [this](const std::string& campus, const std::string& unit, const std::string& technician,
                        const std::string& content) {
        Order o;
        o.callTime = "2026年3月9日8时5分0秒";
        o.department = "东十病区";
        o.phone = "8101";
        o.location = "12床";
        o.content = content;
        o.campus = campus;
        o.unit = unit;
        o.technician = technician;
        o.dispatchTime = o.callTime;
        o.orderNumber = "D20260309" + content;
        EXPECT_EQ(m_storage->AddOrder(o), WriteResult::Done);
        std::int64_t id = 0;
        m_storage->OrdersMatching(campus, unit, "2026年3月9日%", [&](const Order& stored) {
            if (stored.content == content)
                id = stored.id;
        });
        return std::to_string(id);
    };
    struct Case
    {
        const char* rule;
        const char* campus;
        const char* unit;
        const char* technician;
    };
    // Each case changes exactly one of technician, unit and campus from the logged-in account's
    // own values.
    const Case foreign[] = {
        {"technician", "东院", "维修中心", "李师傅"},
        {"unit", "东院", "电工班", "王师傅"},
        {"campus", "西院", "维修中心", "王师傅"},
    };
    const std::string own = store("东院", "维修中心", "王师傅", "own");
    Phone phone = LoggedIn("wang", "wang-pw");
    const std::string token = Phone::Token(phone.Get("/m/").body);
    for (const Case& c : foreign) {
        SCOPED_TRACE(c.rule);
        const std::string id = store(c.campus, c.unit, c.technician, c.rule);
        EXPECT_EQ(phone.Get("/m/order?id=" + id).status, 403);
        EXPECT_EQ(phone.Get("/m/settle?id=" + id).status, 403);
        EXPECT_EQ(phone.Post("/m/complete", {{"csrf", token}, {"id", id}}).status, 403);
        EXPECT_EQ(phone.Post("/m/settle", {{"csrf", token}, {"id", id}, {"strokes", "0,0;1000,1000"}}).status, 403);
        const auto order = m_storage->FindOrder(std::stoll(id));
        ASSERT_TRUE(order);
        EXPECT_FALSE(order->completionTime);
        // No repair waits for settlement at that case's campus and unit, so the refused settle
        // stored nothing.
        EXPECT_FALSE(m_storage->NextRepairForSettlement(c.campus, c.unit, std::nullopt));
        // The list leaves out the order's number, which is D20260309 followed by the rule's name.
        EXPECT_EQ(phone.Get("/m/").body.find("D20260309" + std::string(c.rule)), std::string::npos);
    }
    // The account's own order is served and completes with 303, setting a completion time, so the
    // refusals above are not a blanket failure.
    EXPECT_EQ(phone.Get("/m/order?id=" + own).status, 200);
    EXPECT_EQ(phone.Post("/m/complete", {{"csrf", token}, {"id", own}}).status, 303);
    EXPECT_TRUE(m_storage->FindOrder(std::stoll(own))->completionTime);
}

// A session stands for the account as it was at the login: a new password, another level,
// technician name, unit or campus ends it at the next request, which is sent to the login page
// and changes nothing.
TEST_P(MobileTest, ASessionEndsWhenItsAccountChanges)
{
    WorkstationOrder("2026年3月9日8时5分0秒", "8101", "水龙头漏水", "王师傅", "D2026030901");
    const std::string id = std::to_string(IdOf("D2026030901"));
    struct Case
    {
        const char* change;
        std::string password;
        int level;
        const char* campus;
        const char* unit;
        const char* technician;
    };
    const Case cases[] = {
        {"a new password", "new-pw", 3, "东院", "维修中心", "王师傅"},
        {"demoted to view only", "wang-pw", 1, "东院", "维修中心", "王师傅"},
        {"given full rights", "wang-pw", 2, "东院", "维修中心", "王师傅"},
        {"another technician name", "wang-pw", 3, "东院", "维修中心", "王师傅2"},
        {"moved to another unit", "wang-pw", 3, "东院", "电工班", "王师傅"},
        {"moved to another campus", "wang-pw", 3, "西院", "维修中心", "王师傅"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Each round first restores the account to its original values, so every case starts from
        // the same login and changes one thing.
        AddUser("wang", "wang-pw", 3, "东院", "维修中心", "王师傅");
        Phone phone = LoggedIn("wang", "wang-pw");
        const std::string token = Phone::Token(phone.Get("/m/").body);
        ASSERT_EQ(phone.Get("/m/order?id=" + id).status, 200);

        // Rewrites the existing account with the case's values while the phone still holds the
        // session made before.
        AddUser("wang", c.password, c.level, c.campus, c.unit, c.technician);
        const auto list = phone.Get("/m/");
        EXPECT_EQ(list.status, 303);
        EXPECT_EQ(list.Location(), "/m/login");
        EXPECT_EQ(phone.Post("/m/complete", {{"csrf", token}, {"id", id}}).status, 403);
        // 303, not 403: with the session dropped, even the order page that answered 200 before now
        // sends the phone to log in.
        EXPECT_EQ(phone.Get("/m/order?id=" + id).status, 303) << "the session is gone for good";
        EXPECT_NE(SyncToday().find("未完成"), std::string::npos);
    }
}

TEST_P(MobileTest, CompletionReachesTheNextSynchronisation)
{
    WorkstationOrder("2026年3月9日8时5分0秒", "8101", "水龙头漏水", "王师傅", "D2026030901");
    WorkstationOrder("2026年3月9日8时6分0秒", "8102", "灯管不亮", "王师傅", "D2026030902");
    Phone phone = LoggedIn("wang", "wang-pw");
    const std::string page = OrderPath("order", "D2026030901");
    auto before = phone.Get(page);
    ASSERT_EQ(before.status, 200);
    EXPECT_NE(before.body.find(">完成</button>"), std::string::npos);

    m_now += std::chrono::minutes(20) + std::chrono::seconds(7); // 10:20:07
    auto done =
        phone.Post("/m/complete", {{"csrf", Phone::Token(before.body)}, {"id", std::to_string(IdOf("D2026030901"))}});
    // A successful completion redirects back to the same order page.
    EXPECT_EQ(done.status, 303);
    EXPECT_EQ(done.Location(), page);

    // What a workstation's next synchronisation reads.
    const auto records = SplitText(SyncToday(), "<br>");
    // Exactly two records for today. The first has the completion time as its eighth field, taken
    // from the moved clock, and the order number last.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], "2026年3月9日8时5分0秒~东十病区~8101~12床~水龙头漏水~王师傅~2026年3月9日8时5分0秒~"
                          "2026年3月9日10时20分7秒~D2026030901");
    // The second order, not completed, shows the unfinished mark right before its number.
    EXPECT_NE(records[1].find("~未完成~D2026030902"), std::string::npos) << records[1];

    auto after = phone.Get(page);
    EXPECT_NE(after.body.find("已完成：2026年3月9日10时20分7秒"), std::string::npos);
    EXPECT_EQ(after.body.find(">完成</button>"), std::string::npos);
    auto list = phone.Get("/m/");
    EXPECT_EQ(list.body.find("D2026030901"), std::string::npos) << "no longer open";
    EXPECT_NE(list.body.find("D2026030902"), std::string::npos);

    // Completing again keeps the first completion time.
    m_now += std::chrono::minutes(5);
    // The answer is not checked; what matters is that the stored time still reads 10:20:07
    // although the clock now says 10:25:07.
    phone.Post("/m/complete", {{"csrf", Phone::Token(after.body)}, {"id", std::to_string(IdOf("D2026030901"))}});
    EXPECT_NE(SyncToday().find("10时20分7秒~D2026030901"), std::string::npos);
}

TEST_P(MobileTest, SettlementIsStoredAsTheSettlementWindowReadsIt)
{
    WorkstationOrder("2026年3月9日8时5分0秒", "8101", "水龙头漏水", "王师傅", "D2026030901");
    Phone phone = LoggedIn("wang", "wang-pw");
    auto form = phone.Get(OrderPath("settle", "D2026030901"));
    ASSERT_EQ(form.status, 200);
    for (const char* part : {"id=\"pad\"", "id=\"search\"", ">提交</button>"})
        EXPECT_NE(form.body.find(part), std::string::npos) << part;
    const std::string token = Phone::Token(form.body);
    const std::string id = std::to_string(IdOf("D2026030901"));

    // The catalogue search by name and by initials.
    auto byInitials = phone.Get("/m/consumables?q=slt");
    // Initials match as a prefix, so slt finds both slt and sltrg, in that order; a name fragment
    // such as 阀 matches by name.
    EXPECT_EQ(byInitials.body, R"([{"name":"水龙头","initials":"slt"},{"name":"水龙头软管","initials":"sltrg"}])");
    EXPECT_EQ(phone.Get("/m/consumables?q=" + PercentAll("阀")).body, R"([{"name":"阀门","initials":"fm"}])");
    // A 40-character query is refused with 400.
    EXPECT_EQ(phone.Get("/m/consumables?q=" + std::string(40, 'a')).status, 400);

    // Refused submissions store nothing.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"没有这种\t1", "0,0;1000,1000"},       // not in the catalogue
        {"水龙头\t0", "0,0;1000,1000"},         // nothing used
        {"水龙头\t-1", "0,0;1000,1000"},        // negative
        {"水龙头\t1e3", "0,0;1000,1000"},       // not a plain decimal
        {"水龙头\t123456789", "0,0;1000,1000"}, // too long
        {"水龙头", "0,0;1000,1000"},            // no quantity
        {"水龙头\t1", ""},                      // not signed
        {"水龙头\t1", "500,500"},               // a dot, no line
        {"水龙头\t1", "0,0;1001,0"},            // off the pad
    };
    for (const auto& [materials, strokes] : bad) {
        auto refused =
            phone.Post("/m/settle", {{"csrf", token}, {"id", id}, {"materials", materials}, {"strokes", strokes}});
        EXPECT_EQ(refused.status, 400) << materials << " / " << strokes;
    }
    // None of the nine refused submissions left a repair waiting.
    EXPECT_EQ(NextSettlement(), "");

    m_now += std::chrono::minutes(20);
    // Materials are one per line as name, tab, quantity with CRLF line ends; strokes are x,y
    // points joined by ';', with strokes joined by '|'.
    auto sent = phone.Post("/m/settle", {{"csrf", token},
                                         {"id", id},
                                         {"materials", "水龙头\t2\r\n阀门\t1.5"}, // as a browser sends it
                                         {"strokes", "0,0;1000,1000|500,0;500,500;500,1000"}});
    // The accepted submission redirects to the order page with settled=1. In the signature
    // expected below, x maps from 55 at 0 to 1595 at 1000 and y from 55 to 935, so 500,500 becomes
    // X825 Y495; each stroke opens with G0 and continues with G1.
    EXPECT_EQ(sent.status, 303);
    EXPECT_EQ(sent.Location(), "/m/order?id=" + id + "&settled=1");
    EXPECT_NE(phone.Get(sent.Location()).body.find("结算已提交"), std::string::npos);

    // Corners of the pad land 5 pixels inside the 签字 cell (150 × 90) once the sheet divides by 11.
    EXPECT_EQ(NextSettlement(), "D2026030901~水龙头*2<>阀门*1.5~G0 X55 Y55<>G1 X1595 Y935<>G0 X825 Y55<>G1 X825 Y495<>"
                                "G1 X825 Y935~王师傅~东十病区~2026年3月9日");

    // The same order settled a second time (the form sent again, a second phone): refused, and the
    // repair waits once.
    auto again = phone.Post("/m/settle", {{"csrf", token}, {"id", id}, {"materials", "水龙头\t1"}, {"strokes", "0,0;10,10"}});
    // A second settlement of the same order answers 409 with its message. The waiting repair is
    // still the first one: its reply begins with the 12 characters "D2026030901~".
    EXPECT_EQ(again.status, 409);
    EXPECT_NE(again.body.find("该工单已被结算"), std::string::npos);
    EXPECT_EQ(NextSettlement().substr(0, 12), "D2026030901~");
}

TEST_P(MobileTest, SeparatorsNeverReachAStoredField)
{
    // A workstation's order whose texts hold the record separators (stored as sent).
    WorkstationOrder("2026年3月9日8时5分0秒", "8101", "漏水~<br>", "王师傅", "D1~2<>3-|-4", "东院",
                     "东十~病区<br>x<>y-|-z");
    ASSERT_EQ(m_storage->SaveConsumable({"管<>卡", "维修中心", "1", "1", "1", "gk", ""}), WriteResult::Done)
        << "a name the catalogue window would refuse, stored by hand";
    Phone phone = LoggedIn("wang", "wang-pw");
    const std::string id = std::to_string(IdOf("D1~2<>3-|-4"));
    ASSERT_NE(id, "0");
    auto form = phone.Get("/m/settle?id=" + id);
    ASSERT_EQ(form.status, 200);
    const std::string token = Phone::Token(form.body);

    // Each submission puts one of the separators ~, <br>, <> or -|- into a material name, a
    // quantity or the strokes, including a catalogue name that itself holds <>. Every one is
    // refused with 400.
    for (const auto& [materials, strokes] : std::vector<std::pair<std::string, std::string>>{
             {"水龙头~x\t1", "0,0;1000,1000"},
             {"水龙头\t1~", "0,0;1000,1000"},
             {"水龙头\t1<br>", "0,0;1000,1000"},
             {"管<>卡\t1", "0,0;1000,1000"},
             {"水龙头\t1", "0,0;1000,1000~0,0"},
             {"水龙头\t1", "0,0;1000,1000<>G1 X1 Y1"},
             {"水龙头\t1", "0,0;1000,1000-|-"},
         }) {
        EXPECT_EQ(phone.Post("/m/settle", {{"csrf", token}, {"id", id}, {"materials", materials}, {"strokes", strokes}})
                      .status,
                  400)
            << materials << " / " << strokes;
    }
    ASSERT_EQ(
        phone.Post("/m/settle", {{"csrf", token}, {"id", id}, {"materials", "水龙头\t1"}, {"strokes", "0,0;10,10"}})
            .status,
        303);

    // The stored repair's text fields hold none of the four separators, although the order's
    // number and department were stored with them.
    auto repair = m_storage->NextRepairForSettlement("东院", "维修中心", std::nullopt);
    ASSERT_TRUE(repair);
    for (const std::string* field : {&repair->orderNumber, &repair->campus, &repair->unit, &repair->department,
                                     &repair->technician, &repair->date}) {
        for (const char* separator : {"~", "<br>", "<>", "-|-"})
            EXPECT_EQ(field->find(separator), std::string::npos) << *field;
    }
    // 10,10 maps to 70.4 and 63.8, and the stored X70 Y63 shows fractions are dropped.
    EXPECT_EQ(repair->signature, "G0 X55 Y55<>G1 X70 Y63");
    // The settlement reply still splits into exactly six fields, and the number and department
    // come back as FieldText renders the original texts.
    const auto fields = SplitText(NextSettlement(), "~");
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[0], FieldText("D1~2<>3-|-4"));
    EXPECT_EQ(fields[1], "水龙头*1");
    EXPECT_EQ(fields[4], FieldText("东十~病区<br>x<>y-|-z"));
}

TEST_P(MobileTest, TheCookieIsSecureOnlyBehindALocalTlsProxy)
{
    Service& service = m_server->Handler();
    // Calls the service directly, without HTTP, so the remote address and the forwarded-proto
    // header can be set freely. It returns the login page's first Set-Cookie, or an empty string
    // when there is none.
    auto loginCookie = [&](const std::string& address, const std::string& proto) {
        ServiceRequest request;
        request.method = "GET";
        request.path = "/m/login";
        request.remoteAddress = address;
        if (!proto.empty())
            request.headers.emplace_back("x-forwarded-proto", proto);
        for (const auto& [name, value] : service.Handle(request).headers) {
            if (name == "Set-Cookie")
                return value;
        }
        return std::string();
    };
    // Secure is added only when the request comes from loopback, IPv4 or IPv6, and says https. The
    // same header from another address, or loopback without it, gets no Secure.
    EXPECT_NE(loginCookie("127.0.0.1", "https").find("; Secure"), std::string::npos);
    EXPECT_NE(loginCookie("::1", "https").find("; Secure"), std::string::npos);
    EXPECT_EQ(loginCookie("127.0.0.1", "").find("Secure"), std::string::npos);
    EXPECT_EQ(loginCookie("10.1.2.3", "https").find("Secure"), std::string::npos) << "anyone can send the header";
}

INSTANTIATE_TEST_SUITE_P(Backends, MobileTest, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
