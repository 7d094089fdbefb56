// More than one lanjie-server process on one database, and a server that dies under load: every
// write a client saw acknowledged is stored exactly once.

#include "ServerFixture.h"
#include "ServerProcess.h"
#include "common/Patience.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace lanjie::server::test {
namespace {

constexpr const char* kDay = "2024年3月9日";

std::unique_ptr<httplib::Client> Client(int port)
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_connection_timeout(2);
    client->set_read_timeout(lanjie::test::kPatienceSeconds);
    client->set_basic_auth("op", "pw");
    return client;
}

// The operator of 东院 / 维修中心 the clients write as.
void AddOperator(Storage& storage)
{
    ASSERT_EQ(storage.AddUser({"op", "op", HashPassword("pw", 1000), kLevelFullRights, "东院", "维修中心", ""}),
              WriteResult::Done);
}

std::string CreateQuery(int second, const std::string& content)
{
    const std::string call = std::string(kDay) + std::to_string(8 + second / 3600) + "时" +
                             std::to_string(second / 60 % 60) + "分" + std::to_string(second % 60) + "秒";
    return "/dtzx/scjc.php?" + GbkForm({{"q", call},
                                        {"w", "东十病区"},
                                        {"e", "8101"},
                                        {"r", "床"},
                                        {"t", content},
                                        {"yq", "东院"},
                                        {"ks", "维修中心"}});
}

bool Acknowledged(const httplib::Result& r)
{
    return r && r->status == 200 && r->body == "1";
}

// How often each content occurs among the day's orders, read back through a fresh storage.
std::map<std::string, int> StoredContents(const TestDatabase& db)
{
    std::map<std::string, int> seen;
    auto storage = db.Open(1);
    if (!storage)
        return seen;
    storage->OrdersMatching("东院", "维修中心", std::string(kDay) + "%", [&](const Order& o) { ++seen[o.content]; });
    return seen;
}

// Two servers behind one PostgreSQL database, as on two campuses or behind a load balancer:
// eight clients create orders alternately through both, dispatch each through the server that
// did not take it, and settle the waiting repairs through both at once.
TEST(MultiServer, TwoServersOnOnePostgresDatabaseLoseAndDuplicateNothing)
{
    TempFolder folder;
    TestDatabase db(Backend::Postgres, folder.Path());
    {
        auto storage = db.Open(1);
        ASSERT_TRUE(storage);
        AddOperator(*storage);
        for (int i = 0; i < 40; ++i) {
            Repair r;
            r.orderNumber = "R" + std::to_string(i);
            r.campus = "东院";
            r.unit = "维修中心";
            r.technician = "张师傅";
            r.date = kDay;
            r.materials = {{"水龙头", "1"}};
            ASSERT_EQ(storage->AddRepair(r), WriteResult::Done);
        }
    }
    ServerProcess servers[2];
    for (auto& s : servers)
        ASSERT_TRUE(s.Start({"--pg", db.Conninfo(), "--threads", "6"}, FreePort()));

    constexpr int kClients = 8;
    constexpr int kOrdersEach = 30;
    std::atomic<int> failures{0};
    std::mutex lock;
    std::vector<std::string> settled;
    // Reads the next waiting repair and reports it settled, as a settlement window does after its
    // save; false when none is waiting. Two clients may read the same repair: one settles it.
    auto settleNext = [&](httplib::Client& client) {
        auto next =
            client.Post("/peijian/qiandanapi.php", Utf8Form({{"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}}),
                        "application/x-www-form-urlencoded");
        if (!next || next->status != 200) {
            ++failures;
            return false;
        }
        if (next->body.empty())
            return false;
        const std::string number = next->body.substr(0, next->body.find('~'));
        auto settle =
            client.Post("/peijian/qiandanapi.php", Utf8Form({{"test", "s"}, {"id", number}, {"dw", "维修中心"}}),
                        "application/x-www-form-urlencoded");
        if (settle && settle->body == "1") {
            std::lock_guard guard(lock);
            settled.push_back(number);
        } else if (!settle || (settle->body != "0")) {
            ++failures;
        }
        return true;
    };
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            std::unique_ptr<httplib::Client> via[2] = {Client(servers[0].Port()), Client(servers[1].Port())};
            for (int i = 0; i < kOrdersEach; ++i) {
                const int second = c * kOrdersEach + i;
                const int first = (c + i) % 2;
                if (!Acknowledged(via[first]->Get(CreateQuery(second, "c" + std::to_string(second)).c_str())))
                    ++failures;
                const std::string call = std::string(kDay) + std::to_string(8 + second / 3600) + "时" +
                                         std::to_string(second / 60 % 60) + "分" + std::to_string(second % 60) + "秒";
                const auto dispatch =
                    via[1 - first]->Get(("/dtzx/pgsj.php?" + GbkForm({{"a", "张师傅"},
                                                                      {"s", std::string(kDay) + "12时0分0秒"},
                                                                      {"d", call},
                                                                      {"f", "D" + std::to_string(second)},
                                                                      {"ks", "维修中心"}}))
                                            .c_str());
                if (!Acknowledged(dispatch))
                    ++failures;
                if (i % 6 == 0)
                    settleNext(*via[i % 4 == 0 ? 0 : 1]);
            }
            // Then settle what is left, from both servers at once.
            while (settleNext(*via[c % 2])) {
            }
        });
    }
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(failures.load(), 0);

    const auto seen = StoredContents(db);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kClients * kOrdersEach));
    for (const auto& [content, count] : seen)
        EXPECT_EQ(count, 1) << content;
    auto storage = db.Open(1);
    std::set<std::string> dispatched;
    storage->TechnicianOrders("张师傅", "2024年3月", [&](const Order& o) { dispatched.insert(*o.orderNumber); });
    EXPECT_EQ(dispatched.size(), static_cast<std::size_t>(kClients * kOrdersEach));

    // Every repair was settled, and reported settled to one caller only.
    const std::set<std::string> distinct(settled.begin(), settled.end());
    EXPECT_EQ(settled.size(), 40u);
    EXPECT_EQ(distinct.size(), settled.size());
    EXPECT_FALSE(storage->NextRepairForSettlement("东院", "维修中心", std::nullopt));
}

class Restart : public ::testing::TestWithParam<Backend>
{
};

// The server is killed (no chance to tidy up) while four clients write, and started again on the
// same address; the clients carry on. Each attempt carries its own content, so an attempt whose
// answer was lost may be stored or not, but an acknowledged one must be there exactly once.
TEST_P(Restart, AServerKilledMidLoadLosesNoAcknowledgedWrite)
{
    TempFolder folder;
    TestDatabase db(GetParam(), folder.Path());
    const int port = FreePort();
    const std::vector<std::string> args = {"--db", db.DbOption(), "--threads", "8"};
    {
        auto storage = db.Open(1);
        ASSERT_TRUE(storage);
        AddOperator(*storage);
    }
    ServerProcess server;
    ASSERT_TRUE(server.Start(args, port));

    constexpr int kClients = 4;
    constexpr int kAttemptsEach = 150;
    std::atomic<int> acknowledged{0};
    std::mutex lock;
    std::set<std::string> acked;
    std::set<std::string> attempted;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            auto client = Client(port);
            for (int i = 0; i < kAttemptsEach; ++i) {
                const std::string content = "c" + std::to_string(c) + "-" + std::to_string(i);
                {
                    std::lock_guard guard(lock);
                    attempted.insert(content);
                }
                if (Acknowledged(client->Get(CreateQuery(c * kAttemptsEach + i, content).c_str()))) {
                    ++acknowledged;
                    std::lock_guard guard(lock);
                    acked.insert(content);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        });
    }
    // Kill it once a fair part of the writes are in, then bring it back.
    lanjie::test::WaitUntil([&] { return acknowledged.load() >= kClients * kAttemptsEach / 4; });
    server.Signal(SIGKILL);
    server.Wait();
    const int beforeRestart = acknowledged.load();
    ServerProcess again;
    ASSERT_TRUE(again.Start(args, port));
    for (auto& t : clients)
        t.join();

    EXPECT_GT(beforeRestart, 0);
    EXPECT_GT(acknowledged.load(), beforeRestart) << "the restarted server took writes";
    const auto seen = StoredContents(db);
    for (const std::string& content : acked) {
        auto it = seen.find(content);
        ASSERT_NE(it, seen.end()) << content << " was acknowledged but is missing";
        EXPECT_EQ(it->second, 1) << content;
    }
    for (const auto& [content, count] : seen) {
        EXPECT_TRUE(attempted.count(content)) << content;
        EXPECT_EQ(count, 1) << content;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Restart, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
