/*
 * Decides who is asking. Login and LookUp admit an attempt under m_lock and count one failure
 * against an account key and an address key before any slow work. Login then runs the hash check
 * on m_checks without the lock, and relocks to take the count back on success or on Busy, or to
 * report the failure. Check parses a Basic header, looks its HMAC key up in m_verified, and makes
 * concurrent requests with the same credentials wait on m_verifiedChanged while one of them runs
 * Login. m_failures, m_proven, m_verified and m_verifying are shared between threads and are read
 * or changed only with m_lock held.
 */
#include "Auth.h"

#include "Password.h"
#include "WireText.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <iostream>

namespace lanjie::server {
namespace {

// Decodes standard Base64 (A–Z, a–z, 0–9, + and /); any other character, including whitespace or
// an '=' inside the text, gives nullopt. Bits collect in buffer six at a time, and a byte is
// emitted whenever at least eight are held. So four characters yield three bytes, and two
// characters yield one byte with four bits left over and not emitted.
std::optional<std::string> DecodeBase64(std::string_view in)
{
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    // Padding is stripped from the end only; the number of characters is not checked against a
    // multiple of four.
    while (!in.empty() && in.back() == '=')
        in.remove_suffix(1);
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : in) {
        const int v = sextet(c);
        if (v < 0)
            return std::nullopt;
        // bits is under 8 before each step, so at most 13 low bits are pending; higher bits left
        // from earlier bytes are cut off by the 0xFF mask below.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace

// Leading spaces are skipped, and the scheme must be exactly "Basic " in that case, followed by at
// least one character; trailing spaces and a CR are trimmed before decoding.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view header)
{
    constexpr std::string_view kScheme = "Basic ";
    while (!header.empty() && header.front() == ' ')
        header.remove_prefix(1);
    if (header.size() <= kScheme.size() || header.substr(0, kScheme.size()) != kScheme)
        return std::nullopt;
    std::string_view encoded = header.substr(kScheme.size());
    while (!encoded.empty() && (encoded.back() == ' ' || encoded.back() == '\r'))
        encoded.remove_suffix(1);
    auto decoded = DecodeBase64(encoded);
    if (!decoded)
        return std::nullopt;
    // The split is at the first colon, so a password may hold colons but an account cannot.
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // Both halves are read as GBK; if either fails to convert, the whole header is refused.
    auto account = DecodeValue(std::string_view(*decoded).substr(0, colon), WireEncoding::Gbk);
    auto password = DecodeValue(std::string_view(*decoded).substr(colon + 1), WireEncoding::Gbk);
    if (!account || !password)
        return std::nullopt;
    return std::make_pair(std::move(*account), std::move(*password));
}

namespace {

// Sizes at which m_verified, m_failures and m_proven are pruned.
constexpr std::size_t kMaxRemembered = 4096;
constexpr std::size_t kMaxFailureRecords = 4096;
constexpr std::size_t kMaxProven = 4096;

// Account names come from the wire: no line breaks or other controls into the log.
std::string Printable(std::string_view text)
{
    // Cut to 64 bytes, so a long account name cannot stretch the log line.
    std::string out;
    for (char c : text.substr(0, 64))
        out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    return out;
}

// Fills each hook the caller left empty: the steady clock, VerifyPassword, and a line on stderr.
AuthOptions Completed(AuthOptions options)
{
    if (!options.now)
        options.now = [] { return AuthClock::now(); };
    if (!options.verify)
        options.verify = [](std::string_view password, std::string_view hash) {
            return VerifyPassword(password, hash);
        };
    if (!options.log)
        options.log = [](const std::string& line) { std::cerr << "lanjie-server: " << line << std::endl; };
    return options;
}

// Returns 32 bytes from OpenSSL's generator, used as the HMAC key in CacheKey; an empty result
// turns the credential cache off in Check.
std::string RandomKey()
{
    std::string key(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
        // Without a random key the cache keys would be guessable: remember nothing instead.
        return {};
    }
    return key;
}

} // namespace

// Members are initialized in declaration order, so m_options is already completed when m_checks
// reads checkThreads and maxWaitingChecks. The dummy hash costs one HashPassword, paid once per
// Authenticator.
Authenticator::Authenticator(Storage& storage, AuthOptions options)
    : m_storage(storage), m_options(Completed(std::move(options))), m_dummyHash(HashPassword("lanjie-no-such-account")),
      m_cacheKey(RandomKey()), m_checks(m_options.checkThreads, m_options.maxWaitingChecks)
{
}

// HMAC-SHA256 of account, a NUL and password under the per-process key. The NUL keeps ("ab","c")
// and ("a","bc") apart, and the cache never holds a password itself. An HMAC failure returns
// empty, which Check treats as no caching for that request.
std::string Authenticator::CacheKey(const std::string& account, const std::string& password) const
{
    std::string message = account;
    message.push_back('\0');
    message += password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), m_cacheKey.data(), static_cast<int>(m_cacheKey.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length))
        return {};
    // The plain copy holding the password is wiped before the string is freed.
    OPENSSL_cleanse(message.data(), message.size());
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// A record whose wait is over and whose last failure is at least kFailureMemory (900 s) old is
// dropped here, so its count starts again from zero.
AuthClock::duration Authenticator::WaitFor(const std::string& key, AuthClock::time_point now)
{
    auto it = m_failures.find(key);
    if (it == m_failures.end())
        return AuthClock::duration::zero();
    if (it->second.nextAllowed <= now && now - it->second.last >= kFailureMemory) {
        m_failures.erase(it);
        return AuthClock::duration::zero();
    }
    return it->second.nextAllowed > now ? it->second.nextAllowed - now : AuthClock::duration::zero();
}

// Under the account policy (3 free, lock at 10), the fourth failure waits 1 s, then 2, 4, 8 and 16
// s. The ninth would wait 32 s but is capped at kMaxLoginDelay's 30 s, and the tenth locks for 300
// s. Capping doublings at 16 keeps the shift small whatever the count.
void Authenticator::CountFailure(const std::string& key, int freeFailures, int lockFailures, AuthClock::time_point now)
{
    Failures& f = m_failures[key];
    ++f.count;
    f.last = now;
    if (f.count >= lockFailures) {
        f.nextAllowed = now + kLoginLock;
    } else if (f.count > freeFailures) {
        const int doublings = std::min(f.count - freeFailures - 1, 16);
        f.nextAllowed =
            now + std::min<AuthClock::duration>(std::chrono::seconds(1) * (1LL << doublings), kMaxLoginDelay);
    } else {
        // Within the free failures the key may try again at once.
        f.nextAllowed = now;
    }
}

// Runs only once the map has reached kMaxFailureRecords, and then drops just the records WaitFor
// would drop. Records still waiting or recent stay, so the map can remain above that size.
void Authenticator::Forget(AuthClock::time_point now)
{
    if (m_failures.size() < kMaxFailureRecords)
        return;
    std::erase_if(m_failures, [now](const auto& entry) {
        return entry.second.nextAllowed <= now && now - entry.second.last >= kFailureMemory;
    });
}

// An account that gave its right password from this address within kProvenMemory is counted under
// "proven " plus account, NUL and address, apart from the shared "account " key. An expired proof
// is erased and the shared key is used.
std::string Authenticator::AccountKey(const std::string& account, const std::string& address, AuthClock::time_point now)
{
    std::string pair = account;
    pair.push_back('\0');
    pair += address;
    if (auto it = m_proven.find(pair); it != m_proven.end()) {
        if (now - it->second < kProvenMemory)
            return "proven " + pair;
        m_proven.erase(it);
    }
    return "account " + account;
}

// Undoes one CountFailure. The record goes when its count reaches zero, and its wait is cleared
// once the count is back within the free failures; otherwise the wait set by the higher count
// stays.
void Authenticator::TakeBack(const std::string& key, int freeFailures, AuthClock::time_point now)
{
    auto it = m_failures.find(key);
    if (it == m_failures.end())
        return;
    if (--it->second.count <= 0)
        m_failures.erase(it);
    else if (it->second.count <= freeFailures)
        it->second.nextAllowed = now;
}

void Authenticator::LogFailure(const std::string& account, const std::string& address, const std::string& accountKey,
                               const std::string& addressKey, AuthClock::time_point now)
{
    // operator[] inserts a zero record for a missing key, and a zero count is within the free
    // failures.
    const Failures& byAccount = m_failures[accountKey];
    const Failures& byAddress = m_failures[addressKey];
    // Attempts within the free failures of both policies go unreported.
    if (byAccount.count <= kAccountFreeFailures && byAddress.count <= kAddressFreeFailures)
        return;
    const auto next = std::max(byAccount.nextAllowed, byAddress.nextAllowed);
    // Rounded up, so a wait of 1.2 s is logged as 2 s; the later of the two next-allowed times is
    // the one reported.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(next - now).count();
    const bool locked = byAccount.count >= kAccountLockFailures || byAddress.count >= kAddressLockFailures;
    m_options.log("login failed for account \"" + Printable(account) + "\" from " + Printable(address) + " (" +
                  std::to_string(byAccount.count) + " failures for the account, " + std::to_string(byAddress.count) +
                  " from the address): " + (locked ? "locked" : "next attempt") + " in " + std::to_string(seconds) +
                  " s");
}

// Forget runs first, so the map is pruned before new records are added. The wait is the longer of
// the account's and the address's, and a refusal counts nothing.
std::optional<LoginCheck> Authenticator::Admit(const std::string& account, const std::string& address,
                                               std::string& accountKey, const std::string& addressKey)
{
    const auto now = m_options.now();
    Forget(now);
    accountKey = AccountKey(account, address, now);
    const auto wait = std::max(WaitFor(accountKey, now), WaitFor(addressKey, now));
    if (wait > AuthClock::duration::zero()) {
        LoginCheck check;
        check.outcome = LoginOutcome::Throttled;
        check.retryAfter = std::chrono::ceil<std::chrono::milliseconds>(wait);
        return check;
    }
    // Counted before the slow check and taken back on success, so that attempts made side by
    // side cannot all pass before the first of them failed.
    CountFailure(accountKey, kAccountFreeFailures, kAccountLockFailures, now);
    CountFailure(addressKey, kAddressFreeFailures, kAddressLockFailures, now);
    return std::nullopt;
}

// The lock is held only around admission and around the bookkeeping afterwards. The slow verify
// runs unlocked, so meanwhile other attempts already see the failures Admit added.
LoginCheck Authenticator::Login(const std::string& account, const std::string& password, const std::string& address)
{
    const std::string addressKey = "address " + address;
    std::string accountKey;
    {
        std::lock_guard lock(m_lock);
        if (auto refused = Admit(account, address, accountKey, addressKey))
            return *refused;
    }

    // An unknown account verifies a hash all the same: the answer takes as long as for a known one.
    auto user = m_storage.FindUser(account);
    const std::string_view hash = user ? std::string_view(user->passwordHash) : std::string_view(m_dummyHash);
    // An empty result is handled below as Busy; otherwise it holds whether the password matched
    // the hash.
    const auto proven = m_checks.Run([&] { return m_options.verify(password, hash); });

    LoginCheck check;
    std::lock_guard lock(m_lock);
    // The time is read again, because the check may have taken a while.
    const auto now = m_options.now();
    if (!proven) {
        // Not the asker's failure: every check was taken.
        TakeBack(accountKey, kAccountFreeFailures, now);
        TakeBack(addressKey, kAddressFreeFailures, now);
        check.outcome = LoginOutcome::Busy;
        check.retryAfter = kBusyRetry;
        return check;
    }
    // An unknown account is reported as such even if the dummy hash happened to verify.
    check.outcome = !user ? LoginOutcome::UnknownAccount : *proven ? LoginOutcome::Ok : LoginOutcome::WrongPassword;
    if (check.outcome == LoginOutcome::Ok) {
        // This address's own count starts over; guesses from elsewhere still count against the
        // account for every address that has not proved it.
        if (accountKey.starts_with("proven "))
            m_failures.erase(accountKey);
        else
            TakeBack(accountKey, kAccountFreeFailures, now);
        TakeBack(addressKey, kAddressFreeFailures, now);
        std::string pair = account;
        pair.push_back('\0');
        pair += address;
        // A new pair arriving when the map is full first sweeps expired proofs; if none expired,
        // the pair proven longest ago is evicted, keeping m_proven at kMaxProven.
        if (!m_proven.contains(pair) && m_proven.size() >= kMaxProven) {
            std::erase_if(m_proven, [now](const auto& entry) { return now - entry.second >= kProvenMemory; });
            if (m_proven.size() >= kMaxProven) {
                m_proven.erase(std::min_element(m_proven.begin(), m_proven.end(),
                                                [](const auto& a, const auto& b) { return a.second < b.second; }));
            }
        }
        // For a pair already known this refreshes the time, starting its kProvenMemory again.
        m_proven[pair] = now;
        check.user = std::move(user);
        return check;
    }
    // A wrong password or an unknown account keeps the failures Admit counted.
    LogFailure(account, address, accountKey, addressKey, now);
    return check;
}

// Counts one failure through Admit and never takes it back, then reads the account outside the
// lock; the outcome is never Ok.
LoginCheck Authenticator::LookUp(const std::string& account, const std::string& address)
{
    const std::string addressKey = "address " + address;
    std::string accountKey;
    {
        std::lock_guard lock(m_lock);
        if (auto refused = Admit(account, address, accountKey, addressKey))
            return *refused;
        // Logged at once, since no check follows to decide.
        LogFailure(account, address, accountKey, addressKey, m_options.now());
    }
    LoginCheck check;
    check.user = m_storage.FindUser(account);
    check.outcome = check.user ? LoginOutcome::WrongPassword : LoginOutcome::UnknownAccount;
    return check;
}

// Keeps only the account of an Ok check; Throttled, Busy and refused checks all become nullopt.
std::optional<User> Authenticator::Verify(std::string_view authorization, const std::string& address)
{
    LoginCheck check = Check(authorization, address);
    if (check.outcome != LoginOutcome::Ok)
        return std::nullopt;
    return std::move(check.user);
}

// A header that does not parse returns the default LoginCheck, WrongPassword, without counting any
// failure.
LoginCheck Authenticator::Check(std::string_view authorization, const std::string& address)
{
    LoginCheck check;
    auto credentials = BasicCredentials(authorization);
    if (!credentials)
        return check;
    // With no process key or a failed HMAC the key is empty, and the cache, the waiting and Done
    // all stand aside.
    const std::string key = m_cacheKey.empty() ? std::string() : CacheKey(credentials->first, credentials->second);
    if (!key.empty()) {
        std::unique_lock lock(m_lock);
        // Loops because a waiter woken by notify_all must look again: the check it waited for may
        // have failed and left no entry, or another waiter may have claimed the key first.
        for (;;) {
            auto it = m_verified.find(key);
            if (it != m_verified.end()) {
                // A cache hit returns before Login, so it neither counts toward throttling nor
                // touches storage.
                if (m_options.now() < it->second.until) {
                    check.outcome = LoginOutcome::Ok;
                    check.user = it->second.user;
                    return check;
                }
                m_verified.erase(it);
            }
            // A successful insert means this request now owns the check for the key.
            if (m_verifying.insert(key).second)
                break;
            // The same credentials are being checked: their outcome is this request's too when
            // they pass; when they fail, this request makes its own (counted) attempt.
            m_verifiedChanged.wait(lock);
        }
    }
    // Whatever happens to the check (a storage failure throws), the key is no longer under way.
    struct Done
    {
        Authenticator& self;
        const std::string& key;
        // Runs on every way out of Check, including a throw from Login, and wakes every waiter so
        // one of them can claim the key.
        ~Done()
        {
            if (key.empty())
                return;
            std::lock_guard lock(self.m_lock);
            self.m_verifying.erase(key);
            self.m_verifiedChanged.notify_all();
        }
    } done{*this, key};
    // Login takes m_lock itself, which is why the unique_lock above has already gone out of scope.
    check = Login(credentials->first, credentials->second, address);
    if (check.outcome != LoginOutcome::Ok)
        return check;
    if (!key.empty()) {
        std::lock_guard lock(m_lock);
        const auto now = m_options.now();
        // When the map is full, expired entries go first; if all are still live, the whole cache
        // is dropped rather than one entry chosen.
        if (m_verified.size() >= kMaxRemembered) {
            std::erase_if(m_verified, [now](const auto& entry) { return entry.second.until <= now; });
            if (m_verified.size() >= kMaxRemembered)
                m_verified.clear();
        }
        // Remembered for kCredentialLifetime (120 s) from now, so a changed password affects these
        // credentials only after that.
        m_verified[key] = {*check.user, now + kCredentialLifetime};
    }
    return check;
}

} // namespace lanjie::server
