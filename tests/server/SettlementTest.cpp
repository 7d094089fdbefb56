#include "ServerFixture.h"

namespace lanjie::server::test {
namespace {

class SettlementTest : public ServerTest
{
protected:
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

    EXPECT_EQ(Settle(eastCampus), "D1~水龙头*2<>阀门*1~G0 X110 Y220<>G1 X220 Y220~张师傅~东十病区~2024年3月9日");
    EXPECT_EQ(Settle(eastCampus).substr(0, 3), "D1~") << "reading settles nothing";
    EXPECT_EQ(settle("D1", "电工班"), "0") << "another unit's order";
    EXPECT_EQ(settle("D9"), "0") << "no such order";
    EXPECT_EQ(settle("D1"), "1");
    EXPECT_EQ(settle("D1"), "0") << "settled once";
    // By department: the next one of that department, skipping others.
    const std::vector<std::pair<std::string, std::string>> east10 = {
        {"test", "k"}, {"ks", "东十病区"}, {"yq", "东院"}, {"dw", "维修中心"}};
    EXPECT_EQ(Settle(east10).substr(0, 3), "D4~");
    EXPECT_EQ(Settle(eastCampus).substr(0, 3), "D2~");
    EXPECT_EQ(settle("D2"), "1");
    EXPECT_EQ(settle("D4"), "1");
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
    EXPECT_EQ(submit("水龙头", "16", "11", "90", "slt"), "1") << "a second submit updates";

    EXPECT_EQ(Settle({{"test", "d"}, {"id", "水龙头"}, {"dw", "维修中心"}}), "16~11");
    EXPECT_EQ(Settle({{"test", "d"}, {"id", "水龙"}, {"dw", "维修中心"}}), "") << "unknown: empty";

    EXPECT_EQ(Settle({{"test", "h"}, {"dw", "维修中心"}}),
              "阀门~8~5~50~fm<>PPR管~12.5~6~200~PPRg<>水龙头~16~11~90~slt<>水龙头软管~7.5~3~40~sltrg<>");
    // By name or initials, the exact name first.
    EXPECT_EQ(Settle({{"test", "c"}, {"name", "水龙头"}, {"dw", "维修中心"}}),
              "水龙头~16~11~90~slt<>水龙头软管~7.5~3~40~sltrg<>");
    EXPECT_EQ(Settle({{"test", "c"}, {"name", "SLT"}, {"dw", "维修中心"}}),
              "水龙头~16~11~90~slt<>水龙头软管~7.5~3~40~sltrg<>");
    EXPECT_EQ(Settle({{"test", "c"}, {"name", "管"}, {"dw", "维修中心"}}),
              "PPR管~12.5~6~200~PPRg<>水龙头软管~7.5~3~40~sltrg<>");
    EXPECT_EQ(Settle({{"test", "c"}, {"name", "%"}, {"dw", "维修中心"}}), "") << "no wildcards";
    // Catalogues are per unit.
    ActAs("东院", "电工班");
    EXPECT_EQ(Settle({{"test", "d"}, {"id", "水龙头"}, {"dw", "电工班"}}), "");
    EXPECT_EQ(Settle({{"test", "h"}, {"dw", "电工班"}}), "");
}

TEST_P(SettlementTest, InvalidSubmitsAndRequestsAnswerZero)
{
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
    EXPECT_EQ(Settle({{"test", "h"}, {"dw", "维修中心"}}), "") << "nothing was stored";

    // Values that are not UTF-8 where UTF-8 is expected, unknown tests, missing keys.
    EXPECT_EQ(PostForm("/peijian/qiandanapi.php", "test=h&dw=" + PercentAll(Gbk("维修中心"))).second, "0");
    EXPECT_EQ(Settle({{"test", "x"}, {"dw", "维修中心"}}), "0");
    EXPECT_EQ(Settle({{"test", "k"}, {"yq", "东院"}, {"dw", "维修中心"}}), "0");
    EXPECT_EQ(Settle({{"test", "d"}, {"dw", "维修中心"}}), "0");
    EXPECT_EQ(PostForm("/peijian/qiandanapi.php", "").second, "0");
}

INSTANTIATE_TEST_SUITE_P(Backends, SettlementTest, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
