#include "Auth.h"

#include "Password.h"
#include "WireText.h"

namespace lanjie::server {
namespace {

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
    while (!in.empty() && in.back() == '=')
        in.remove_suffix(1);
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : in) {
        const int v = sextet(c);
        if (v < 0)
            return std::nullopt;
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
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    auto account = DecodeValue(std::string_view(*decoded).substr(0, colon), WireEncoding::Gbk);
    auto password = DecodeValue(std::string_view(*decoded).substr(colon + 1), WireEncoding::Gbk);
    if (!account || !password)
        return std::nullopt;
    return std::make_pair(std::move(*account), std::move(*password));
}

Authenticator::Authenticator(Storage& storage) : m_storage(storage), m_dummyHash(HashPassword("lanjie-no-such-account"))
{
}

LoginCheck Authenticator::Login(const std::string& account, const std::string& password, const std::string&)
{
    LoginCheck check;
    auto user = m_storage.FindUser(account);
    if (!user) {
        VerifyPassword(password, m_dummyHash);
        check.outcome = LoginOutcome::UnknownAccount;
        return check;
    }
    if (!VerifyPassword(password, user->passwordHash)) {
        check.outcome = LoginOutcome::WrongPassword;
        return check;
    }
    check.outcome = LoginOutcome::Ok;
    check.user = std::move(user);
    return check;
}

std::optional<User> Authenticator::Verify(std::string_view authorization, const std::string& address)
{
    auto credentials = BasicCredentials(authorization);
    if (!credentials)
        return std::nullopt;
    LoginCheck check = Login(credentials->first, credentials->second, address);
    if (check.outcome != LoginOutcome::Ok)
        return std::nullopt;
    return check.user;
}

} // namespace lanjie::server
