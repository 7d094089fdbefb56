// Changes that come again: a workstation whose reply was lost sends the same request, with the
// same key, until one is answered. The service applies each key once, on SQLite and PostgreSQL,
// across a restart, a killed server and several servers of one database.

#include "ServerFixture.h"
#include "ServerProcess.h"

#include <atomic>
#include <csignal>
#include <thread>

namespace lanjie::server::test {
namespace {

constexpr const char* kDatePart = "2024年3月9";

std::string At(const char* time)
{
    return std::string(kDatePart) + "日" + time;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The values with "key" behind them, as the outbox keeps a request; no key: as older workstations send.
Pairs WithKey(Pairs values, const std::string& key)
{
    if (!key.empty())
        values.emplace_back("key", key);
    return values;
}

class RepeatsTest : public ServerTest
{
protected:
    std::string Upload(const char* time, const std::string& key, const std::string& phone = "8101")
    {
        return Get("/dtzx/scjc.php", WithKey({{"q", At(time)},
                                              {"w", "东十病区"},
                                              {"e", phone},
                                              {"r", "12床"},
                                              {"t", "水龙头漏水"},
                                              {"yq", "东院"},
                                              {"ks", "维修中心"}},
                                             key));
    }
    std::string Dispatch(const char* call, const char* technician, const char* number, const std::string& key)
    {
        return Get("/dtzx/pgsj.php", WithKey({{"a", technician},
                                              {"s", At("8时30分0秒")},
                                              {"d", At(call)},
                                              {"f", number},
                                              {"ks", "维修中心"}},
                                             key));
    }
    std::string Complete(const char* time, const char* number, const std::string& key)
    {
        return Get("/dtzx/wcsj.php", WithKey({{"s", At(time)}, {"d", number}, {"yw", "维修中心"}}, key));
    }
    // The day's records as a synchronisation returns them, fields split.
    std::vector<std::vector<std::string>> Day()
    {
        std::vector<std::vector<std::string>> out;
        const std::string reply = Sync(kDatePart);
        if (reply.empty())
            return out;
        for (const auto& record : SplitText(reply, "<br>"))
            out.push_back(SplitText(record, "~"));
        return out;
    }
    // Starts the service again on the same database, as after a restart.
    void Restart()
    {
        m_server->Stop();
        m_server.reset();
        m_storage.reset();
        std::string error;
        m_storage = m_db->Open(8, &error);
        ASSERT_TRUE(m_storage) << error;
        m_server = std::make_unique<WebServer>(*m_storage);
        m_port = m_server->Bind("127.0.0.1", 0);
        ASSERT_GT(m_port, 0);
        m_server->Start();
    }
};

TEST_P(RepeatsTest, AnUploadSentAgainWithItsKeyIsStoredOnce)
{
    const std::string key = "3f0c2a5e9b7d41c8a6e2f1d0c9b8a7e6";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Upload("8时0分0秒", key), "1") << "try " << i + 1 << " is answered as the first was";
    EXPECT_EQ(Day().size(), 1u);

    EXPECT_EQ(Upload("8时0分0秒", "another-key-0001"), "1");
    EXPECT_EQ(Day().size(), 2u) << "the same values under another key: a second call, a second order";

    EXPECT_EQ(Upload("8时0分0秒", ""), "1");
    EXPECT_EQ(Upload("8时0分0秒", ""), "1");
    EXPECT_EQ(Day().size(), 4u) << "without a key every request is applied, as older workstations expect";

    // A key belongs to the account that sent it: another desk's account making the same key
    // (however unlikely) has its own change stored.
    AddAccount("desk2", "pw", kLevelFullRights, "东院", "维修中心");
    UseAccount("desk2", "pw");
    EXPECT_EQ(Upload("8时0分0秒", key), "1");
    EXPECT_EQ(Day().size(), 5u);
}

// A dispatch that comes again must not pick the next order of the same call time, and a
// completion that comes late must not undo a later one; a repeated settlement is answered as
// the first was, while another settlement of the same repair is still refused.
TEST_P(RepeatsTest, ARepeatedReportChangesNothingMore)
{
    ASSERT_EQ(Upload("8时0分0秒", "order-one-key-01", "8101"), "1");
    ASSERT_EQ(Upload("8时0分0秒", "order-two-key-02", "8102"), "1");
    EXPECT_EQ(Dispatch("8时0分0秒", "张师傅", "D202403091", "dispatch-key-001"), "1");
    EXPECT_EQ(Dispatch("8时0分0秒", "张师傅", "D202403091", "dispatch-key-001"), "1");
    int dispatched = 0;
    for (const auto& f : Day())
        dispatched += f.at(5) == "张师傅";
    EXPECT_EQ(dispatched, 1) << "the repeat dispatched the second order of that call time";

    EXPECT_EQ(Complete("9时0分0秒", "D202403091", "complete-key-901"), "1");
    EXPECT_EQ(Complete("9时5分0秒", "D202403091", "complete-key-905"), "1");
    EXPECT_EQ(Complete("9时0分0秒", "D202403091", "complete-key-901"), "1") << "answered as the first time";
    std::string completion;
    for (const auto& f : Day()) {
        if (f.at(8) == "D202403091")
            completion = f.at(7);
    }
    EXPECT_EQ(completion, At("9时5分0秒")) << "a late repeat undid the later completion";

    Repair repair;
    repair.orderNumber = "D202403091";
    repair.campus = "东院";
    repair.unit = "维修中心";
    repair.department = "东十病区";
    repair.technician = "张师傅";
    repair.date = "2024年3月9日";
    repair.materials = {{"水龙头", "2"}};
    ASSERT_EQ(m_storage->AddRepair(repair), WriteResult::Done);
    const Pairs settle = {{"test", "s"}, {"id", "D202403091"}, {"dw", "维修中心"}};
    EXPECT_EQ(Settle(WithKey(settle, "settle-key-0001")), "1");
    EXPECT_EQ(Settle(WithKey(settle, "settle-key-0001")), "1") << "a repeat after a lost reply is not a refusal";
    EXPECT_EQ(Settle(WithKey(settle, "settle-key-0002")), "0") << "a second settlement of the repair";
    EXPECT_EQ(Settle({{"test", "j"}, {"yq", "东院"}, {"dw", "维修中心"}}), "") << "settled: handed out no more";
}

TEST_P(RepeatsTest, AValueThatIsNoKeyIsRefusedAndStoresNothing)
{
    const std::vector<std::string> notKeys = {"short", "with space 0001", "semi;colon-0001", std::string(65, 'a'),
                                              "钥匙钥匙钥匙钥匙"};
    for (const std::string& bad : notKeys) {
        EXPECT_EQ(Upload("8时0分0秒", bad), "0") << bad;
        EXPECT_EQ(Dispatch("8时0分0秒", "张师傅", "D1", bad), "0") << bad;
    }
    EXPECT_TRUE(Day().empty());
}

TEST_P(RepeatsTest, TriesOfOneKeyArrivingTogetherStoreOneOrder)
{
    constexpr int kTries = 8;
    std::atomic<int> answeredDone{0};
    std::vector<std::thread> tries;
    for (int i = 0; i < kTries; ++i)
        tries.emplace_back([&] { answeredDone += Upload("8时0分0秒", "together-key-0001") == "1"; });
    for (auto& t : tries)
        t.join();
    EXPECT_EQ(answeredDone.load(), kTries);
    EXPECT_EQ(Day().size(), 1u);
}

TEST_P(RepeatsTest, AKeyIsKnownAfterARestartAndToEveryServerOfTheDatabase)
{
    ASSERT_EQ(Upload("8时0分0秒", "restart-key-0001"), "1");
    Restart();
    ActAs("东院", "维修中心");
    EXPECT_EQ(Upload("8时0分0秒", "restart-key-0001"), "1");
    EXPECT_EQ(Day().size(), 1u) << "stored again after a restart";

    if (GetParam() != Backend::Postgres)
        return; // one server per SQLite file
    std::string error;
    auto otherStorage = m_db->Open(4, &error);
    ASSERT_TRUE(otherStorage) << error;
    WebServer other(*otherStorage);
    const int otherPort = other.Bind("127.0.0.1", 0);
    ASSERT_GT(otherPort, 0);
    other.Start();
    httplib::Client client("127.0.0.1", otherPort);
    client.set_read_timeout(lanjie::test::kPatienceSeconds);
    const std::string query = GbkForm(WithKey({{"q", At("8时0分0秒")},
                                               {"w", "东十病区"},
                                               {"e", "8101"},
                                               {"r", "12床"},
                                               {"t", "水龙头漏水"},
                                               {"yq", "东院"},
                                               {"ks", "维修中心"}},
                                              "restart-key-0001"));
    auto res = client.Get(("/dtzx/scjc.php?" + query).c_str(), WithCredentials({}));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "1");
    EXPECT_EQ(Day().size(), 1u) << "stored again by the second server";
    other.Stop();
}

INSTANTIATE_TEST_SUITE_P(Backends, RepeatsTest, AllBackends(), BackendName);

// The built program killed while it runs: what it had committed answers the repeat that the
// workstation sends because the reply never came.
class KilledServer : public ::testing::TestWithParam<Backend>
{
};

TEST_P(KilledServer, AnUploadCommittedBeforeTheKillIsNotStoredAgain)
{
    TempFolder folder;
    TestDatabase database(GetParam(), folder.Path());
    const std::string db = database.DbOption();
    {
        std::string error;
        auto storage = database.Open(2, &error);
        ASSERT_TRUE(storage) << error;
        AddTestOperator(*storage);
    }
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const std::string upload = "/dtzx/scjc.php?" + GbkForm({{"q", At("8时0分0秒")},
                                                            {"w", "东十病区"},
                                                            {"e", "8101"},
                                                            {"r", "12床"},
                                                            {"t", "水龙头漏水"},
                                                            {"yq", "东院"},
                                                            {"ks", "维修中心"},
                                                            {"key", "killed-key-00001"}});
    const httplib::Headers credentials = {{"Authorization", BasicHeader("op", "pw")}};
    auto send = [&] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(lanjie::test::kPatienceSeconds);
        auto res = client.Get(upload.c_str(), credentials);
        return res ? res->body : std::string("no answer");
    };
    {
        ServerProcess server;
        ASSERT_TRUE(server.Start({"--db", db}, port));
        ASSERT_EQ(send(), "1");
        server.Signal(SIGKILL);
        server.Wait();
    }
    ServerProcess again;
    ASSERT_TRUE(again.Start({"--db", db}, port));
    EXPECT_EQ(send(), "1");
    again.Signal(SIGTERM);
    again.Wait();

    std::string error;
    auto storage = database.Open(2, &error);
    ASSERT_TRUE(storage) << error;
    int stored = 0;
    storage->OrdersMatching("东院", "维修中心", std::string(kDatePart) + "日%", [&](const Order&) { ++stored; });
    EXPECT_EQ(stored, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, KilledServer, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
