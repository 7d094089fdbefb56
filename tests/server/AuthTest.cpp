#include "Auth.h"
#include "ServerFixture.h"
#include "Service.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace lanjie::server::test {
namespace {

using namespace std::chrono_literals;

// The service with a clock the test moves and a password check it counts.
class AuthTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        AddAccount("zhang", "right", kLevelFullRights, "东院", "维修中心");
        AuthOptions options;
        options.now = [this] { return m_now; };
        options.verify = [this](std::string_view password, std::string_view hash) {
            {
                std::lock_guard lock(m_verifyLock);
                ++m_verifications;
                m_hashesVerified.emplace_back(hash);
            }
            std::this_thread::sleep_for(m_verifyTakes);
            return VerifyPassword(password, hash);
        };
        options.log = [this](const std::string& line) { m_log.push_back(line); };
        m_service = std::make_unique<Service>(*m_storage, options);
    }

    ServiceReply Request(const std::string& path, const std::string& query, const std::string& authorization,
                         const std::string& address = "10.0.0.5")
    {
        ServiceRequest request;
        request.method = "GET";
        request.path = path;
        request.query = query;
        request.authorization = authorization;
        if (!authorization.empty())
            request.headers.emplace_back("authorization", authorization);
        request.remoteAddress = address;
        return m_service->Handle(request);
    }
    ServiceReply Sync(const std::string& authorization, const std::string& address = "10.0.0.5")
    {
        return Request("/dtzx/sjtb.php", GbkForm({{"index", "2024年3月9日%"}, {"yq", "东院"}, {"yw", "维修中心"}}),
                       authorization, address);
    }
    ServiceReply Login(const std::string& account, const std::string& password, const std::string& address = "10.0.0.5")
    {
        return Request("/dtzx/yzkh.php", "index=" + PercentAll(Gbk(account)), BasicHeader(Gbk(account), Gbk(password)),
                       address);
    }

    AuthClock::time_point m_now = AuthClock::time_point{} + 1000h;
    std::mutex m_verifyLock;
    std::chrono::milliseconds m_verifyTakes{0};
    int m_verifications = 0;
    std::vector<std::string> m_hashesVerified;
    std::vector<std::string> m_log;
    std::unique_ptr<Service> m_service;
};

TEST_P(AuthTest, AVerifiedAccountIsRememberedForAFewMinutesOnly)
{
    const std::string right = BasicHeader("zhang", "right");
    EXPECT_EQ(Sync(right).status, 200);
    EXPECT_EQ(m_verifications, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Sync(right).status, 200);
    EXPECT_EQ(m_verifications, 1) << "later requests are not verified again";

    // Another password for the account is verified on its own, and refused.
    EXPECT_EQ(Sync(BasicHeader("zhang", "wrong")).status, 401);
    EXPECT_EQ(m_verifications, 2);

    // The password is changed (user add again): the old one works until the memory of it ends.
    AddAccount("zhang", "new", kLevelFullRights, "东院", "维修中心");
    m_now += kCredentialLifetime - 1s;
    EXPECT_EQ(Sync(right).status, 200);
    m_now += 1s;
    EXPECT_EQ(Sync(right).status, 401);
    EXPECT_EQ(Sync(BasicHeader("zhang", "new")).status, 200);
}

TEST_P(AuthTest, AnUnknownAccountCostsOneHashCheckAndGetsTheSameStatus)
{
    const ServiceReply known = Login("zhang", "wrong");
    ASSERT_EQ(m_verifications, 1);
    const ServiceReply unknown = Login("nobody", "wrong");
    EXPECT_EQ(m_verifications, 2) << "the unknown account verified a hash too";
    EXPECT_NE(m_hashesVerified[1], m_storage->FindUser("zhang")->passwordHash);
    EXPECT_EQ(m_hashesVerified[1].rfind("pbkdf2-sha256$", 0), 0u) << "a real hash, as slow as an account's";
    EXPECT_EQ(known.status, unknown.status);
    EXPECT_EQ(unknown.status, 200);
    // The bodies differ as the workstation needs: the account's text, or nothing.
    EXPECT_EQ(FromGbk(known.body), "zhang~~~~~;<br></html>");
    EXPECT_EQ(unknown.body, "");
    EXPECT_EQ(FromGbk(Login("zhang", "right").body), "zhang~zhang~right~2~东院~维修中心;<br></html>");
}

std::string RetryAfter(const ServiceReply& reply)
{
    for (const auto& [name, value] : reply.headers) {
        if (name == "Retry-After")
            return value;
    }
    return {};
}

TEST_P(AuthTest, FailedLoginsOfAnAccountWaitLongerAndLongerThenLock)
{
    std::vector<int> waits;
    int failures = 0;
    while (failures < kAccountLockFailures) {
        // From a new address each time: this is the account's own throttle.
        const std::string address = "10.0.0." + std::to_string(failures + waits.size());
        const int verified = m_verifications;
        const ServiceReply reply = Login("zhang", "guess", address);
        if (reply.status == 429) {
            EXPECT_EQ(m_verifications, verified) << "nothing is verified while the account waits";
            waits.push_back(std::stoi(RetryAfter(reply)));
            m_now += std::chrono::seconds(waits.back());
            continue;
        }
        ASSERT_EQ(reply.status, 200);
        ++failures;
    }
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 30}));
    // Locked now: even the right password is not looked at.
    const ServiceReply locked = Login("zhang", "right", "10.0.1.1");
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(RetryAfter(locked), std::to_string(kLoginLock.count()));
    EXPECT_EQ(FromGbk(locked.body), "zhang~~~~~;<br></html>") << "nothing but the account";
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find("locked"), std::string::npos) << m_log.back();
    EXPECT_NE(m_log.back().find("zhang"), std::string::npos) << m_log.back();

    m_now += kLoginLock;
    EXPECT_EQ(FromGbk(Login("zhang", "right", "10.0.1.1").body).rfind("zhang~zhang~right~", 0), 0u);
    // A success starts the count over.
    EXPECT_EQ(Login("zhang", "guess", "10.0.1.1").status, 200);
    EXPECT_EQ(Login("zhang", "guess", "10.0.1.1").status, 200);
}

TEST_P(AuthTest, KnownAndUnknownAccountsAreThrottledAlike)
{
    auto outcomes = [this](const std::string& account) {
        std::vector<std::pair<int, std::string>> out;
        for (int i = 0; i < kAccountLockFailures + 2; ++i) {
            const ServiceReply reply = Login(account, "guess", "10.0.2." + std::to_string(i));
            out.emplace_back(reply.status, RetryAfter(reply));
            m_now += 1s;
        }
        return out;
    };
    const auto known = outcomes("zhang");
    const auto unknown = outcomes("nobody");
    EXPECT_EQ(known, unknown);
    EXPECT_EQ(known.back().first, 429);
}

TEST_P(AuthTest, OneAddressTryingManyAccountsIsThrottledToo)
{
    int i = 0;
    for (; i < kAddressFreeFailures; ++i)
        ASSERT_EQ(Login("guess" + std::to_string(i), "x", "10.9.9.9").status, 200) << i;
    ASSERT_EQ(Login("guess" + std::to_string(i), "x", "10.9.9.9").status, 200);
    const int verified = m_verifications;
    // Fresh accounts, but the address is waiting now; the right password too.
    EXPECT_EQ(Login("zhang", "right", "10.9.9.9").status, 429);
    const ServiceReply waiting = Sync(BasicHeader("zhang", "right"), "10.9.9.9");
    EXPECT_EQ(waiting.status, 429) << "requests' credentials too";
    EXPECT_FALSE(RetryAfter(waiting).empty());
    EXPECT_EQ(m_verifications, verified);
    // Another address is not held up.
    EXPECT_EQ(FromGbk(Login("zhang", "right", "10.9.9.10").body).find("zhang~zhang~right"), 0u);
    // Once the wait is over the address may try again.
    m_now += kMaxLoginDelay;
    EXPECT_EQ(Login("zhang", "right", "10.9.9.9").status, 200);
}

TEST_P(AuthTest, GuessingThroughRequestCredentialsIsThrottledLikeTheLogin)
{
    for (int i = 0; i < kAccountFreeFailures + 1; ++i)
        EXPECT_EQ(Sync(BasicHeader("zhang", "guess" + std::to_string(i)), "10.0.3." + std::to_string(i)).status, 401);
    const int verified = m_verifications;
    const ServiceReply waiting = Sync(BasicHeader("zhang", "right"), "10.0.4.1");
    EXPECT_EQ(waiting.status, 429) << "told to come back, not that the password is wrong";
    EXPECT_EQ(RetryAfter(waiting), "1");
    EXPECT_EQ(m_verifications, verified) << "the account is waiting: nothing verified";
    m_now += 1s;
    EXPECT_EQ(Sync(BasicHeader("zhang", "right"), "10.0.4.1").status, 200);
}

// A workstation's first requests, or several clients of one account, arrive side by side before
// any check of their credentials has finished.
TEST_P(AuthTest, TheSameCredentialsSideBySideAreCheckedOnceAndAllPass)
{
    m_verifyTakes = 100ms;
    auto sideBySide = [this](const std::string& authorization, const std::string& network) {
        std::vector<int> statuses(12);
        std::vector<std::thread> requests;
        for (std::size_t i = 0; i < statuses.size(); ++i)
            requests.emplace_back(
                [&, i] { statuses[i] = Sync(authorization, network + std::to_string(i % 3)).status; });
        for (auto& r : requests)
            r.join();
        return statuses;
    };
    for (int status : sideBySide(BasicHeader("zhang", "right"), "10.0.0."))
        EXPECT_EQ(status, 200);
    EXPECT_EQ(m_verifications, 1);

    // Wrong guesses side by side (from addresses that never proved the account) still count one
    // by one, and the account then waits.
    const int before = m_verifications;
    int refused = 0;
    for (int status : sideBySide(BasicHeader("zhang", "guess"), "10.0.7.")) {
        EXPECT_TRUE(status == 401 || status == 429) << status;
        refused += status == 401;
    }
    EXPECT_EQ(m_verifications - before, kAccountFreeFailures + 1) << "the rest were refused unchecked";
    EXPECT_EQ(refused, kAccountFreeFailures + 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, AuthTest, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
