/*
 * Tests, run once per storage backend, that the desktop protocol serves only requests with valid
 * credentials, answers 403 for a campus or unit other than the account's, keeps view-only accounts
 * from writing and holds technicians to their own orders and repairs. EveryDesktopRequest builds
 * one already-encoded call for each kind of request, and AccessTest::Send sends it through a new
 * client, passing the headers through WithCredentials. AddOrder and AddRepair write straight into
 * m_storage, so each test can then check, through the protocol or the storage counts, what the
 * requests changed. Each test chooses its account with AddAccount and UseAccount, or with ActAs,
 * before it sends anything.
 */
#include "ServerFixture.h"
#include "common/WardOrder.h"

#include <httplib.h>

namespace lanjie::server::test {
namespace {

// Every call time in these tests starts with this day, so the synchronisation pattern "2024年3月9日%"
// takes in all of them.
constexpr const char* kDay = "2024年3月9日";

// For example, At("8时0分0秒") gives "2024年3月9日8时0分0秒".
std::string At(const char* time)
{
    return std::string(kDay) + time;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One request of the desktop protocol as a workstation sends it.
struct Call
{
    // Used as the label in failure messages, and compared as a string in two tests to pick out the
    // requests that write, so renaming a label changes what those tests expect.
    const char* what;
    std::string path;
    // True sends the form as a url-encoded POST body; false appends it to the path after "?".
    bool post;
    std::string form; // already encoded
};

// The order matters: index 4 is the synchronisation, which the credentials test sends by position.
std::vector<Call> EveryDesktopRequest()
{
    return {
        {"unfinished orders", "/dtzx/Vorna.php", true, "test=a&ks=" + PercentAll("8101")},
        {"order upload", "/dtzx/scjc.php", false,
         GbkForm({{"q", At("8时0分0秒")},
                  {"w", "东十病区"},
                  {"e", "8101"},
                  {"r", "12床"},
                  {"t", "漏水"},
                  {"yq", "东院"},
                  {"ks", "维修中心"}})},
        {"dispatch", "/dtzx/pgsj.php", false,
         GbkForm({{"a", "张师傅"}, {"s", At("8时1分0秒")}, {"d", At("8时0分0秒")}, {"f", "D1"}, {"ks", "维修中心"}})},
        {"completion", "/dtzx/wcsj.php", false, GbkForm({{"s", At("9时0分0秒")}, {"d", "D1"}, {"yw", "维修中心"}})},
        {"synchronisation", "/dtzx/sjtb.php", false,
         GbkForm({{"index", "2024年3月9日%"}, {"yq", "东院"}, {"yw", "维修中心"}})},
        {"statistics", "/dtzx/jxtj.php", false, GbkForm({{"index", "张师傅"}, {"sj", "2024年3月"}})},
        {"settlement of the campus", "/peijian/qiandanapi.php", true,
         Utf8Form({{"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}})},
        {"settlement of a department", "/peijian/qiandanapi.php", true,
         Utf8Form({{"test", "k"}, {"ks", "东十病区"}, {"yq", "东院"}, {"dw", "维修中心"}})},
        {"settled", "/peijian/qiandanapi.php", true, Utf8Form({{"test", "s"}, {"id", "D1"}, {"dw", "维修中心"}})},
        {"prices", "/peijian/qiandanapi.php", true, Utf8Form({{"test", "d"}, {"id", "水龙头"}, {"dw", "维修中心"}})},
        {"catalogue", "/peijian/qiandanapi.php", true, Utf8Form({{"test", "h"}, {"dw", "维修中心"}})},
        {"catalogue search", "/peijian/qiandanapi.php", true,
         Utf8Form({{"test", "c"}, {"name", "水"}, {"dw", "维修中心"}})},
        {"consumable submit", "/peijian/qiandanapi.php", true,
         Utf8Form({{"test", "v"}, {"name", "水龙头"}, {"oid", "9999"}, {"rid", "1"}, {"sid", "1"}, {"did", "sl"}}) +
             "&dw=" + PercentAll(Gbk("维修中心"))},
        {"order numbers", "/dtzx/gdbh.php", false, GbkForm({{"yq", "东院"}, {"rq", "20240309"}, {"n", "2"}})},
    };
}

class AccessTest : public ServerTest
{
protected:
    // Returns {-1, ""} when no response arrives at all, so a dropped connection never matches any
    // status a test expects.
    std::pair<int, std::string> Send(const Call& call, const httplib::Headers& headers = {})
    {
        auto client = NewClient();
        auto res = call.post ? client->Post(call.path.c_str(), WithCredentials(headers), call.form,
                                            "application/x-www-form-urlencoded")
                             : client->Get((call.path + "?" + call.form).c_str(), WithCredentials(headers));
        if (!res)
            return {-1, ""};
        // Every refusal for missing credentials must also carry the Basic challenge for the realm
        // "lanjie"; this is checked on every 401 that passes through Send.
        if (res->status == 401) {
            EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Basic realm=\"lanjie\"") << call.what;
        }
        return {res->status, res->body};
    }

    // Without a technician the order stays undispatched; with one it is dispatched a minute after
    // the call and given the number. A failed ASSERT here ends only this helper, not the calling
    // test.
    void AddOrder(const std::string& campus, const std::string& unit, const std::string& phone,
                  const std::optional<std::string>& technician = std::nullopt, const std::string& number = "")
    {
        // The second argument joins campus and unit, so a listing that returns "东院维修中心" shows
        // which of several orders came back.
        Order o = lanjie::test::WardOrder(At("8时0分0秒"), campus + unit);
        o.phone = phone;
        o.campus = campus;
        o.unit = unit;
        if (technician) {
            o.technician = technician;
            o.dispatchTime = At("8时1分0秒");
            o.orderNumber = number;
        }
        ASSERT_EQ(m_storage->AddOrder(o), WriteResult::Done);
    }

    // Repairs always belong to 维修中心 and 东十病区 and list one 水龙头, which the settlement requests then
    // find or miss by order number and campus.
    void AddRepair(const std::string& number, const std::string& campus, const std::string& technician)
    {
        Repair r;
        r.orderNumber = number;
        r.campus = campus;
        r.unit = "维修中心";
        r.department = "东十病区";
        r.technician = technician;
        r.date = kDay;
        r.materials = {{"水龙头", "1"}};
        ASSERT_EQ(m_storage->AddRepair(r), WriteResult::Done);
    }
};

// Each refused attempt is followed by checks, through both storage and the protocol, that nothing
// was dispatched, completed, settled or stored.
TEST_P(AccessTest, EveryRequestButTheLoginNeedsValidCredentials)
{
    AddOrder("东院", "维修中心", "8101");
    AddRepair("D1", "东院", "张师傅");
    AddAccount("zhang", "right", kLevelFullRights, "东院", "维修中心");
    // A workstation logged in before the attack keeps working through it.
    UseAccount("zhang", "right");
    // A request with valid credentials succeeds first, so the refusals below come from an address
    // that has already logged in.
    ASSERT_EQ(Send(EveryDesktopRequest()[4]).first, 200);
    const std::vector<std::pair<const char*, std::string>> refusedCredentials = {
        {"none", ""},
        {"wrong password", BasicHeader("zhang", "wrong")},
        {"unknown account", BasicHeader("nobody", "right")},
        {"malformed", "Basic !!!"},
        {"another scheme", "Bearer zhang"},
    };
    for (const Call& call : EveryDesktopRequest()) {
        for (const auto& [why, header] : refusedCredentials) {
            // Cleared before every attempt so the only credentials sent are the header chosen
            // here.
            UseAccount("", "");
            httplib::Headers headers;
            if (!header.empty())
                headers.emplace("Authorization", header);
            // Refused; once the guesses from this address pile up, refused before they are checked.
            const int status = Send(call, headers).first;
            // A 429 is accepted as well, because repeated failed guesses from one address may be
            // turned away before their credentials are checked.
            EXPECT_TRUE(status == 401 || status == 429) << status << " " << call.what << ", credentials: " << why;
        }
    }
    // Nothing was written by any of them.
    EXPECT_EQ(m_storage->OrderCount(), 1);
    // The checks go through the protocol with valid credentials: the order still shows 未派工, D1
    // still awaits settlement, and the price query for 水龙头 comes back empty.
    UseAccount("zhang", "right");
    EXPECT_NE(Get("/dtzx/sjtb.php", {{"index", "2024年3月9日%"}, {"yq", "东院"}, {"yw", "维修中心"}}).find("未派工"),
              std::string::npos)
        << "the order was not dispatched";
    EXPECT_NE(Settle({{"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}}).find("D1~"), std::string::npos)
        << "the repair still waits for its settlement";
    EXPECT_EQ(Settle({{"test", "d"}, {"id", "水龙头"}, {"dw", "维修中心"}}), "") << "no consumable was stored";

    // The same requests with valid credentials are served.
    for (const Call& call : EveryDesktopRequest())
        EXPECT_EQ(Send(call).first, 200) << call.what;
}

// No Authorization header is sent at all, and each of the 300 uploads must be answered 401, not
// 429.
TEST_P(AccessTest, ThreeHundredForgedOrdersWithoutCredentialsStoreNothing)
{
    UseAccount("", "");
    for (int i = 0; i < 300; ++i) {
        const std::string form = GbkForm({{"q", At("8时0分0秒")},
                                          {"w", "假病区"},
                                          {"e", std::to_string(9000 + i)},
                                          {"r", "1床"},
                                          {"t", "假单"},
                                          {"yq", "东院"},
                                          {"ks", "维修中心"}});
        ASSERT_EQ(GetQuery("/dtzx/scjc.php", form).first, 401) << i;
    }
    // Storage and the unit's synchronisation both stay empty, so none of the forged uploads was
    // stored.
    EXPECT_EQ(m_storage->OrderCount(), 0);
    ActAs("东院", "维修中心");
    EXPECT_EQ(Get("/dtzx/sjtb.php", {{"index", "2024年3月9日%"}, {"yq", "东院"}, {"yw", "维修中心"}}), "");
}

// The account from the fixture is used; every call below names 西院 or 电工班 where the account's own
// campus and unit would go.
TEST_P(AccessTest, AnotherCampusOrUnitIsForbidden)
{
    // The account belongs to 东院 / 维修中心; each request names someone else's campus or unit.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"upload to another campus",
         {"", "/dtzx/scjc.php", false,
          GbkForm({{"q", At("8时0分0秒")},
                   {"w", "x"},
                   {"e", "1"},
                   {"r", "x"},
                   {"t", "x"},
                   {"yq", "西院"},
                   {"ks", "维修中心"}})}},
        {"upload to another unit",
         {"", "/dtzx/scjc.php", false,
          GbkForm({{"q", At("8时0分0秒")},
                   {"w", "x"},
                   {"e", "1"},
                   {"r", "x"},
                   {"t", "x"},
                   {"yq", "东院"},
                   {"ks", "电工班"}})}},
        {"dispatch in another unit",
         {"", "/dtzx/pgsj.php", false,
          GbkForm({{"a", "张师傅"}, {"s", At("8时1分0秒")}, {"d", At("8时0分0秒")}, {"f", "D1"}, {"ks", "电工班"}})}},
        {"completion in another unit",
         {"", "/dtzx/wcsj.php", false, GbkForm({{"s", At("9时0分0秒")}, {"d", "D1"}, {"yw", "电工班"}})}},
        {"synchronisation of another campus",
         {"", "/dtzx/sjtb.php", false, GbkForm({{"index", "2024年3月9日%"}, {"yq", "西院"}, {"yw", "维修中心"}})}},
        {"synchronisation of another unit",
         {"", "/dtzx/sjtb.php", false, GbkForm({{"index", "2024年3月9日%"}, {"yq", "东院"}, {"yw", "电工班"}})}},
        {"settlement of another campus",
         {"", "/peijian/qiandanapi.php", true, Utf8Form({{"test", "j"}, {"yq", "西院"}, {"dw", "维修中心"}})}},
        {"department settlement of another campus",
         {"", "/peijian/qiandanapi.php", true,
          Utf8Form({{"test", "k"}, {"ks", "东十病区"}, {"yq", "西院"}, {"dw", "维修中心"}})}},
        {"settled in another unit",
         {"", "/peijian/qiandanapi.php", true, Utf8Form({{"test", "s"}, {"id", "D1"}, {"dw", "电工班"}})}},
        {"prices of another unit",
         {"", "/peijian/qiandanapi.php", true, Utf8Form({{"test", "d"}, {"id", "水龙头"}, {"dw", "电工班"}})}},
        {"catalogue of another unit",
         {"", "/peijian/qiandanapi.php", true, Utf8Form({{"test", "h"}, {"dw", "电工班"}})}},
        {"search in another unit",
         {"", "/peijian/qiandanapi.php", true, Utf8Form({{"test", "c"}, {"name", "水"}, {"dw", "电工班"}})}},
        {"submit to another unit",
         {"", "/peijian/qiandanapi.php", true,
          Utf8Form({{"test", "v"}, {"name", "水龙头"}, {"oid", "9999"}, {"rid", "1"}, {"sid", "1"}, {"did", "sl"}}) +
              "&dw=" + PercentAll(Gbk("电工班"))}},
    };
    // The label sits in the pair, so each Call's own label is left empty.
    for (const auto& [what, call] : calls)
        EXPECT_EQ(Send(call).first, 403) << what;
    // Besides the 403 status, storage is checked: no upload reached it and no consumable was
    // stored for 电工班.
    EXPECT_EQ(m_storage->OrderCount(), 0);
    EXPECT_FALSE(m_storage->FindConsumable("东院", "电工班", "水龙头"));
}

// The account is of 东院, and the only stored order is 西院's D7 in a unit of the same name, so
// matching on the unit name alone would wrongly find it.
TEST_P(AccessTest, AnOrderOfTheSameUnitNameInAnotherCampusIsNotTouched)
{
    // Both campuses have a 维修中心 with an order called in at the same second.
    AddOrder("西院", "维修中心", "8101", "王师傅", "D7");
    const auto dispatch =
        GbkForm({{"a", "张师傅"}, {"s", At("8时2分0秒")}, {"d", At("8时0分0秒")}, {"f", "D1"}, {"ks", "维修中心"}});
    // Dispatch and completion answer 404: the order exists only in another campus, so for this
    // account it is not found.
    EXPECT_EQ(GetQuery("/dtzx/pgsj.php", dispatch).first, 404);
    EXPECT_EQ(GetQuery("/dtzx/wcsj.php", GbkForm({{"s", At("9时0分0秒")}, {"d", "D7"}, {"yw", "维修中心"}})).first,
              404);
    AddRepair("D7", "西院", "王师傅");
    // "0" is the settlement's reply when no repair of the account's campus carries that number.
    EXPECT_EQ(Settle({{"test", "s"}, {"id", "D7"}, {"dw", "维修中心"}}), "0");

    // Seen as 西院's operator, D7 is still dispatched to 王师傅, not completed, and still awaiting
    // settlement.
    ActAs("西院", "维修中心");
    const std::string west = Get("/dtzx/sjtb.php", {{"index", "2024年3月9日%"}, {"yq", "西院"}, {"yw", "维修中心"}});
    EXPECT_NE(west.find("王师傅"), std::string::npos) << west;
    EXPECT_NE(west.find("未完成"), std::string::npos) << west;
    EXPECT_EQ(Settle({{"test", "j"}, {"yq", "西院"}, {"dw", "维修中心"}}).substr(0, 3), "D7~");
}

// Three orders share the phone and the technician and differ only in campus or unit; listings
// whose requests name no campus must return only the 东院 / 维修中心 one.
TEST_P(AccessTest, RequestsWithoutACampusKeyAnswerForTheAccountsOwnOnly)
{
    AddOrder("东院", "维修中心", "8101", "张师傅", "D1");
    AddOrder("西院", "维修中心", "8101", "张师傅", "D2");
    AddOrder("东院", "电工班", "8101", "张师傅", "D3");

    const std::string open = PostForm("/dtzx/Vorna.php", "test=a&ks=8101").second;
    EXPECT_EQ(SplitText(open, "-||-").size(), 1u) << open;
    EXPECT_NE(open.find("东院维修中心"), std::string::npos) << open;

    const std::string figures = Get("/dtzx/jxtj.php", {{"index", "张师傅"}, {"sj", "2024年3月"}});
    EXPECT_EQ(SplitText(figures, "<br>").size(), 1u) << figures;
    // The figures start with D1, the order of the account's own campus and unit.
    EXPECT_EQ(figures.rfind("D1~", 0), 0u) << figures;
}

TEST_P(AccessTest, ViewOnlyAccountsReadButDoNotWrite)
{
    AddOrder("东院", "维修中心", "8101", "张师傅", "D1");
    AddRepair("D1", "东院", "张师傅");
    // Level 1 stands for a view-only account here; its campus and unit match the stored order, so
    // only the level decides the answers.
    AddAccount("viewer", "pw", 1, "东院", "维修中心");
    UseAccount("viewer", "pw");
    for (const Call& call : EveryDesktopRequest()) {
        const bool write = call.what == std::string("order upload") || call.what == std::string("dispatch") ||
                           call.what == std::string("completion") || call.what == std::string("settled") ||
                           call.what == std::string("consumable submit") ||
                           call.what == std::string("order numbers"); // a number handed out is used up
        // Reads are served and writes refused; afterwards storage still holds the one order, no
        // consumable, and the order is still not completed.
        EXPECT_EQ(Send(call).first, write ? 403 : 200) << call.what;
    }
    EXPECT_EQ(m_storage->OrderCount(), 1);
    EXPECT_FALSE(m_storage->FindConsumable("东院", "维修中心", "水龙头"));
    ActAs("东院", "维修中心");
    EXPECT_NE(Get("/dtzx/sjtb.php", {{"index", "2024年3月9日%"}, {"yq", "东院"}, {"yw", "维修中心"}}).find("未完成"),
              std::string::npos);
}

TEST_P(AccessTest, TechniciansCompleteAndSettleOnlyTheirOwnOrders)
{
    AddOrder("东院", "维修中心", "8101", "张师傅", "D1");
    AddOrder("东院", "维修中心", "8102", "李师傅", "D2");
    AddRepair("D1", "东院", "张师傅");
    AddRepair("D2", "东院", "李师傅");
    AddAccount("zhang", "pw", kLevelTechnician, "东院", "维修中心", "张师傅");
    UseAccount("zhang", "pw");

    // Completion and settlement are both sent for an order number, so the same two helpers test
    // the technician's own order and a colleague's.
    auto complete = [this](const char* number) {
        return GetQuery("/dtzx/wcsj.php", GbkForm({{"s", At("9时0分0秒")}, {"d", number}, {"yw", "维修中心"}}));
    };
    auto settle = [this](const char* number) {
        return PostForm("/peijian/qiandanapi.php", Utf8Form({{"test", "s"}, {"id", number}, {"dw", "维修中心"}}));
    };
    EXPECT_EQ(complete("D2").first, 403) << "李师傅's order";
    EXPECT_EQ(settle("D2").first, 403) << "李师傅's repair";
    EXPECT_EQ(complete("D1"), std::make_pair(200, std::string("1")));
    EXPECT_EQ(settle("D1"), std::make_pair(200, std::string("1")));

    // Nothing else is a technician's to write.
    for (const Call& call : EveryDesktopRequest()) {
        // Completion and settlement are left out here: they name D1, the account's own order,
        // already handled above.
        if (call.what == std::string("order upload") || call.what == std::string("dispatch") ||
            call.what == std::string("consumable submit")) {
            EXPECT_EQ(Send(call).first, 403) << call.what;
        }
    }
    // The figures request names a technician in its index; naming a colleague is refused with 403.
    EXPECT_EQ(GetQuery("/dtzx/jxtj.php", GbkForm({{"index", "李师傅"}, {"sj", "2024年3月"}})).first, 403)
        << "another technician's figures";

    ActAs("东院", "维修中心");
    const std::string day = Get("/dtzx/sjtb.php", {{"index", "2024年3月9日%"}, {"yq", "东院"}, {"yw", "维修中心"}});
    const auto records = SplitText(day, "<br>");
    ASSERT_EQ(records.size(), 2u) << day;
    // Field 7 of a synchronised record is the completion time, or 未完成 while the order is open.
    EXPECT_EQ(SplitText(records[0], "~")[7], At("9时0分0秒")) << "张师傅's order completed";
    EXPECT_EQ(SplitText(records[1], "~")[7], "未完成") << "李师傅's order untouched";
    // D1 was settled by its technician above, so D2 is now the first repair awaiting settlement.
    EXPECT_EQ(Settle({{"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}}).substr(0, 3), "D2~");
}

// Every test in AccessTest runs once for each backend that AllBackends lists, named by
// BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, AccessTest, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
