// The consumables catalogue as the campuses of one unit share it: each campus prices its own
// materials, a name is one record whatever the width of its letters, and a catalogue an earlier
// version kept stays findable.

#include "ServerFixture.h"

#include <sqlite3.h>

namespace lanjie::server::test {
namespace {

class CatalogueTest : public ServerTest
{
protected:
    // The 耗材管理 window's submit, as an operator of the campus (its unit sent as GBK bytes).
    std::string Submit(const std::string& campus, const std::string& name, const std::string& price)
    {
        const AsOperatorOf as(*this, campus, "维修中心");
        return PostForm("/peijian/qiandanapi.php",
                        Utf8Form({{"test", "v"}, {"name", name}, {"oid", price}, {"rid", "10"}, {"sid", "100"},
                                  {"did", "x"}}) +
                            "&dw=" + PercentAll(Gbk("维修中心")))
            .second;
    }
    // The settlement window's price request.
    std::string PriceAt(const std::string& campus, const std::string& name)
    {
        const AsOperatorOf as(*this, campus, "维修中心");
        return Settle({{"test", "d"}, {"id", name}, {"dw", "维修中心"}});
    }
    // The catalogue request (keyword empty) or the name request.
    std::string ListAt(const std::string& campus, const std::string& keyword = {})
    {
        const AsOperatorOf as(*this, campus, "维修中心");
        if (keyword.empty())
            return Settle({{"test", "h"}, {"dw", "维修中心"}});
        return Settle({{"test", "c"}, {"name", keyword}, {"dw", "维修中心"}});
    }
    void Shared(const std::string& name, const std::string& price)
    {
        ASSERT_EQ(m_storage->SaveConsumable({name, "维修中心", price, "10", "100", "x", ""}), WriteResult::Done);
    }
};

TEST_P(CatalogueTest, ACampusChangesItsOwnPricesOnly)
{
    Shared("水龙头", "15");
    Shared("阀门", "8");
    // 西院's operator of the same unit prices 水龙头 for 西院.
    EXPECT_EQ(Submit("西院", "水龙头", "999"), "1");

    EXPECT_EQ(PriceAt("东院", "水龙头"), "15~10");
    EXPECT_EQ(PriceAt("西院", "水龙头"), "999~10");
    EXPECT_EQ(PriceAt("西院", "阀门"), "8~10") << "what 西院 has not priced itself stays the unit's";
    // Each campus lists every material once, at its own price.
    EXPECT_EQ(ListAt("东院"), "水龙头~15~10~100~x<>阀门~8~10~100~x<>");
    EXPECT_EQ(ListAt("西院"), "水龙头~999~10~100~x<>阀门~8~10~100~x<>");
    EXPECT_EQ(ListAt("西院", "水"), "水龙头~999~10~100~x<>");

    // 东院 edits its own record next; 西院 keeps its price.
    EXPECT_EQ(Submit("东院", "水龙头", "16"), "1");
    EXPECT_EQ(PriceAt("东院", "水龙头"), "16~10");
    EXPECT_EQ(PriceAt("西院", "水龙头"), "999~10");
    EXPECT_EQ(m_storage->FindConsumable("东院", "维修中心", "水龙头")->campus, "东院");
}

TEST_P(CatalogueTest, ANameIsOneRecordWhateverTheWidthOfItsLetters)
{
    // Typed in full-width letters first, then edited in the window, which shows and submits them
    // half-width.
    EXPECT_EQ(Submit("东院", "ＰＰＲ管", "12"), "1");
    EXPECT_EQ(Submit("东院", "PPR管", "14"), "1");
    EXPECT_EQ(ListAt("东院"), "PPR管~14~10~100~x<>");
    for (const char* asked : {"PPR管", "ＰＰＲ管", "ＰPＲ管"})
        EXPECT_EQ(PriceAt("东院", asked), "14~10") << asked;
    EXPECT_EQ(ListAt("东院", "ＰＰＲ"), "PPR管~14~10~100~x<>") << "a keyword in either width";
    EXPECT_EQ(ListAt("东院", "PPR"), "PPR管~14~10~100~x<>");
    // Other full-width text (Chinese punctuation outside the ASCII forms) is not folded.
    EXPECT_EQ(PriceAt("东院", "PPR管。"), "");
}

// A catalogue of the version before: one table keyed by unit and name as typed, a name kept in
// both widths after the window's edit.
TEST_P(CatalogueTest, AnEarlierCatalogueStaysFindable)
{
    m_server->Stop();
    m_server.reset();
    m_storage.reset();
    const char* oldTable = "CREATE TABLE consumables(unit TEXT NOT NULL, name TEXT NOT NULL, price TEXT NOT NULL, "
                           "labour TEXT NOT NULL, stock TEXT NOT NULL, initials TEXT NOT NULL, "
                           "PRIMARY KEY(unit, name));"
                           "INSERT INTO consumables VALUES('维修中心', 'ＰＰＲ管', '12', '6', '10', 'PPRg'),"
                           "('维修中心', 'PPR管', '14', '6', '10', 'PPRg'), ('维修中心', '水龙头', '15', '10', "
                           "'100', 'slt'), ('电工班', '灯管', '20', '8', '80', 'dg');";
    if (GetParam() == Backend::Postgres) {
        PGconn* conn = PQconnectdb(m_db->Conninfo().c_str());
        PGresult* r = PQexec(conn, (std::string("DROP TABLE consumable_items;") + oldTable +
                                    "DELETE FROM schema_version WHERE version > 5;")
                                       .c_str());
        ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
        PQclear(r);
        PQfinish(conn);
    } else {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((m_folder.Path() / "service.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, (std::string("DROP TABLE consumable_items;") + oldTable).c_str(), nullptr, nullptr,
                               nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::string error;
    m_storage = m_db->Open(4, &error);
    ASSERT_TRUE(m_storage) << error;

    for (const char* campus : {"东院", "西院"}) {
        const auto items = m_storage->Consumables(campus, "维修中心");
        ASSERT_EQ(items.size(), 2u) << campus;
        EXPECT_EQ(items[0].name, "PPR管") << "the half-width record, the later edit";
        EXPECT_EQ(items[0].price, "14");
        EXPECT_EQ(items[1].name, "水龙头");
        EXPECT_EQ(m_storage->FindConsumable(campus, "维修中心", "ＰＰＲ管")->price, "14");
    }
    EXPECT_EQ(m_storage->FindConsumable("东院", "电工班", "灯管")->price, "20");
    // And the first edit of a campus is its own record.
    ASSERT_EQ(m_storage->SaveConsumable({"水龙头", "维修中心", "30", "10", "100", "slt", "西院"}), WriteResult::Done);
    EXPECT_EQ(m_storage->FindConsumable("东院", "维修中心", "水龙头")->price, "15");
    EXPECT_EQ(m_storage->FindConsumable("西院", "维修中心", "水龙头")->price, "30");
}

INSTANTIATE_TEST_SUITE_P(Backends, CatalogueTest, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
