#pragma once
// Who is asking: the login check and the credentials every request carries. Both verify a
// password against its stored hash, which is slow on purpose; the login check is throttled per
// account and per address, and an unknown account costs as much time as a known one.

#include "Storage.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

class Authenticator
{
public:
    explicit Authenticator(Storage& storage);

    // A login attempt by account and password from the peer address.
    LoginCheck Login(const std::string& account, const std::string& password, const std::string& address);

    // The account proven by an "Authorization: Basic ..." header (GBK account and password, as
    // the workstation sends them); nothing when the header is missing, malformed or wrong.
    std::optional<User> Verify(std::string_view authorization, const std::string& address);

private:
    Storage& m_storage;
    std::mutex m_lock;
    std::string m_dummyHash; // verified for unknown accounts, so they take as long as known ones
};

// The account and password of an "Authorization: Basic ..." header, GBK bytes decoded to UTF-8.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view header);

} // namespace lanjie::server
