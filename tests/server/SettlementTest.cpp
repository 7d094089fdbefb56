/*
 * Tests the settlement endpoint /peijian/qiandanapi.php on each storage backend. The test
 * parameter picks the operation: j hands out the next unsettled repair of a campus and unit, k the
 * next one of a department, s settles one, u gives a reservation back and r renews it. v submits a
 * consumable, d looks up its price and labour, h lists the catalogue and c searches it. Replies
 * are fields joined by ~ with entries ended by <>, or 1 and 0.
 */
#include "ServerFixture.h"
#include "Service.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace lanjie::server::test {
namespace {

class SettlementTest : public ServerTest
{
protected:
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Stores a repair of unit 维修中心 with a fixed technician, date, two materials and a signature,
    // so replies can be matched whole. Only the number, department and campus vary. A rejected
    // write marks the test failed.
    void AddRepair(const std::string& number, const std::string& department, const std::string& campus = "东院")
    {
        Repair r;
        r.orderNumber = number;
        r.campus = campus;
        r.unit = "维修中心";
        r.department = department;
        r.technician = "张师傅";
        r.date = "2024年3月9日";
        r.materials = {{"水龙头", "2"}, {"阀门", "1"}};
        r.signature = "G0 X110 Y220<>G1 X220 Y220";
        ASSERT_EQ(m_storage->AddRepair(r), WriteResult::Done);
    }
};

TEST_P(SettlementTest, RepairsWaitInOrderUntilTheirSettlementIsSaved)
{
    AddRepair("D1", "东十病区");
    AddRepair("D2", "心内科");
    AddRepair("D3", "东十病区", "西院");
    AddRepair("D4", "东十病区");
    const std::vector<std::pair<std::string, std::string>> eastCampus = {
        {"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}};
    auto settle = [this](const std::string& number, const std::string& unit = "维修中心") {
        return Settle({{"test", "s"}, {"id", number}, {"dw", unit}});
    };

    // The fields of a j reply, in order: order number, materials as name*count joined by <>,
    // signature, technician, department, date.
    EXPECT_EQ(Settle(eastCampus), "D1~水龙头*2<>阀门*1~G0 X110 Y220<>G1 X220 Y220~张师傅~东十病区~2024年3月9日");
    EXPECT_EQ(Settle(eastCampus).substr(0, 3), "D1~") << "reading settles nothing";
    EXPECT_EQ(settle("D1", "电工班"), "0") << "another unit's order";
    EXPECT_EQ(settle("D9"), "0") << "no such order";
    EXPECT_EQ(settle("D1"), "1");
    EXPECT_EQ(settle("D1"), "0") << "settled once";
    // By department: the next one of that department, skipping others.
    const std::vector<std::pair<std::string, std::string>> east10 = {
        {"test", "k"}, {"ks", "东十病区"}, {"yq", "东院"}, {"dw", "维修中心"}};
    // D1 is settled, D2 belongs to 心内科 and D3 to 西院, so the department query reaches D4.
    EXPECT_EQ(Settle(east10).substr(0, 3), "D4~");
    // Without a hold token the reservation follows the account, so the campus query returns D4
    // ahead of the older D2.
    EXPECT_EQ(Settle(eastCampus).substr(0, 3), "D4~") << "the asker's own reservation comes first";
    EXPECT_EQ(settle("D4"), "1");
    EXPECT_EQ(Settle(eastCampus).substr(0, 3), "D2~");
    EXPECT_EQ(settle("D2"), "1");
    EXPECT_EQ(Settle(eastCampus), "") << "none left: no ~";
    EXPECT_EQ(Settle(east10), "");
    ActAs("西院", "维修中心");
    EXPECT_EQ(Settle({{"test", "j"}, {"yq", "西院"}, {"dw", "维修中心"}}).substr(0, 3), "D3~");
    ActAs("东院", "维修中心");
    EXPECT_EQ(Settle({{"test", "s"}, {"dw", "维修中心"}}), "0") << "no order number";
}

TEST_P(SettlementTest, PriceLookupAndCatalogue)
{
    EXPECT_EQ(Settle({{"test", "v"},
                      {"name", "水龙头"},
                      {"oid", "15"},
                      {"rid", "10"},
                      {"sid", "100"},
                      {"did", "slt"},
                      {"dw", ""}}),
              "0")
        << "the unit is required";
    // The submit as the consumables window sends it: the unit last, as GBK bytes.
    auto submit = [this](const std::string& name, const std::string& price, const std::string& labour,
                         const std::string& stock, const std::string& initials) {
        // The UTF-8 fields come first and dw is appended separately as GBK bytes.
        return PostForm("/peijian/qiandanapi.php", Utf8Form({{"test", "v"},
                                                             {"name", name},
                                                             {"oid", price},
                                                             {"rid", labour},
                                                             {"sid", stock},
                                                             {"did", initials}}) +
                                                       "&dw=" + PercentAll(Gbk("维修中心")))
            .second;
    };
    EXPECT_EQ(submit("水龙头", "15", "10", "100", "slt"), "1");
    EXPECT_EQ(submit("水龙头软管", "7.5", "3", "40", "sltrg"), "1");
    EXPECT_EQ(submit("PPR管", "12.5", "6", "200", "PPRg"), "1");
    EXPECT_EQ(submit("阀门", "8", "5", "50", "fm"), "1");
    // Same name as the first submit: the price, labour and stock are replaced, so later lookups
    // see 16, 11 and 90.
    EXPECT_EQ(submit("水龙头", "16", "11", "90", "slt"), "1") << "a second submit updates";

    // d answers price~labour for an exact name only; the prefix 水龙 finds nothing.
    EXPECT_EQ(Settle({{"test", "d"}, {"id", "水龙头"}, {"dw", "维修中心"}}), "16~11");
    EXPECT_EQ(Settle({{"test", "d"}, {"id", "水龙"}, {"dw", "维修中心"}}), "") << "unknown: empty";

    // h lists every item of the unit as name~price~labour~stock~initials, with each entry followed
    // by <>, including the last.
    EXPECT_EQ(Settle({{"test", "h"}, {"dw", "维修中心"}}),
              "阀门~8~5~50~fm<>PPR管~12.5~6~200~PPRg<>水龙头~16~11~90~slt<>水龙头软管~7.5~3~40~sltrg<>");
    // By name or initials, the exact name first.
    EXPECT_EQ(Settle({{"test", "c"}, {"name", "水龙头"}, {"dw", "维修中心"}}),
              "水龙头~16~11~90~slt<>水龙头软管~7.5~3~40~sltrg<>");
    // Initials match regardless of case: SLT finds slt and sltrg.
    EXPECT_EQ(Settle({{"test", "c"}, {"name", "SLT"}, {"dw", "维修中心"}}),
              "水龙头~16~11~90~slt<>水龙头软管~7.5~3~40~sltrg<>");
    // A search term may match anywhere in a name: 管 finds PPR管 and 水龙头软管.
    EXPECT_EQ(Settle({{"test", "c"}, {"name", "管"}, {"dw", "维修中心"}}),
              "PPR管~12.5~6~200~PPRg<>水龙头软管~7.5~3~40~sltrg<>");
    // % is taken as a plain character, not as a pattern.
    EXPECT_EQ(Settle({{"test", "c"}, {"name", "%"}, {"dw", "维修中心"}}), "") << "no wildcards";
    // Catalogues are per unit.
    ActAs("东院", "电工班");
    EXPECT_EQ(Settle({{"test", "d"}, {"id", "水龙头"}, {"dw", "电工班"}}), "");
    EXPECT_EQ(Settle({{"test", "h"}, {"dw", "电工班"}}), "");
}

TEST_P(SettlementTest, InvalidSubmitsAndRequestsAnswerZero)
{
    // Every case carries a valid GBK dw, so each failure comes from the field that the case names.
    const std::string gbkUnit = "&dw=" + PercentAll(Gbk("维修中心"));
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const std::vector<Case> cases = {
        {"empty name", {{"test", "v"}, {"name", ""}, {"oid", "1"}, {"rid", "1"}, {"sid", "1"}, {"did", "a"}}},
        {"price not a number", {{"test", "v"}, {"name", "a"}, {"oid", "x"}, {"rid", "1"}, {"sid", "1"}, {"did", "a"}}},
        {"negative labour", {{"test", "v"}, {"name", "a"}, {"oid", "1"}, {"rid", "-1"}, {"sid", "1"}, {"did", "a"}}},
        {"stock with decimals",
         {{"test", "v"}, {"name", "a"}, {"oid", "1"}, {"rid", "1"}, {"sid", "1.5"}, {"did", "a"}}},
        {"separator in the name",
         {{"test", "v"}, {"name", "a~b"}, {"oid", "1"}, {"rid", "1"}, {"sid", "1"}, {"did", "a"}}},
        {"missing initials", {{"test", "v"}, {"name", "a"}, {"oid", "1"}, {"rid", "1"}, {"sid", "1"}}},
    };
    for (const Case& c : cases) {
        auto [status, body] = PostForm("/peijian/qiandanapi.php", Utf8Form(c.values) + gbkUnit);
        EXPECT_EQ(body, "0") << c.what;
        EXPECT_EQ(status, 400) << c.what;
    }
    // An empty catalogue shows that none of the rejected submits stored an item.
    EXPECT_EQ(Settle({{"test", "h"}, {"dw", "维修中心"}}), "") << "nothing was stored";

    // Values that are not UTF-8 where UTF-8 is expected, unknown tests, missing keys.
    EXPECT_EQ(PostForm("/peijian/qiandanapi.php", "test=h&dw=" + PercentAll(Gbk("维修中心"))).second, "0");
    EXPECT_EQ(Settle({{"test", "x"}, {"dw", "维修中心"}}), "0");
    // k without ks, and below d without id: a missing key answers 0 rather than an empty reply.
    EXPECT_EQ(Settle({{"test", "k"}, {"yq", "东院"}, {"dw", "维修中心"}}), "0");
    EXPECT_EQ(Settle({{"test", "d"}, {"dw", "维修中心"}}), "0");
    EXPECT_EQ(PostForm("/peijian/qiandanapi.php", "").second, "0");
}

// Two askers (two workstations, or two programs of one account with their own tokens) get two
// different repairs; a repair given back or whose reservation lapsed goes to the next asker; a
// repair is settled once.
TEST_P(SettlementTest, AHandedOutRepairIsReservedForItsAsker)
{
    AddRepair("D1", "东十病区");
    AddRepair("D2", "心内科");
    AddRepair("D3", "心内科");
    const Pairs campus = {{"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}};
    // Copies the pairs and adds a hold token, which tells apart askers that share one account.
    auto as = [](Pairs values, const std::string& token) {
        values.emplace_back("hold", token);
        return values;
    };
    // desk-one reserves D1, so desk-two gets D2, and desk-one asking again still gets D1.
    EXPECT_EQ(Settle(as(campus, "desk-one-token-1")).substr(0, 3), "D1~");
    EXPECT_EQ(Settle(as(campus, "desk-two-token-2")).substr(0, 3), "D2~") << "D1 is the first desk's";
    EXPECT_EQ(Settle(as(campus, "desk-one-token-1")).substr(0, 3), "D1~") << "read again: still its own";
    AddAccount("second", "pw", kLevelFullRights, "东院", "维修中心");
    UseAccount("second", "pw");
    // The second account sends no token; D1 and D2 are reserved by the others, so it gets D3.
    EXPECT_EQ(Settle(campus).substr(0, 3), "D3~") << "another account, no token";
    ActAs("东院", "维修中心");

    // Given back (清除, a closed window): the next asker gets it.
    const Pairs release = {{"test", "u"}, {"id", "D1"}, {"dw", "维修中心"}, {"hold", "desk-one-token-1"}};
    EXPECT_EQ(Settle({{"test", "u"}, {"id", "D1"}, {"dw", "维修中心"}, {"hold", "someone-else-99"}}), "0")
        << "only the holder gives it back";
    EXPECT_EQ(Settle(release), "1");
    // The released D1 is the oldest free repair again, so a new token gets it.
    EXPECT_EQ(Settle(as(campus, "desk-three-token")).substr(0, 3), "D1~");
    // A renewal keeps it; a lapsed reservation does not keep it from the next asker.
    const Pairs renew = {{"test", "r"}, {"id", "D2"}, {"dw", "维修中心"}, {"hold", "desk-two-token-2"}};
    EXPECT_EQ(Settle(renew), "1");
    // A time one second beyond the hold duration from now, at which every reservation made above
    // has lapsed.
    const std::int64_t later = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() +
                               kRepairHoldSeconds + 1;
    // Storage is called directly with that future time in RepairHold. At that time D1, D2 and D3
    // all count as free, so the oldest, D1, comes back.
    auto lapsed = m_storage->NextRepairForSettlement("东院", "维修中心", std::nullopt,
                                                     RepairHold{"op-东院-维修中心/desk-four", later, later + 60});
    ASSERT_TRUE(lapsed);
    EXPECT_EQ(lapsed->orderNumber, "D1") << "the oldest whose reservation lapsed";

    // One settlement per repair.
    EXPECT_EQ(Settle({{"test", "s"}, {"id", "D2"}, {"dw", "维修中心"}}), "1");
    EXPECT_EQ(Settle({{"test", "s"}, {"id", "D2"}, {"dw", "维修中心"}}), "0");
    EXPECT_EQ(Settle(renew), "0") << "settled: held no more";
}

TEST_P(SettlementTest, AskersArrivingTogetherGetDifferentRepairs)
{
    // Six repairs and six askers with distinct tokens, all started at once, so the server hands
    // out reservations concurrently.
    constexpr int kAskers = 6;
    for (int i = 1; i <= kAskers; ++i)
        AddRepair("D" + std::to_string(i), "东十病区");
    std::mutex mutex;
    std::vector<std::string> got;
    std::vector<std::thread> askers;
    for (int i = 0; i < kAskers; ++i) {
        askers.emplace_back([&, i] {
            const std::string reply =
                Settle({{"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}, {"hold", "asker-token-" + std::to_string(i)}});
            std::lock_guard lock(mutex);
            // Keeps the order number, the text before the first ~. A reply without ~ is kept whole
            // and fails the comparison.
            got.push_back(reply.substr(0, reply.find('~')));
        });
    }
    for (auto& t : askers)
        t.join();
    // Sorted because the threads finish in any order. Equality with D1 to D6 means no repair went
    // to two askers and none was missed.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"D1", "D2", "D3", "D4", "D5", "D6"}));
}

// Runs every test once per backend from AllBackends, with test names from BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, SettlementTest, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
