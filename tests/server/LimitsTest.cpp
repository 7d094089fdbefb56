// What the service keeps is bounded and real: values longer than an order grid's cell are
// refused, as are dates that do not exist, and neither changes anything; a long list read from
// the storage holds up no write; a new database is its owner's alone.

#include "ServerFixture.h"
#include "ServerProcess.h"
#include "common/Patience.h"
#include "common/WardOrder.h"

#include <sys/stat.h>

#include <chrono>
#include <future>

namespace lanjie::server::test {
namespace {

using namespace std::chrono_literals;

// n characters of two bytes each in GBK and three in UTF-8: the limits count characters.
std::string Chars(std::size_t n)
{
    // Appends the same character n times, so Chars(3) is three characters and, by the note above,
    // six bytes in GBK; n of zero gives an empty string.
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += "漏";
    return out;
}

using Form = std::vector<std::pair<std::string, std::string>>;

// Builds a full order form that the service accepts (the dispatch test asserts "1" for it), with a
// "q" call time ending in the given second, so OrderForm(0) and OrderForm(1) differ only in that
// second.
Form OrderForm(int second)
{
    return {{"q", "2024年3月9日8时0分" + std::to_string(second) + "秒"},
            {"w", "东十病区"},
            {"e", "8101"},
            {"r", "12床"},
            {"t", "水龙头漏水"},
            {"yq", "东院"},
            {"ks", "维修中心"}};
}

// Replaces the value of every entry whose key matches; a key absent from the form changes nothing,
// so Set can never add a field.
void Set(Form& form, const std::string& key, const std::string& value)
{
    for (auto& [k, v] : form) {
        if (k == key)
            v = value;
    }
}

using LimitsTest = ServerTest;

// Each field is tried one character past its limit and then exactly at it. The over-long form must
// get status 400 and body "0" over both GET and POST, with the order count unchanged. The form at
// the limit must get body "1" and raise the count by one.
TEST_P(LimitsTest, OrderFieldsLongerThanACellAreRefusedAndNothingIsStored)
{
    struct Field
    {
        const char* key;
        std::size_t limit;
    };
    // Limits count characters, not bytes: "t" at 500 means 500 characters, which is 1000 bytes in
    // GBK and 1500 in UTF-8.
    const Field fields[] = {{"t", 500}, {"r", 200}, {"w", 100}, {"e", 40}, {"yq", 64}, {"ks", 64}};
    int second = 0;
    std::int64_t stored = 0;
    for (const Field& f : fields) {
        SCOPED_TRACE(f.key);
        // second++ gives each round its own call time, so the orders accepted at the limit in
        // earlier rounds are separate orders.
        Form form = OrderForm(second++);
        Set(form, f.key, Chars(f.limit + 1));
        EXPECT_EQ(GetQuery("/dtzx/scjc.php", GbkForm(form)), std::make_pair(400, std::string("0")));
        EXPECT_EQ(PostForm("/dtzx/scjc.php", GbkForm(form)), std::make_pair(400, std::string("0")));
        // stored counts only the orders accepted in earlier rounds, so an over-long order that was
        // written anyway would show up here as a count one too high.
        EXPECT_EQ(m_storage->OrderCount(), stored);

        Set(form, f.key, Chars(f.limit));
        // A campus or unit at its longest is another than the operator's own: sent by its own operator.
        std::string campus, unit;
        // campus and unit are read back after Set, so in the "yq" and "ks" rounds they hold the
        // 64-character values just placed, and the operator must belong to those.
        for (const auto& [k, v] : form) {
            if (k == "yq")
                campus = v;
            if (k == "ks")
                unit = v;
        }
        const AsOperatorOf as(*this, campus, unit);
        EXPECT_EQ(GetQuery("/dtzx/scjc.php", GbkForm(form)), std::make_pair(200, std::string("1")));
        ++stored;
        EXPECT_EQ(m_storage->OrderCount(), stored);
    }
}

TEST_P(LimitsTest, ADispatchOrCompletionWithTooLongAValueChangesNothing)
{
    ASSERT_EQ(Get("/dtzx/scjc.php", OrderForm(0)), "1");
    // The form's first entry is "q", so the dispatches below name exactly the order just created.
    const std::string callTime = OrderForm(0)[0].second;
    // Returns only the status; the dispatch time, the call time and the unit are fixed, so only
    // the technician and the number vary between calls.
    auto dispatch = [&](const std::string& technician, const std::string& number) {
        return GetQuery("/dtzx/pgsj.php", GbkForm({{"a", technician},
                                                   {"s", "2024年3月9日8时10分0秒"},
                                                   {"d", callTime},
                                                   {"f", number},
                                                   {"ks", "维修中心"}}))
            .first;
    };
    EXPECT_EQ(dispatch(Chars(33), "D1"), 400);
    // 65 plain digits, one past what the next lines show is accepted for the technician, tests the
    // number's own bound.
    EXPECT_EQ(dispatch("张师傅", std::string(65, '1')), 400);
    // The sync text is streamed into the failure message, so a mismatch shows the record as it
    // stands.
    EXPECT_NE(Sync("2024年3月9").find("~未派工~~未完成~"), std::string::npos) << Sync("2024年3月9");

    // 32 characters is taken where 33 was refused, so the technician bound lies exactly between
    // the two.
    EXPECT_EQ(dispatch(Chars(32), "D1"), 200);
    const std::string tooLong = Chars(501);
    // The completion's "t" value is 501 characters, one past the 500 the order's own "t" field
    // accepted in the first test.
    EXPECT_EQ(GetQuery("/dtzx/wcsj.php",
                       GbkForm({{"s", "2024年3月9日9时0分0秒"}, {"d", "D1"}, {"yw", "维修中心"}, {"t", tooLong}}))
                  .first,
              400);
    // D1 right after the unfinished mark shows that the dispatch stood and that the refused
    // completion left the order unfinished.
    EXPECT_NE(Sync("2024年3月9").find("~未完成~D1"), std::string::npos) << Sync("2024年3月9");
}

// Saves a catalogue entry over the UTF-8 form, with the unit appended as percent-encoded GBK. 65
// characters is refused and cannot be found; 64 is saved and found under the same campus and unit.
TEST_P(LimitsTest, ACatalogueEntryWithTooLongANameIsNotSaved)
{
    auto save = [&](const std::string& name) {
        return PostForm(
                   "/peijian/qiandanapi.php",
                   Utf8Form(
                       {{"test", "v"}, {"name", name}, {"oid", "15"}, {"rid", "5"}, {"sid", "10"}, {"did", "lt"}}) +
                       "&dw=" + PercentAll(Gbk("维修中心")))
            .first;
    };
    EXPECT_EQ(save(Chars(65)), 400);
    EXPECT_FALSE(m_storage->FindConsumable("东院", "维修中心", Chars(65)));
    EXPECT_EQ(save(Chars(64)), 200);
    EXPECT_TRUE(m_storage->FindConsumable("东院", "维修中心", Chars(64)));
}

// Leap rules are checked through the call time: 2024 and 2000 have 29 February, while 2023 and
// 1900 do not. 30 April and 31 December exist, 31 April and 31 June do not. The two cases with a
// date and no time show that a date alone is judged too.
TEST_P(LimitsTest, DatesThatDoNotExistAreRefused)
{
    struct Case
    {
        const char* callTime;
        bool exists;
    };
    const Case cases[] = {
        {"2024年2月30日8时0分0秒", false}, {"2024年2月29日8时0分0秒", true},  {"2023年2月29日8时0分0秒", false},
        {"2000年2月29日8时0分0秒", true},  {"1900年2月29日8时0分0秒", false}, {"2024年4月31日8时0分0秒", false},
        {"2024年4月30日", true},           {"2024年6月31日", false},          {"2024年12月31日23时59分59秒", true},
    };
    std::int64_t stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callTime);
        Form form = OrderForm(0);
        Set(form, "q", c.callTime);
        EXPECT_EQ(GetQuery("/dtzx/scjc.php", GbkForm(form)).first, c.exists ? 200 : 400);
        // A bool adds 0 or 1, so after the first four cases (false, true, false, true) the
        // expected count is 2.
        stored += c.exists;
        EXPECT_EQ(m_storage->OrderCount(), stored);
    }
    // A dispatch on a day that does not exist leaves the order as it was.
    EXPECT_EQ(GetQuery("/dtzx/pgsj.php", GbkForm({{"a", "张师傅"},
                                                  {"s", "2024年2月30日8时10分0秒"},
                                                  {"d", "2024年2月29日8时0分0秒"},
                                                  {"f", "D1"},
                                                  {"ks", "维修中心"}}))
                  .first,
              400);
    // The order of 29 February 2024 still reads undispatched after the refused dispatch whose time
    // fell on 30 February.
    EXPECT_NE(Sync("2024年2月29").find("~未派工~"), std::string::npos);
}

// Runs every test of the suite once per backend from AllBackends, each named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, LimitsTest, AllBackends(), BackendName);

// Parameterised by backend like the server suites, but each test opens its own storage in a
// temporary folder instead of using the fixture.
class StorageLists : public ::testing::TestWithParam<Backend>
{
};

// While a long list is handed out (a synchronisation reply being built), a write of another
// unit goes through; with one database connection for both, PostgreSQL's case too.
TEST_P(StorageLists, AWriteGoesThroughWhileAListIsVisited)
{
    TempFolder folder;
    TestDatabase db(GetParam(), folder.Path());
    auto storage = db.Open(1);
    ASSERT_TRUE(storage);
    const Order order = lanjie::test::WardOrder("2024年3月9日8时0分0秒", "漏水");
    // Three orders and one dispatch give each list below something to hand out; visited > 0 checks
    // that for every list.
    ASSERT_EQ(storage->AddOrders({order, order, order}), WriteResult::Done);
    ASSERT_EQ(storage->Dispatch("维修中心", order.callTime, "张师傅", "2024年3月9日8时10分0秒", "D1", {}),
              WriteResult::Done);

    using List = std::function<void(const OrderVisitor&)>;
    const std::pair<const char*, List> lists[] = {
        {"orders of a day",
         [&](const OrderVisitor& v) { storage->OrdersMatching("东院", "维修中心", "2024年3月9日%", v); }},
        {"unfinished orders", [&](const OrderVisitor& v) { storage->UnfinishedOrders("8101", v); }},
        {"a technician's orders", [&](const OrderVisitor& v) { storage->TechnicianOrders("张师傅", "2024年3月", v); }},
    };
    int written = 0;
    for (const auto& [name, list] : lists) {
        SCOPED_TRACE(name);
        std::future<WriteResult> write;
        bool wentThrough = false;
        int visited = 0;
        list([&](const Order&) {
            // visited++ > 0 lets only the first callback start a write, so each list causes
            // exactly one write however many orders it visits.
            if (visited++ > 0)
                return;
            Order other = order;
            other.unit = "电工班";
            // other is captured by value, so the thread has its own copy. While this waits inside
            // the visitor, the list is still being handed out, so a write held up by the list
            // would time out and leave wentThrough false.
            write = std::async(std::launch::async, [&storage, other] { return storage->AddOrder(other); });
            wentThrough = write.wait_for(lanjie::test::kPatience) == std::future_status::ready;
        });
        EXPECT_GT(visited, 0);
        EXPECT_TRUE(wentThrough);
        // Checked before get(): if the visitor never ran, write has no shared state and calling
        // get() on it is undefined.
        ASSERT_TRUE(write.valid());
        EXPECT_EQ(write.get(), WriteResult::Done);
        ++written;
    }
    // Each list added one order for the other unit, so that unit's day list must hold exactly as
    // many orders as were written, three when all lists ran.
    int others = 0;
    storage->OrdersMatching("东院", "电工班", "2024年3月9日%", [&](const Order&) { ++others; });
    EXPECT_EQ(others, written);
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageLists, AllBackends(), BackendName);

// A database the program creates, and the files SQLite keeps beside it while it runs, can be
// read by their owner only.
TEST(DatabaseFiles, ANewDatabaseIsItsOwnersAlone)
{
    TempFolder folder;
    // With a mask of 022, a file created with default modes would come out 0644, so reading 0600
    // below shows the program set the mode itself; before is restored at the end.
    const mode_t before = umask(022);
    const auto file = folder.Path() / "lanjie.db";
    {
        // Opened and closed in its own scope, so the file and its operator exist before the server
        // process opens the same file.
        auto storage = SqliteStorage::Open(file);
        ASSERT_TRUE(storage);
        AddTestOperator(*storage);
    }
    ServerProcess server;
    // A separate server process runs on the file, and one accepted order makes it write, so the
    // side files are checked while the server is running.
    ASSERT_TRUE(server.Start({"--db", file.string()}, FreePort()));
    httplib::Client client("127.0.0.1", server.Port());
    auto res =
        client.Get(("/dtzx/scjc.php?" + GbkForm(OrderForm(0))).c_str(), {{"Authorization", BasicHeader("op", "pw")}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "1");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st
        {
        };
        ASSERT_EQ(stat((file.string() + suffix).c_str(), &st), 0) << suffix;
        // Only the permission bits are compared: 0600 is read and write for the owner and nothing
        // for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "lanjie.db" << suffix;
    }
    umask(before);
}

} // namespace
} // namespace lanjie::server::test
