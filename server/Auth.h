#pragma once
// Who is asking: the login check and the credentials every request carries. Both verify a
// password against its stored hash, which is slow on purpose (on the threads of PasswordChecks,
// never on a request worker); the login check is throttled per account and per address, and an
// unknown account costs as much time as a known one.
//
// An address from which the right password of an account was given is remembered for that
// account (kProvenMemory): its attempts are counted apart from everybody else's, so that guesses
// from elsewhere cannot lock out a workstation that has proved itself, while guessing from any
// address stays as slow as before. A look-up of an account without its password (the login
// reply tells a known account from an unknown one) counts as a failed attempt.
//
// A request's credentials, once verified, are remembered in memory for a short while
// (kCredentialLifetime), keyed by a keyed hash of account and password, so that the slow hash is
// not paid on every request. A password changed with `user add` therefore stops working on a
// running service within that time at the latest.

#include "PasswordChecks.h"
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
    Throttled, // too many failures lately for this account or address; nothing was verified
    Busy       // too many password checks wait already; nothing was verified, nothing counted
};

struct LoginCheck
{
    LoginOutcome outcome = LoginOutcome::WrongPassword;
    std::optional<User> user;                // the account, when Ok
    std::chrono::milliseconds retryAfter{0}; // when Throttled or Busy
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
// How long an address that gave an account's right password counts as that account's own.
inline constexpr std::chrono::hours kProvenMemory{24 * 30};
// When every password check is taken: when to come back.
inline constexpr std::chrono::seconds kBusyRetry{1};

struct AuthOptions
{
    // The time; tests give a clock of their own.
    std::function<AuthClock::time_point()> now;
    // Checks a password against a stored hash (VerifyPassword); tests count the calls.
    std::function<bool(std::string_view password, std::string_view storedHash)> verify;
    // Where throttling is reported (stderr).
    std::function<void(const std::string& line)> log;
    // Threads checking passwords (0: one per two cores) and the most checks waiting or running
    // at once; the web server keeps the latter below its number of request workers.
    std::size_t checkThreads = 0;
    std::size_t maxWaitingChecks = 8;
};

class Authenticator
{
public:
    explicit Authenticator(Storage& storage, AuthOptions options = {});

    // A login attempt by account and password from the peer address.
    LoginCheck Login(const std::string& account, const std::string& password, const std::string& address);

    // A look-up of the account without its password, counted as a failed attempt: Throttled
    // (nothing looked up) or UnknownAccount / WrongPassword with the account when there is one.
    LoginCheck LookUp(const std::string& account, const std::string& address);

    // The account proven by an "Authorization: Basic ..." header (GBK account and password, as
    // the workstation sends them): Ok with the account; Throttled or Busy with when to come
    // back; otherwise refused (missing, malformed or wrong).
    LoginCheck Check(std::string_view authorization, const std::string& address);
    // The account of Check when it is Ok.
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
    // Under m_lock: takes back one failure counted before a check that passed or never ran.
    void TakeBack(const std::string& key, int freeFailures, AuthClock::time_point now);
    // Under m_lock: the refusal when the account or address must wait; otherwise one failure is
    // counted for both ahead of the check, and accountKey says under which key.
    std::optional<LoginCheck> Admit(const std::string& account, const std::string& address, std::string& accountKey,
                                    const std::string& addressKey);
    // Under m_lock: reports a failure once the account or address is past its free ones.
    void LogFailure(const std::string& account, const std::string& address, const std::string& accountKey,
                    const std::string& addressKey, AuthClock::time_point now);
    // Under m_lock: the key an account's attempts from this address are counted under.
    std::string AccountKey(const std::string& account, const std::string& address, AuthClock::time_point now);
    void Forget(AuthClock::time_point now);
    std::string CacheKey(const std::string& account, const std::string& password) const;

    Storage& m_storage;
    AuthOptions m_options;
    std::mutex m_lock;
    std::string m_dummyHash; // verified for unknown accounts, so they take as long as known ones
    std::string m_cacheKey;  // random per process: the cache's keys say nothing outside it
    std::unordered_map<std::string, Failures> m_failures;
    std::unordered_map<std::string, Remembered> m_verified;
    // Account "\n" address -> when the right password last came from there.
    std::unordered_map<std::string, AuthClock::time_point> m_proven;
    // Cache keys whose check is under way: the same credentials arriving side by side (a
    // workstation's first requests, several clients of one account) wait for that one check
    // instead of each counting as an attempt of their own.
    std::unordered_set<std::string> m_verifying;
    std::condition_variable m_verifiedChanged;
    PasswordChecks m_checks; // last: its threads end before the rest goes
};

// The account and password of an "Authorization: Basic ..." header, GBK bytes decoded to UTF-8.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view header);

} // namespace lanjie::server
