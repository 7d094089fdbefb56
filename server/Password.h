#pragma once
// Account passwords are kept only as salted PBKDF2-HMAC-SHA256 hashes:
// "pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX". The iteration count travels with the hash so
// it can be raised later without invalidating stored accounts.

#include <optional>
#include <string>
#include <string_view>

namespace lanjie::server {

inline constexpr int kDefaultPasswordIterations = 120000;

// Empty when the system's random source fails.
std::string HashPassword(std::string_view password, int iterations = kDefaultPasswordIterations);
bool VerifyPassword(std::string_view password, std::string_view stored);

} // namespace lanjie::server
