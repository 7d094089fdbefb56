#pragma once
// Who is asking: the login check and the credentials every request carries. Both verify a
// password against its stored hash, which is slow on purpose; the login check is throttled per
// account and per address, and an unknown account costs as much time as a known one.
//
// A request's credentials, once verified, are remembered in memory for a short while
// (kCredentialLifetime), keyed by a keyed hash of account and password, so that the slow hash is
// not paid on every request. A password changed with `user add` therefore stops working on a
// running service within that time at the latest.

#include "Storage.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace lanjie::server {

enum class LoginOutcome {
    Ok,
    UnknownAccount,
    WrongPassword,
    Throttled // too many failures lately for this account or address; nothing was verified
};

struct LoginCheck
{
    LoginOutcome outcome = LoginOutcome::WrongPassword;
    std::optional<User> user;                // the account, when Ok
    std::chrono::milliseconds retryAfter{0}; // when Throttled
};

using AuthClock = std::chrono::steady_clock;

// How long a verified account and password are taken without verifying them again.
inline constexpr std::chrono::seconds kCredentialLifetime{120};

// Failed logins: this many are free; each further one doubles the wait before the next attempt
// (1 s, 2 s, 4 s ... at most kMaxLoginDelay) until the lock count, which locks for kLoginLock.
// Counted per account and per address; an address serves several operators, so it gets more.
inline constexpr int kAccountFreeFailures = 3;
inline constexpr int kAccountLockFailures = 10;
inline constexpr int kAddressFreeFailures = 10;
inline constexpr int kAddressLockFailures = 30;
inline constexpr std::chrono::seconds kMaxLoginDelay{30};
inline constexpr std::chrono::seconds kLoginLock{300};
// A record without a failure for this long is forgotten.
inline constexpr std::chrono::seconds kFailureMemory{900};

struct AuthOptions
{
    // The time; tests give a clock of their own.
    std::function<AuthClock::time_point()> now;
    // Checks a password against a stored hash (VerifyPassword); tests count the calls.
    std::function<bool(std::string_view password, std::string_view storedHash)> verify;
    // Where throttling is reported (stderr).
    std::function<void(const std::string& line)> log;
};

class Authenticator
{
public:
    explicit Authenticator(Storage& storage, AuthOptions options = {});

    // A login attempt by account and password from the peer address.
    LoginCheck Login(const std::string& account, const std::string& password, const std::string& address);

    // The account proven by an "Authorization: Basic ..." header (GBK account and password, as
    // the workstation sends them); nothing when the header is missing, malformed or wrong, or
    // when the login check is throttled for its account or address.
    std::optional<User> Verify(std::string_view authorization, const std::string& address);

private:
    struct Failures
    {
        int count = 0;
        AuthClock::time_point nextAllowed{};
        AuthClock::time_point last{};
    };
    struct Remembered
    {
        User user;
        AuthClock::time_point until{};
    };

    // Under m_lock: the wait before this key may try again (zero when it may).
    AuthClock::duration WaitFor(const std::string& key, AuthClock::time_point now);
    // Under m_lock: one more failure for the key, with the policy's free and lock counts.
    void CountFailure(const std::string& key, int freeFailures, int lockFailures, AuthClock::time_point now);
    void Forget(AuthClock::time_point now);
    std::string CacheKey(const std::string& account, const std::string& password) const;

    Storage& m_storage;
    AuthOptions m_options;
    std::mutex m_lock;
    std::string m_dummyHash; // verified for unknown accounts, so they take as long as known ones
    std::string m_cacheKey;  // random per process: the cache's keys say nothing outside it
    std::unordered_map<std::string, Failures> m_failures;
    std::unordered_map<std::string, Remembered> m_verified;
    // Cache keys whose check is under way: the same credentials arriving side by side (a
    // workstation's first requests, several clients of one account) wait for that one check
    // instead of each counting as an attempt of their own.
    std::unordered_set<std::string> m_verifying;
    std::condition_variable m_verifiedChanged;
};

// The account and password of an "Authorization: Basic ..." header, GBK bytes decoded to UTF-8.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view header);

} // namespace lanjie::server
