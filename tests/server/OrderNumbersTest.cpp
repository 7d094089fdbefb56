// Order numbers handed out by the service: one campus and day at a time, never twice, on
// SQLite and PostgreSQL, to askers arriving together and to servers sharing one database.

#include "ServerFixture.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

namespace lanjie::server::test {
namespace {

// Test base for the number hand-out request; the suite runs once per backend.
class OrderNumbersTest : public ServerTest
{
protected:
    // The reply to a hand-out (the sequences, "~" between) and its status.
    std::pair<int, std::string> Numbers(const std::string& day, const std::string& count, const std::string& campus = "东院",
                                        bool spare = false)
    {
        // The day is eight digits, year then month then day, sent with campus and count as GBK
        // form fields.
        Pairs values = {{"yq", campus}, {"rq", day}, {"n", count}};
        // Spares are asked for with the flag set to "1". A "2" is refused, as the bad-request test
        // shows.
        if (spare)
            values.emplace_back("by", "1");
        return GetQuery("/dtzx/gdbh.php", GbkForm(values));
    }
    using Pairs = std::vector<std::pair<std::string, std::string>>;
};

TEST_P(OrderNumbersTest, NumbersRunOnPerCampusAndDayAndSparesHaveTheirOwnRange)
{
    // A campus and day start at 1, and a count of three comes back in order with "~" between.
    EXPECT_EQ(Numbers("20240309", "1").second, "1");
    EXPECT_EQ(Numbers("20240309", "3").second, "2~3~4");
    // Spares start at 9001 and do not advance the ordinary sequence, so the next ordinary number
    // is 5, right after 4.
    EXPECT_EQ(Numbers("20240309", "2", "东院", true).second, "9001~9002") << "spares from their own range";
    EXPECT_EQ(Numbers("20240309", "1").second, "5") << "the numbers in use run on without gaps";
    EXPECT_EQ(Numbers("20240310", "1").second, "1") << "a new day";
    {
        // Inside this block the account acts for the west campus, because a hand-out for another
        // campus is refused.
        const AsOperatorOf west(*this, "西院", "维修中心");
        EXPECT_EQ(Numbers("20240309", "1", "西院").second, "1") << "another campus";
    }
}

// Numbers that orders already carry (given before the service handed numbers out, by the row) are
// not handed out again; the campus's own only.
TEST_P(OrderNumbersTest, NumbersGoOnAboveThoseTheDaysOrdersCarry)
{
    // Each stored number is a letter, the day's eight digits, then the sequence. D2024030912
    // carries 12 and D202403099005 the spare 9005 for 9 March. D2024030830 is 8 March's and
    // X2024030950 the west campus's, so neither counts.
    for (const auto& [campus, number] : std::vector<std::pair<std::string, std::string>>{
             {"东院", "D2024030912"}, {"东院", "D202403099005"}, {"东院", "D2024030830"}, {"西院", "X2024030950"}}) {
        Order o;
        o.callTime = "2024年3月9日8时0分0秒";
        o.campus = campus;
        o.unit = "维修中心";
        o.technician = "张师傅";
        o.dispatchTime = "2024年3月9日8时1分0秒";
        o.orderNumber = number;
        ASSERT_EQ(m_storage->AddOrder(o), WriteResult::Done);
    }
    // One above 12 gives 13, and one above 9005 gives 9006.
    EXPECT_EQ(Numbers("20240309", "1").second, "13");
    EXPECT_EQ(Numbers("20240309", "1", "东院", true).second, "9006");
}

TEST_P(OrderNumbersTest, AskersArrivingTogetherNeverShareANumber)
{
    constexpr int kAskers = 8;
    constexpr int kRounds = 5;
    std::mutex mutex;
    std::multiset<long long> handedOut;
    std::vector<std::thread> askers;
    for (int i = 0; i < kAskers; ++i) {
        askers.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                const auto [status, body] = Numbers("20240309", "1");
                std::lock_guard lock(mutex);
                // A refused request is recorded as -1, which the set comparison then catches.
                handedOut.insert(status == 200 ? std::stoll(body) : -1);
            }
        });
    }
    for (auto& t : askers)
        t.join();
    std::set<long long> expected;
    for (long long n = 1; n <= kAskers * kRounds; ++n)
        expected.insert(n);
    // Equal sets show that each number from 1 to 40 was handed out. Equal sizes rule out a
    // duplicate, which the multiset would keep.
    EXPECT_EQ(std::set<long long>(handedOut.begin(), handedOut.end()), expected);
    EXPECT_EQ(handedOut.size(), expected.size());

    if (GetParam() != Backend::Postgres)
        return; // one server per SQLite file
    // A second server of the same database goes on from the first one's numbers.
    std::string error;
    // A second storage on the same database stands for another server.
    auto otherStorage = m_db->Open(4, &error);
    ASSERT_TRUE(otherStorage) << error;
    // It receives 41 and 42, so the service's next hand-out must be 43.
    EXPECT_EQ(otherStorage->NextOrderNumbers("东院", "20240309", 2, false), kAskers * kRounds + 1);
    EXPECT_EQ(Numbers("20240309", "1").second, std::to_string(kAskers * kRounds + 3));
}

TEST_P(OrderNumbersTest, OnlyAnOperatorOfTheCampusGetsNumbersAndOnlyForADay)
{
    // Each must get 400: a missing or malformed day, month 13, a count of 0 or 21, a non-numeric
    // count, or a spare flag other than "1".
    const std::vector<std::pair<std::string, Pairs>> badRequests = {
        {"no day", {{"yq", "东院"}, {"n", "1"}}},
        {"not a day", {{"yq", "东院"}, {"rq", "2024-3-9"}, {"n", "1"}}},
        {"no such month", {{"yq", "东院"}, {"rq", "20241309"}, {"n", "1"}}},
        {"none", {{"yq", "东院"}, {"rq", "20240309"}, {"n", "0"}}},
        {"too many", {{"yq", "东院"}, {"rq", "20240309"}, {"n", "21"}}},
        {"not a count", {{"yq", "东院"}, {"rq", "20240309"}, {"n", "x"}}},
        {"spare of another kind", {{"yq", "东院"}, {"rq", "20240309"}, {"n", "1"}, {"by", "2"}}},
    };
    for (const auto& [why, values] : badRequests)
        EXPECT_EQ(GetQuery("/dtzx/gdbh.php", GbkForm(values)).first, 400) << why;
    EXPECT_EQ(Numbers("20240309", "1", "西院").first, 403) << "another campus";
    AddAccount("tech", "pw", kLevelTechnician, "东院", "维修中心", "张师傅");
    UseAccount("tech", "pw");
    EXPECT_EQ(Numbers("20240309", "1").first, 403) << "a technician dispatches nothing";
    ActAs("东院", "维修中心");
    // The first accepted hand-out after all these refusals is still 1.
    EXPECT_EQ(Numbers("20240309", "1").second, "1") << "no refused request used a number";
}

INSTANTIATE_TEST_SUITE_P(Backends, OrderNumbersTest, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
