#include "Auth.h"
#include "ServerFixture.h"
#include "Service.h"

#include <chrono>
#include <condition_variable>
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

// Guesses from another address, spread so that each is allowed, lock the account; the workstation
// that proved the account before keeps working once its remembered credentials run out, while
// anybody else (a new address included) still waits as long as before.
TEST_P(AuthTest, GuessesFromElsewhereDoNotLockOutAWorkstationThatProvedTheAccount)
{
    const std::string right = BasicHeader("zhang", "right");
    const std::string desk = "10.0.5.1";
    ASSERT_EQ(Sync(right, desk).status, 200);

    auto guessUntilLocked = [this](const std::string& from) {
        int guesses = 0;
        for (int tries = 0; tries < 40; ++tries) {
            const ServiceReply reply = Login("zhang", "guess", from);
            if (reply.status == 429) {
                if (std::stoi(RetryAfter(reply)) >= kLoginLock.count())
                    return guesses;
                m_now += std::chrono::seconds(std::stoi(RetryAfter(reply)));
                continue;
            }
            ++guesses;
        }
        return -1;
    };
    EXPECT_EQ(guessUntilLocked("10.0.6.1"), kAccountLockFailures);

    // Two minutes later the desk's credentials are checked again: still fine, from the desk.
    m_now += kCredentialLifetime;
    EXPECT_EQ(Sync(right, desk).status, 200);
    EXPECT_EQ(FromGbk(Login("zhang", "right", desk).body).rfind("zhang~zhang~right~", 0), 0u);
    // Elsewhere the lock holds, for the right password too, and says for how long.
    // (A login: a request with the credentials the desk just had checked is answered from memory.)
    for (const std::string& from : {std::string("10.0.6.1"), std::string("10.0.6.2")}) {
        const ServiceReply locked = Login("zhang", "right", from);
        EXPECT_EQ(locked.status, 429) << from;
        EXPECT_GT(std::stoi(RetryAfter(locked)), 60) << from;
    }
    // A guess every five minutes keeps the account locked for guessers.
    for (int round = 0; round < 3; ++round) {
        m_now += kLoginLock;
        EXPECT_EQ(Login("zhang", "guess", "10.0.6.3").status, 200) << "one guess is looked at";
        EXPECT_EQ(Login("zhang", "right", "10.0.6.4").status, 429) << "and the lock is back";
        m_now += kCredentialLifetime;
        EXPECT_EQ(Sync(right, desk).status, 200) << "the desk works through it all";
    }
    // The desk's own wrong guesses are counted on their own, like an account's.
    for (int i = 0; i < kAccountFreeFailures + 1; ++i)
        EXPECT_EQ(Login("zhang", "typo", desk).status, 200) << i;
    EXPECT_EQ(Login("zhang", "right", desk).status, 429);
}

// Without credentials the login only looks the account up: known, the reply holds its name, else
// nothing (the login window's two messages), and each look-up costs what a wrong password costs.
TEST_P(AuthTest, LookingAccountsUpCountsLikeFailedLogins)
{
    auto lookUp = [this](const std::string& account, const std::string& address) {
        return Request("/dtzx/yzkh.php", "index=" + PercentAll(Gbk(account)), "", address);
    };
    EXPECT_EQ(FromGbk(lookUp("zhang", "10.0.8.1").body), "zhang~~~~~;<br></html>");
    EXPECT_EQ(lookUp("nobody", "10.0.8.1").body, "");

    // One address listing many names is held up as one guessing many passwords is.
    int answered = 2;
    ServiceReply reply;
    while ((reply = lookUp("name" + std::to_string(answered), "10.0.8.1")).status == 200)
        ++answered;
    EXPECT_EQ(answered, kAddressFreeFailures + 1);
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(RetryAfter(reply), "1");
    EXPECT_EQ(FromGbk(reply.body), "name" + std::to_string(answered) + "~~~~~;<br></html>")
        << "the same reply for every name";

    // One name asked from many addresses is held up as its password guessed from many is.
    int asked = 0;
    while ((reply = lookUp("nobody-else", "10.0.9." + std::to_string(asked))).status == 200)
        ++asked;
    EXPECT_EQ(asked, kAccountFreeFailures + 1);
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(m_verifications, 0) << "look-ups check no password";
}

// Password checks run on threads of their own, and only so many may wait: one beyond is told to
// come back (503, Retry-After), counts as no attempt, and requests whose credentials are
// remembered are answered meanwhile.
TEST_P(AuthTest, PasswordChecksHoldNoMoreThanTheirShareOfTheWorkers)
{
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = true;
    int started = 0;
    AuthOptions options;
    options.now = [this] { return m_now; };
    options.verify = [&](std::string_view password, std::string_view hash) {
        std::unique_lock lock(gateLock);
        ++started;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return open; });
        return VerifyPassword(password, hash);
    };
    options.checkThreads = 1;
    options.maxWaitingChecks = 1;
    m_service = std::make_unique<Service>(*m_storage, options);
    AddAccount("li", "li-pw", kLevelFullRights, "东院", "维修中心");
    ASSERT_EQ(Sync(BasicHeader("li", "li-pw"), "10.0.10.1").status, 200) << "remembered before the flood";
    {
        std::lock_guard lock(gateLock);
        open = false;
        started = 0;
    }
    int held = 0;
    std::thread login([&] { held = Login("zhang", "right", "10.0.11.1").status; });
    {
        std::unique_lock lock(gateLock);
        ASSERT_TRUE(gateChanged.wait_for(lock, lanjie::test::kPatience, [&] { return started == 1; }));
    }
    // The one check is taken: the next login is sent away unchecked...
    const ServiceReply busy = Login("zhang", "right", "10.0.12.1");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(RetryAfter(busy), "1");
    EXPECT_EQ(Sync(BasicHeader("zhang", "right"), "10.0.12.1").status, 503) << "requests' credentials too";
    // ...and remembered credentials pass meanwhile.
    EXPECT_EQ(Sync(BasicHeader("li", "li-pw"), "10.0.10.1").status, 200);
    {
        std::lock_guard lock(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    login.join();
    EXPECT_EQ(held, 200);
    EXPECT_EQ(started, 1);
    // Being sent away counted as no attempt.
    for (int i = 0; i < kAccountFreeFailures; ++i)
        EXPECT_EQ(Login("zhang", "wrong", "10.0.12.1").status, 200) << i;
    EXPECT_EQ(FromGbk(Login("zhang", "right", "10.0.12.1").body).rfind("zhang~zhang~right~", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, AuthTest, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
