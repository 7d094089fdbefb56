/*
 * Drives the command-line tool through RunCommand once per storage backend, then opens the
 * database the command wrote and checks its effects through the Storage interface. The fixture's
 * Run appends the backend's --db option to every argument list, feeds the given text as standard
 * input and clears the captured output and error first, so each call's messages stand alone. The
 * tests cover account creation and its refusals, repairs and consumables added singly or imported
 * from JSON, the demo seed and usage errors. The last test opens a SQLite file whose users table
 * has no technician column.
 */
#include "Commands.h"
#include "Password.h"
#include "ServerFixture.h"
#include "SqliteStorage.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>

namespace lanjie::server::test {
namespace {

// Nothing is served here: each test gets a fresh folder and the backend's database, and reads
// results back through a newly opened storage.
class CommandsTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override { m_db = std::make_unique<TestDatabase>(GetParam(), m_folder.Path()); }
    // args is taken by value so --db can be appended without touching the caller's list; the input
    // stream lives only for this call, so a command reading standard input sees exactly input, and
    // an empty string gives it end of input at once.
    int Run(std::vector<std::string> args, const std::string& input = "")
    {
        args.push_back("--db");
        args.push_back(Db());
        std::istringstream in(input);
        // Both streams are emptied before each run, so after a refused command m_err holds only
        // that command's message, which the refusal loop below depends on.
        m_out.str("");
        m_err.str("");
        return RunCommand(args, in, m_out, m_err);
    }
    std::string Db() const { return m_db->DbOption(); }
    // Each call opens a new storage on the same database, so reads see what the earlier commands
    // wrote.
    std::unique_ptr<Storage> Open() const { return m_db->Open(1); }

    TempFolder m_folder;
    std::unique_ptr<TestDatabase> m_db;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_P(CommandsTest, UserAddReadsThePasswordFromStandardInputOnly)
{
    // The password is one line of standard input with its newline; the stored hash must verify it
    // and must not contain it as plain text.
    EXPECT_EQ(Run({"user", "add", "zhang", "--name", "张三", "--level", "2", "--campus", "东院", "--unit", "维修中心"},
                  "s3cret\n"),
              0)
        << m_err.str();
    auto user = Open()->FindUser("zhang");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name, "张三");
    EXPECT_EQ(user->level, 2);
    EXPECT_TRUE(VerifyPassword("s3cret", user->passwordHash));
    EXPECT_EQ(user->passwordHash.find("s3cret"), std::string::npos);

    // Refusals: a password on the command line, none on the input, one the login reply could not
    // carry, a malformed level, a separator in a name.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"user", "add", "li", "--name", "李四", "--campus", "东院", "--unit", "维修中心", "--password", "x"}, "x\n"},
        {{"user", "add", "li", "--name", "李四", "--campus", "东院", "--unit", "维修中心"}, ""},
        {{"user", "add", "li", "--name", "李四", "--campus", "东院", "--unit", "维修中心"}, "a~b\n"},
        {{"user", "add", "li", "--name", "李四", "--level", "x", "--campus", "东院", "--unit", "维修中心"}, "x\n"},
        {{"user", "add", "li", "--name", "李~四", "--campus", "东院", "--unit", "维修中心"}, "x\n"},
        {{"user", "add", "li", "--name", "李四", "--campus", "东院"}, "x\n"},
        // A stored 0 would read as full rights on the workstation; a technician needs the name
        // orders are dispatched to, and only a technician takes one.
        {{"user", "add", "li", "--name", "李四", "--level", "0", "--campus", "东院", "--unit", "维修中心"}, "x\n"},
        {{"user", "add", "li", "--name", "李四", "--level", "3", "--campus", "东院", "--unit", "维修中心"}, "x\n"},
        {{"user", "add", "li", "--name", "李四", "--level", "2", "--technician", "李师傅", "--campus", "东院", "--unit",
          "维修中心"},
         "x\n"},
        {{"user", "add", "li", "--name", "李四", "--level", "3", "--technician", "李~师傅", "--campus", "东院",
          "--unit", "维修中心"},
         "x\n"},
    };
    // Every case uses the account li, so the check after the loop shows that no refused command
    // stored anything; args.back() names the case when one fails.
    for (const auto& [args, input] : refused) {
        EXPECT_NE(Run(args, input), 0) << args.back();
        EXPECT_FALSE(m_err.str().empty());
    }
    EXPECT_FALSE(Open()->FindUser("li"));
}

TEST_P(CommandsTest, ATechniciansAccountKeepsTheNameItsOrdersAreDispatchedTo)
{
    // Level 3 together with --technician is accepted, and the stored level then equals
    // kLevelTechnician.
    EXPECT_EQ(Run({"user", "add", "wang", "--name", "王五", "--level", "3", "--technician", "王师傅", "--campus",
                   "东院", "--unit", "维修中心"},
                  "s3cret\n"),
              0)
        << m_err.str();
    auto user = Open()->FindUser("wang");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->level, kLevelTechnician);
    EXPECT_EQ(user->technician, "王师傅");
    // Stored again as an operator: the link to the orders goes.
    EXPECT_EQ(Run({"user", "add", "wang", "--name", "王五", "--campus", "东院", "--unit", "维修中心"}, "s3cret\n"), 0);
    // Adding an existing account again succeeds and replaces it; given without --level or
    // --technician, the technician name is stored empty.
    EXPECT_EQ(Open()->FindUser("wang")->technician, "");
}

TEST_P(CommandsTest, RepairsAndConsumablesFromTheCommandLine)
{
    // Each material is given as name*quantity and --material may repeat; the signature text is
    // stored as given.
    EXPECT_EQ(Run({"repair",       "add",        "--order",  "D1",           "--campus",
                   "东院",         "--unit",     "维修中心", "--department", "东十病区",
                   "--technician", "张师傅",     "--date",   "2024年3月9日", "--material",
                   "水龙头*2",     "--material", "阀门*1",   "--signature",  "G0 X1 Y2<>G1 X3 Y4"}),
              0)
        << m_err.str();
    // The same form with a material lacking its *quantity part is refused.
    EXPECT_NE(Run({"repair", "add", "--order", "D2", "--campus", "东院", "--unit", "维修中心", "--technician", "张",
                   "--date", "d", "--material", "水龙头"}),
              0)
        << "a material without quantity";
    EXPECT_EQ(Run({"consumable", "add", "水龙头", "--unit", "维修中心", "--price", "15", "--labour", "10", "--stock",
                   "100", "--initials", "slt"}),
              0)
        << m_err.str();
    // A price that is not a number is refused, so 阀门 never enters the catalogue.
    EXPECT_NE(Run({"consumable", "add", "阀门", "--unit", "维修中心", "--price", "abc", "--labour", "1", "--stock", "1",
                   "--initials", "fm"}),
              0);
    // A campus's own price; the shared one stays what the other campuses see.
    EXPECT_EQ(Run({"consumable", "add", "水龙头", "--unit", "维修中心", "--price", "18", "--labour", "10", "--stock",
                   "100", "--initials", "slt", "--campus", "西院"}),
              0);
    auto storage = Open();
    // With --campus 西院 only 西院's lookup sees the new price; 东院 still reads the unit's shared
    // record.
    EXPECT_EQ(storage->FindConsumable("西院", "维修中心", "水龙头")->price, "18");
    EXPECT_NE(storage->FindConsumable("东院", "维修中心", "水龙头")->price, "18");
    // std::nullopt asks for the next repair of the campus and unit with no department filter;
    // after D1 is settled none is left.
    auto repair = storage->NextRepairForSettlement("东院", "维修中心", std::nullopt);
    ASSERT_TRUE(repair);
    EXPECT_EQ(repair->orderNumber, "D1");
    ASSERT_EQ(repair->materials.size(), 2u);
    EXPECT_EQ(repair->materials[1].name, "阀门");
    EXPECT_EQ(repair->signature, "G0 X1 Y2<>G1 X3 Y4");
    EXPECT_EQ(storage->SettleRepair("维修中心", "D1", {}), WriteResult::Done);
    EXPECT_FALSE(storage->NextRepairForSettlement("东院", "维修中心", std::nullopt));
    // Settling leaves the catalogue alone: 水龙头 is still there, and 阀门 was used in D1 but its add
    // with price abc stored nothing.
    EXPECT_TRUE(storage->FindConsumable("东院", "维修中心", "水龙头"));
    EXPECT_FALSE(storage->FindConsumable("东院", "维修中心", "阀门"));
}

TEST_P(CommandsTest, RepairImportIsAllOrNothing)
{
    const auto file = m_folder.Path() / "repairs.json";
    auto write = [&](const std::string& json) { std::ofstream(file, std::ios::binary) << json; };
    write(R"([{"order": "D1", "campus": "东院", "unit": "维修中心", "technician": "张师傅", "date": "2024年3月9日",
               "materials": ["水龙头*2"]},
              {"order": "D2", "campus": "东院", "unit": "维修中心", "technician": "张师傅", "date": "2024年3月9日",
               "materials": [{"name": "阀门"}]}])");
    // The first entry is valid, yet nothing is stored because the second lacks a quantity: either
    // every entry is written or none.
    EXPECT_NE(Run({"repair", "import", file.string()}), 0) << "the second has no quantity";
    EXPECT_FALSE(Open()->NextRepairForSettlement("东院", "维修中心", std::nullopt));
    write("{not json");
    EXPECT_NE(Run({"repair", "import", file.string()}), 0);

    // A material may be a name*quantity string or an object with a numeric quantity, which reads
    // back as the text 1.
    write(R"([{"order": "D1", "campus": "东院", "unit": "维修中心", "technician": "张师傅", "date": "2024年3月9日",
               "materials": ["水龙头*2"], "signature": "G0 X1 Y1"},
              {"order": "D2", "campus": "东院", "unit": "维修中心", "department": "心内科", "technician": "李师傅",
               "date": "2024年3月10日", "materials": [{"name": "阀门", "quantity": 1}]}])");
    EXPECT_EQ(Run({"repair", "import", file.string()}), 0) << m_err.str();
    auto storage = Open();
    // D1 comes first, and D2 is offered only once D1 is settled.
    EXPECT_EQ(storage->NextRepairForSettlement("东院", "维修中心", std::nullopt)->orderNumber, "D1");
    ASSERT_EQ(storage->SettleRepair("维修中心", "D1", {}), WriteResult::Done);
    auto second = storage->NextRepairForSettlement("东院", "维修中心", std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->materials.at(0).quantity, "1");
}

TEST_P(CommandsTest, SeedDemoFillsEveryWindow)
{
    // Without a password on standard input the demo is refused.
    EXPECT_NE(Run({"seed-demo"}, ""), 0) << "no password, no demo";
    ASSERT_EQ(Run({"seed-demo"}, "demo\n"), 0) << m_err.str();
    auto storage = Open();
    auto user = storage->FindUser("demo");
    ASSERT_TRUE(user);
    EXPECT_TRUE(VerifyPassword("demo", user->passwordHash));
    EXPECT_EQ(user->campus, "东院");
    EXPECT_EQ(user->unit, "维修中心");
    EXPECT_GE(storage->OrderCount(), 9);
    EXPECT_GE(storage->Consumables("东院", "维修中心").size(), 5u);
    // Two repairs: the first with several materials and a signature, then one the department
    // box finds by its department.
    auto first = storage->NextRepairForSettlement("东院", "维修中心", std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_GE(first->materials.size(), 2u);
    EXPECT_FALSE(first->signature.empty());
    auto byDepartment = storage->NextRepairForSettlement("东院", "维修中心", std::string("心内科"));
    ASSERT_TRUE(byDepartment);
    EXPECT_NE(byDepartment->orderNumber, first->orderNumber);
    // Every material of both repairs must be found in 东院's catalogue, so each has a price.
    for (const auto* repair : {&*first, &*byDepartment}) {
        for (const auto& m : repair->materials)
            EXPECT_TRUE(storage->FindConsumable("东院", "维修中心", m.name)) << m.name << " has a price";
    }
    // Once the first is settled, the department-filtered repair is also the next one without a
    // filter.
    ASSERT_EQ(storage->SettleRepair("维修中心", first->orderNumber, {}), WriteResult::Done);
    EXPECT_EQ(storage->NextRepairForSettlement("东院", "维修中心", std::nullopt)->orderNumber,
              byDepartment->orderNumber);
    // The other campus has one waiting too, priced by the unit's shared catalogue.
    auto west = storage->NextRepairForSettlement("西院", "维修中心", std::nullopt);
    ASSERT_TRUE(west);
    for (const auto& m : west->materials)
        EXPECT_TRUE(storage->FindConsumable("西院", "维修中心", m.name)) << m.name << " has a price";
}

TEST_P(CommandsTest, UnknownCommandsPrintTheUsage)
{
    // An unknown command and an unparsable --listen value both exit with 2; the usage text is
    // checked only for the first.
    EXPECT_EQ(Run({"frobnicate"}), 2);
    EXPECT_NE(m_err.str().find("usage:"), std::string::npos);
    EXPECT_EQ(Run({"serve", "--listen", "nonsense"}), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, CommandsTest, AllBackends(), BackendName);

// Builds an old users table without a technician column directly through sqlite3, then opens the
// file with SqliteStorage::Open: the existing row reads back with an empty technician, and a new
// technician account keeps its name.
TEST(SqliteAccounts, AFileOfAnEarlierServerKeepsItsAccountsAndTakesTechnicians)
{
    TempFolder folder;
    const std::string file = (folder.Path() / "earlier.db").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE users(account TEXT PRIMARY KEY, name TEXT NOT NULL, password_hash TEXT "
                               "NOT NULL, level INTEGER NOT NULL, campus TEXT NOT NULL, unit TEXT NOT NULL);"
                               "INSERT INTO users VALUES('zhang', '张三', 'h', 2, '东院', '维修中心');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    std::string error;
    auto storage = SqliteStorage::Open(file, &error);
    ASSERT_TRUE(storage) << error;
    auto zhang = storage->FindUser("zhang");
    ASSERT_TRUE(zhang);
    EXPECT_EQ(zhang->name, "张三");
    EXPECT_EQ(zhang->technician, "");
    // The fields follow the table's column order, with the technician name last.
    ASSERT_EQ(storage->AddUser({"wang", "王五", "h", kLevelTechnician, "东院", "维修中心", "王师傅"}),
              WriteResult::Done);
    EXPECT_EQ(storage->FindUser("wang")->technician, "王师傅");
}

} // namespace
} // namespace lanjie::server::test
