/*
 * Derives salted PBKDF2-HMAC-SHA256 hashes with OpenSSL and writes them as four '$'-separated
 * fields: scheme, iteration count, salt and hash, the last two in lowercase hex. HashPassword
 * draws a fresh random salt on each call. VerifyPassword splits a stored text back into its
 * fields, derives again with the stored salt and count, and compares the results in constant time.
 */
#include "Password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

namespace lanjie::server {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string ToHex(const std::vector<unsigned char>& bytes)
{
    // Each byte becomes two digits, high nibble first: 0xA5 gives "a5".
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::optional<std::vector<unsigned char>> FromHex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::vector<unsigned char> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned value = 0;
        // Each pair of characters is one byte. The ptr check refuses a pair that from_chars reads
        // only in part, such as "a-".
        auto [ptr, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
        if (ec != std::errc() || ptr != hex.data() + 2 * i + 2)
            return std::nullopt;
        out[i] = static_cast<unsigned char>(value);
    }
    return out;
}

bool Derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations,
            std::vector<unsigned char>& out)
{
    // The output is always 32 bytes. The return value says whether OpenSSL reported success.
    out.assign(kHashBytes, 0);
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                             out.data()) == 1;
}

} // namespace

std::string HashPassword(std::string_view password, int iterations)
{
    std::vector<unsigned char> salt(kSaltBytes);
    // An empty text is the failure answer both for a count below 1 and for a failed random source.
    if (iterations < 1 || RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return {};
    std::vector<unsigned char> hash;
    if (!Derive(password, salt, iterations, hash))
        return {};
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + ToHex(salt) + "$" + ToHex(hash);
}

bool VerifyPassword(std::string_view password, std::string_view stored)
{
    // a, b and c are the positions of the first three '$'. A missing one leaves c at npos, and the
    // text is refused.
    const std::size_t a = stored.find('$');
    const std::size_t b = a == std::string_view::npos ? a : stored.find('$', a + 1);
    const std::size_t c = b == std::string_view::npos ? b : stored.find('$', b + 1);
    if (c == std::string_view::npos || stored.substr(0, a) != kScheme)
        return false;
    int iterations = 0;
    const std::string_view iterText = stored.substr(a + 1, b - a - 1);
    auto [ptr, ec] = std::from_chars(iterText.data(), iterText.data() + iterText.size(), iterations);
    // The count is bounded so that a stored text cannot ask for an unbounded amount of derivation
    // work.
    if (ec != std::errc() || ptr != iterText.data() + iterText.size() || iterations < 1 || iterations > 10000000)
        return false;
    auto salt = FromHex(stored.substr(b + 1, c - b - 1));
    auto expected = FromHex(stored.substr(c + 1));
    if (!salt || !expected || expected->empty())
        return false;
    std::vector<unsigned char> hash;
    if (!Derive(password, *salt, iterations, hash) || hash.size() != expected->size())
        return false;
    // CRYPTO_memcmp takes the same time wherever the bytes first differ.
    return CRYPTO_memcmp(hash.data(), expected->data(), hash.size()) == 0;
}

} // namespace lanjie::server
