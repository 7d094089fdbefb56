// What any account may ask of the desktop protocol, and what it may not: the synchronisation
// names one day, every listing stops at its bound, every key of a form is bounded whether the
// service reads it or not, and a technician's account sees its own orders and repairs only.

#include "ServerFixture.h"
#include "WireText.h"

#include <httplib.h>

namespace lanjie::server::test {
namespace {

constexpr const char* kDay = "2024年3月9日";

std::string At(const std::string& time)
{
    return std::string(kDay) + time;
}

std::size_t Records(const std::string& reply, const std::string& separator)
{
    return reply.empty() ? 0 : SplitText(reply, separator).size();
}

class AbuseTest : public ServerTest
{
protected:
    // An order of 东院 / 维修中心 stored directly, dispatched when a technician is given.
    void Store(const std::string& callTime, const std::string& phone, const std::string& technician = "",
               const std::string& number = "")
    {
        Order o;
        o.callTime = callTime;
        o.department = "东十病区";
        o.phone = phone;
        o.location = "12床";
        o.content = "漏水";
        o.campus = "东院";
        o.unit = "维修中心";
        if (!technician.empty()) {
            o.technician = technician;
            o.dispatchTime = callTime;
            o.orderNumber = number;
        }
        ASSERT_EQ(m_storage->AddOrder(o), WriteResult::Done);
    }
    std::pair<int, std::string> SyncPattern(const std::string& pattern)
    {
        return GetQuery("/dtzx/sjtb.php", GbkForm({{"index", pattern}, {"yq", "东院"}, {"yw", "维修中心"}}));
    }
};

TEST_P(AbuseTest, TheSynchronisationTakesOneDayAndNothingElse)
{
    Store("2024年3月9日8时0分0秒", "8101");
    Store("2024年3月19日8时0分0秒", "8102");
    Store("2024年3月1日8时0分0秒", "8103");
    Store("2023年3月9日8时0分0秒", "8104");

    const auto [status, day] = SyncPattern("2024年3月9日%");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Records(day, "<br>"), 1u) << day;
    EXPECT_NE(day.find("8101"), std::string::npos);

    // Everything else could name a month, a year or the whole history.
    for (const char* pattern :
         {"%", "%%", "_", "2024%", "2024年%", "2024年3月%", "2024年3月1%", "2024年3月9日", "2024年3月9日%%",
          "2024年3月9日_", "2024年3月9日8时%", "2024年3月09日%", "2024年03月9日%", "2024年2月30日%", "2024年13月1日%",
          "%年3月9日%", "2024年3月_日%", "2024年3月9日%\n"}) {
        const auto [refused, body] = SyncPattern(pattern);
        EXPECT_EQ(refused, 400) << pattern;
        EXPECT_EQ(body, "0") << pattern;
    }
}

// A day, a caller's open orders and a technician's month each run to a bounded number of records,
// the oldest first, however many are stored.
TEST_P(AbuseTest, ListingsStopAtTheirBound)
{
    constexpr std::size_t kStored = kMaxListedOrders + 7;
    std::vector<Order> orders;
    for (std::size_t i = 0; i < kStored; ++i) {
        Order o;
        const int second = static_cast<int>(i);
        o.callTime = At(std::to_string(second / 3600) + "时" + std::to_string(second / 60 % 60) + "分" +
                        std::to_string(second % 60) + "秒");
        o.department = "东十病区";
        o.phone = "8101";
        o.location = "12床";
        o.content = "漏水" + std::to_string(i);
        o.campus = "东院";
        o.unit = "维修中心";
        o.technician = "张师傅";
        o.dispatchTime = o.callTime;
        o.orderNumber = "D" + std::to_string(i);
        orders.push_back(std::move(o));
    }
    ASSERT_EQ(m_storage->AddOrders(orders), WriteResult::Done);

    const std::string day = Sync("2024年3月9");
    EXPECT_EQ(Records(day, "<br>"), kMaxListedOrders);
    EXPECT_EQ(day.rfind(At("0时0分0秒") + "~", 0), 0u) << "the oldest first";
    const auto [status, open] = PostForm("/dtzx/Vorna.php", "test=a&ks=8101");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Records(open, "-||-"), kMaxListedOrders);
    const std::string month = Get("/dtzx/jxtj.php", {{"index", "张师傅"}, {"sj", "2024年3月"}});
    EXPECT_EQ(Records(month, "<br>"), kMaxListedOrders);
}

// Keys the service never reads are bounded like the ones it reads: no form can carry a value
// longer than its key allows, a name longer than any the protocol uses, or more keys than it has.
TEST_P(AbuseTest, EveryKeyOfAFormIsBoundedReadOrNot)
{
    struct Case
    {
        const char* what;
        std::string extra;
        int status;
    };
    const Case cases[] = {
        {"a short unread key", "&zz=" + std::string(300, 'a'), 200},
        {"an unread key of 3,000 bytes", "&zz=" + std::string(3000, 'a'), 400},
        {"a key read by other requests, beyond its length", "&e=" + std::string(200, '1'), 400},
        {"a key name of 40 letters", "&" + std::string(40, 'k') + "=1", 400},
        {"40 keys",
         [] {
             std::string keys;
             for (int i = 0; i < 40; ++i)
                 keys += "&k" + std::to_string(i) + "=1";
             return keys;
         }(),
         400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PostForm("/dtzx/Vorna.php", "test=a&ks=8101" + c.extra).first, c.status) << c.what;
        EXPECT_EQ(GetQuery("/dtzx/Vorna.php", "test=a&ks=8101" + c.extra).first, c.status) << c.what << ", query";
        EXPECT_EQ(GetQuery("/dtzx/yzkh.php", "index=op" + c.extra).first, c.status == 200 ? 200 : 400)
            << c.what << ", login";
    }
}

// Through the workstations' protocol a technician's account reads what the phone page shows it:
// its own orders of the day and its own repairs awaiting settlement, never its colleagues'.
TEST_P(AbuseTest, ATechniciansDeskRequestsSeeItsOwnOrdersAndRepairs)
{
    Store(At("8时0分0秒"), "8101", "李师傅", "D1");
    Store(At("8时1分0秒"), "8101", "王师傅", "D2");
    Store(At("8时2分0秒"), "8101");
    for (const auto& [number, technician] :
         std::vector<std::pair<std::string, std::string>>{{"D1", "李师傅"}, {"D2", "王师傅"}}) {
        Repair r;
        r.orderNumber = number;
        r.campus = "东院";
        r.unit = "维修中心";
        r.department = "东十病区";
        r.technician = technician;
        r.date = kDay;
        r.materials = {{"水龙头", "1"}};
        ASSERT_EQ(m_storage->AddRepair(r), WriteResult::Done);
    }
    AddAccount("wang", "wang-pw", kLevelTechnician, "东院", "维修中心", "王师傅");
    UseAccount("wang", "wang-pw");

    const auto day = SplitText(Sync("2024年3月9"), "<br>");
    ASSERT_EQ(day.size(), 1u);
    EXPECT_NE(day[0].find("王师傅"), std::string::npos) << day[0];
    const std::string open = PostForm("/dtzx/Vorna.php", "test=a&ks=8101").second;
    EXPECT_EQ(Records(open, "-||-"), 1u) << open;
    EXPECT_NE(open.find("王师傅"), std::string::npos) << open;
    for (const auto& form : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {{"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}},
             {{"test", "k"}, {"ks", "东十病区"}, {"yq", "东院"}, {"dw", "维修中心"}}}) {
        const std::string repair = Settle(form);
        EXPECT_EQ(repair.rfind("D2~", 0), 0u) << repair;
    }
    ASSERT_EQ(Settle({{"test", "s"}, {"id", "D2"}, {"dw", "维修中心"}}), "1");
    EXPECT_EQ(Settle({{"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}}), "") << "none of its own left";

    // The unit's operator still sees the whole day and the colleague's repair.
    ActAs("东院", "维修中心");
    EXPECT_EQ(Records(Sync("2024年3月9"), "<br>"), 3u);
    EXPECT_EQ(Settle({{"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}}).rfind("D1~", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, AbuseTest, AllBackends(), BackendName);

TEST(ListenAddress, AnIPv6AddressIsWrittenInBrackets)
{
    struct Case
    {
        const char* address;
        bool valid;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"[::]:8080", true, "::", 8080},
        {"[::1]:9000", true, "::1", 9000},
        {"[::1:8080", false, "", 0},
        {"::1]:8080", false, "", 0},
        {"[]:8080", false, "", 0},
        {"[::]:", false, "", 0},
        {"[::]:70000", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        EXPECT_EQ(SplitListenAddress(c.address, host, port), c.valid) << c.address;
        if (c.valid) {
            EXPECT_EQ(host, c.host) << c.address;
            EXPECT_EQ(port, c.port) << c.address;
        }
    }
}

// "[::]" listens on every address, IPv4 ones included.
TEST(ListenAddress, TheIPv6WildcardServesBothFamilies)
{
    TempFolder folder;
    auto storage = SqliteStorage::Open(folder.Path() / "lanjie.db");
    ASSERT_TRUE(storage);
    AddTestOperator(*storage);
    WebServer server(*storage);
    const int bound = server.Bind("::", 0);
    if (bound <= 0)
        GTEST_SKIP() << "no IPv6 on this machine: " << server.Error();
    ASSERT_TRUE(server.Start());
    for (const char* address : {"127.0.0.1", "::1"}) {
        httplib::Client client(address, bound);
        client.set_read_timeout(lanjie::test::kPatienceSeconds);
        auto res = client.Get("/dtzx/Vorna.php?test=a&ks=8101", {{"Authorization", BasicHeader("op", "pw")}});
        ASSERT_TRUE(res) << address;
        EXPECT_EQ(res->status, 200) << address;
    }
    server.Stop();
}

} // namespace
} // namespace lanjie::server::test
