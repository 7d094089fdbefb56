// What only the PostgreSQL storage has: the schema's version, servers starting together, the
// connection pool, and connections the database cuts.

#include "Commands.h"
#include "Password.h"
#include "ServerFixture.h"
#include "common/WardOrder.h"

#include <libpq-fe.h>

#include <map>
#include <sstream>
#include <thread>

namespace lanjie::server::test {
namespace {

// The first column of the first row of one query on the test database; "" on failure.
std::string QueryOne(const PgTestDatabase& db, const std::string& sql)
{
    PGconn* conn = PQconnectdb(db.Conninfo().c_str());
    std::string value;
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
        value = PQgetvalue(r, 0, 0);
    else if (PQresultStatus(r) == PGRES_COMMAND_OK)
        value = "ok";
    PQclear(r);
    PQfinish(conn);
    return value;
}

Order SomeOrder(int i)
{
    return lanjie::test::WardOrder("2024年3月9日8时" + std::to_string(i % 60) + "分" + std::to_string(i / 60) + "秒",
                                   "漏水" + std::to_string(i));
}

TEST(PgStorage, SchemaIsVersionedAndANewerOneIsRefused)
{
    PgTestDatabase db;
    std::string error;
    ASSERT_TRUE(PgStorage::Open(db.Conninfo(), 1, &error)) << error;
    EXPECT_EQ(QueryOne(db, "SELECT max(version) FROM schema_version"), std::to_string(PgStorage::kSchemaVersion));
    // A second start finds the schema in place and changes nothing.
    ASSERT_TRUE(PgStorage::Open(db.Conninfo(), 1, &error)) << error;
    EXPECT_EQ(QueryOne(db, "SELECT count(*) FROM schema_version"), std::to_string(PgStorage::kSchemaVersion));

    // A database a later server has migrated is not touched by this one.
    ASSERT_EQ(QueryOne(db, "INSERT INTO schema_version VALUES(99)"), "ok");
    EXPECT_FALSE(PgStorage::Open(db.Conninfo(), 1, &error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST(PgStorage, ADatabaseOfTheFirstVersionIsBroughtUpToDateWithItsOrders)
{
    PgTestDatabase db;
    std::string error;
    {
        auto storage = PgStorage::Open(db.Conninfo(), 1, &error);
        ASSERT_TRUE(storage) << error;
        ASSERT_EQ(storage->AddOrder(SomeOrder(1)), WriteResult::Done);
        Order other = SomeOrder(1);
        other.phone = "8102";
        ASSERT_EQ(storage->AddOrder(other), WriteResult::Done);
    }
    // Back to what a server of the first version left: its schema, its orders.
    ASSERT_EQ(QueryOne(db, "DROP FUNCTION lanjie_dispatch_in_campus; DROP FUNCTION lanjie_dispatch_matching; "
                           "DROP FUNCTION lanjie_fits; DROP TABLE applied_writes; DROP TABLE order_numbers; "
                           "ALTER TABLE repairs DROP COLUMN reserved_by, DROP COLUMN reserved_until; "
                           "ALTER TABLE users DROP COLUMN technician; DROP TABLE consumable_items; "
                           "CREATE TABLE consumables(unit TEXT COLLATE \"C\" NOT NULL, name TEXT COLLATE \"C\" NOT NULL, "
                           "price TEXT NOT NULL, labour TEXT NOT NULL, stock TEXT NOT NULL, initials TEXT COLLATE "
                           "\"C\" NOT NULL, PRIMARY KEY(unit, name)); "
                           "DELETE FROM schema_version WHERE version > 1"),
              "ok");
    auto storage = PgStorage::Open(db.Conninfo(), 1, &error);
    ASSERT_TRUE(storage) << error;
    EXPECT_EQ(QueryOne(db, "SELECT max(version) FROM schema_version"), std::to_string(PgStorage::kSchemaVersion));
    OrderMatch second;
    second.phone = "8102";
    EXPECT_EQ(storage->Dispatch("维修中心", SomeOrder(1).callTime, "张师傅", "2024年3月9日9时0分0秒", "D1", second),
              WriteResult::Done);
    EXPECT_EQ(QueryOne(db, "SELECT phone FROM orders WHERE technician IS NOT NULL"), "8102");
    // The first version's dispatch function is still there for a server of that version.
    EXPECT_EQ(QueryOne(db, "SELECT count(*) FROM pg_proc WHERE proname = 'lanjie_dispatch'"), "1");
}

TEST(PgStorage, ServersStartingTogetherOnAnEmptyDatabaseAllComeUp)
{
    PgTestDatabase db;
    constexpr int kServers = 6;
    std::vector<std::unique_ptr<PgStorage>> opened(kServers);
    std::vector<std::string> errors(kServers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kServers; ++i)
        threads.emplace_back([&, i] { opened[i] = PgStorage::Open(db.Conninfo(), 2, &errors[i]); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kServers; ++i)
        EXPECT_TRUE(opened[i]) << errors[i];
    EXPECT_EQ(QueryOne(db, "SELECT count(*) FROM schema_version"), std::to_string(PgStorage::kSchemaVersion));
}

TEST(PgStorage, ThePoolNeverOpensMoreConnectionsThanItsSize)
{
    PgTestDatabase db;
    auto storage = PgStorage::Open(db.Conninfo(), 3);
    ASSERT_TRUE(storage);
    std::atomic<int> failures{0};
    std::atomic<std::size_t> most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                if (storage->AddOrder(SomeOrder(t * 20 + i)) != WriteResult::Done)
                    ++failures;
                storage->OrdersMatching("东院", "维修中心", "2024年3月9日%", [&](const Order&) {
                    std::size_t open = storage->OpenConnections();
                    std::size_t seen = most.load();
                    while (open > seen && !most.compare_exchange_weak(seen, open)) {
                    }
                });
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(storage->OrderCount(), 200);
    EXPECT_LE(most.load(), 3u);
    EXPECT_EQ(QueryOne(db, "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                           "pg_backend_pid()"),
              std::to_string(storage->OpenConnections()));
}

// An administrator restarts PostgreSQL or a firewall cuts idle links: the next request gets a fresh
// connection instead of an error, and nothing written before is lost.
TEST(PgStorage, ConnectionsTheDatabaseCutAreReplaced)
{
    PgTestDatabase db;
    auto storage = PgStorage::Open(db.Conninfo(), 4);
    ASSERT_TRUE(storage);
    ASSERT_EQ(storage->AddOrder(SomeOrder(1)), WriteResult::Done);
    ASSERT_EQ(QueryOne(db, "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE datname = "
                           "current_database() AND pid <> pg_backend_pid()"),
              "1");
    EXPECT_EQ(storage->OrderCount(), 1);
    EXPECT_EQ(storage->AddOrder(SomeOrder(2)), WriteResult::Done);
    ASSERT_EQ(QueryOne(db, "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE datname = "
                           "current_database() AND pid <> pg_backend_pid()"),
              "1");
    EXPECT_EQ(storage->AddOrder(SomeOrder(3)), WriteResult::Done);
    EXPECT_EQ(storage->OrderCount(), 3);
}

TEST(PgStorage, CommandLineTakesAConnectionStringOrAUriButNotTwoDatabases)
{
    TempFolder folder;
    PgTestDatabase db;
    auto run = [](std::vector<std::string> args, const std::string& input, std::string* err = nullptr) {
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream errors;
        const int rc = RunCommand(args, in, out, errors);
        if (err)
            *err = errors.str();
        return rc;
    };
    std::string err;
    EXPECT_EQ(
        run({"user", "add", "zhang", "--name", "张三", "--campus", "东院", "--unit", "维修中心", "--pg", db.Conninfo()},
            "pw\n", &err),
        0)
        << err;
    EXPECT_EQ(run({"consumable", "add", "灯管", "--unit", "维修中心", "--price", "20", "--labour", "8", "--stock", "80",
                   "--initials", "dg", "--db", db.Uri()},
                  "", &err),
              0)
        << err;
    auto storage = PgStorage::Open(db.Conninfo(), 1);
    ASSERT_TRUE(storage);
    auto user = storage->FindUser("zhang");
    ASSERT_TRUE(user);
    EXPECT_TRUE(VerifyPassword("pw", user->passwordHash));
    EXPECT_TRUE(storage->FindConsumable("东院", "维修中心", "灯管"));

    const std::string file = (folder.Path() / "other.db").string();
    EXPECT_NE(run({"user", "add", "li", "--name", "李四", "--campus", "东院", "--unit", "维修中心", "--pg",
                   db.Conninfo(), "--db", file},
                  "pw\n", &err),
              0);
    EXPECT_NE(err.find("--db and --pg"), std::string::npos) << err;
    EXPECT_FALSE(storage->FindUser("li"));
    EXPECT_FALSE(std::filesystem::exists(file));

    // A database that cannot be reached is reported without the connection text's password.
    const std::string unreachable = "postgresql://lanjie:secret-word@127.0.0.1:1/none";
    EXPECT_EQ(run({"serve", "--db", unreachable, "--listen", "127.0.0.1:65000"}, "", &err), 1);
    EXPECT_NE(err.find("cannot open the PostgreSQL database"), std::string::npos) << err;
    EXPECT_EQ(err.find("secret-word"), std::string::npos) << err;
}

class Storages : public ::testing::TestWithParam<Backend>
{
};

// Many orders at once (demo data, imports) keep every character and their order, and one bad
// order stores none of them.
TEST_P(Storages, ManyOrdersAtOnceKeepEveryCharacterOrAreAllRefused)
{
    TempFolder folder;
    TestDatabase db(GetParam(), folder.Path());
    auto storage = db.Open(2);
    ASSERT_TRUE(storage);
    const std::vector<std::string> awkward = {"引号\"在内", "反斜杠\\在内", "{花括号,逗号}", "NULL", "", " 空格 "};
    std::vector<Order> orders;
    for (int i = 0; i < 4500; ++i) {
        Order o = SomeOrder(i);
        o.callTime = "2024年3月9日" + std::to_string(i / 3600) + "时" + std::to_string(i / 60 % 60) + "分" +
                     std::to_string(i % 60) + "秒";
        o.content = awkward[static_cast<std::size_t>(i) % awkward.size()] + std::to_string(i);
        if (i % 2) {
            o.technician = awkward[static_cast<std::size_t>(i + 1) % awkward.size()];
            o.dispatchTime = o.callTime;
            o.orderNumber = "D" + std::to_string(i);
        }
        orders.push_back(o);
    }
    std::vector<Order> withABadOne = orders;
    withABadOne[3000].callTime = "昨天";
    EXPECT_EQ(storage->AddOrders(withABadOne), WriteResult::Failed);
    EXPECT_EQ(storage->OrderCount(), 0);

    ASSERT_EQ(storage->AddOrders(orders), WriteResult::Done);
    std::vector<Order> back;
    storage->OrdersMatching("东院", "维修中心", "2024年3月9日%", [&](const Order& o) { back.push_back(o); });
    ASSERT_EQ(back.size(), orders.size());
    for (std::size_t i = 0; i < orders.size(); ++i) {
        EXPECT_EQ(back[i].callTime, orders[i].callTime);
        EXPECT_EQ(back[i].content, orders[i].content);
        EXPECT_EQ(back[i].technician, orders[i].technician);
        EXPECT_EQ(back[i].orderNumber, orders[i].orderNumber);
        EXPECT_FALSE(back[i].completionTime);
    }
}

// Two workstations dispatch two orders of the same call time at the same moment: each dispatch
// takes an order the other left, so both orders end up dispatched, under both numbers.
TEST_P(Storages, SimultaneousDispatchesOfOneCallTimeTakeDifferentOrders)
{
    TempFolder folder;
    TestDatabase db(GetParam(), folder.Path());
    auto storage = db.Open(8);
    ASSERT_TRUE(storage);
    constexpr int kRounds = 30;
    constexpr int kAtOnce = 8;
    for (int round = 0; round < kRounds; ++round) {
        Order o = SomeOrder(round);
        ASSERT_EQ(storage->AddOrders(std::vector<Order>(kAtOnce, o)), WriteResult::Done);
        std::atomic<int> ready{0};
        std::vector<std::thread> dispatchers;
        for (int d = 0; d < kAtOnce; ++d) {
            dispatchers.emplace_back([&, d] {
                // All start together, so the dispatches overlap.
                ++ready;
                while (ready.load() < kAtOnce)
                    std::this_thread::yield();
                EXPECT_EQ(storage->Dispatch("维修中心", o.callTime, "师傅" + std::to_string(d),
                                            "2024年3月9日12时0分0秒",
                                            "D" + std::to_string(round) + "-" + std::to_string(d), {}),
                          WriteResult::Done);
            });
        }
        for (auto& t : dispatchers)
            t.join();
    }
    std::map<std::string, int> numbers;
    int undispatched = 0;
    storage->OrdersMatching("东院", "维修中心", "2024年3月9日%", [&](const Order& o) {
        if (o.orderNumber)
            ++numbers[*o.orderNumber];
        else
            ++undispatched;
    });
    EXPECT_EQ(undispatched, 0);
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kAtOnce * kRounds));
}

INSTANTIATE_TEST_SUITE_P(Backends, Storages, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
