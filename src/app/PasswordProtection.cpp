/*
 * Keeps the remembered password sealed under a random per-user key. Protect gets the key through
 * ReadOrMakeKey, seals the password bytes with AES-256-GCM in Seal, and stores the marker followed
 * by base64 of nonce, ciphertext and tag. Reveal strips the marker, decodes the base64 and opens
 * the value with Open, using the key from ReadKey. Only Protect ever creates a key file, so a
 * missing key makes Reveal fail rather than replacing the key. Seal and Open both feed the same
 * marker as authenticated data, so the two must change together.
 */
#include "app/PasswordProtection.h"

#include "core/AtomicFile.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lanjie {

namespace {

constexpr std::string_view kMarker = "{protected}";
// AES-256 takes a 32-byte key; ReadKey refuses a key file of any other length.
constexpr std::size_t kKeySize = 32;
// Each Seal draws a fresh 12-byte nonce, and Open reads it back from the first 12 bytes of a
// sealed value.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

struct CipherFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Both overloads view a string's bytes as the unsigned buffer OpenSSL takes, without copying.
const unsigned char* U(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}
const unsigned char* U(std::string_view s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The marker is bound into the tag, so a value cannot be moved to another meaning unnoticed.
std::optional<std::string> Seal(const std::string& key, const std::string& plain)
{
    std::string nonce(kNonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(nonce.size())) != 1)
        return std::nullopt;
    Cipher ctx(EVP_CIPHER_CTX_new());
    // GCM adds no padding, so the ciphertext is as long as the plaintext; the extra 16 bytes leave
    // room for whatever Final writes.
    std::string out(plain.size() + 16, '\0');
    int n = 0, total = 0;
    // The Update call with a null output buffer adds the marker as authenticated data only, and it
    // must come before the plaintext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, U(kMarker), static_cast<int>(kMarker.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, U(plain),
                          static_cast<int>(plain.size())) != 1)
        return std::nullopt;
    total = n;
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &n) != 1)
        return std::nullopt;
    total += n;
    out.resize(static_cast<std::size_t>(total));
    std::string tag(kTagSize, '\0');
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
        return std::nullopt;
    // The layout is nonce, ciphertext, tag. For example, a 5-byte password gives 12 + 5 + 16 = 33
    // bytes, which base64 turns into 44 characters.
    return nonce + out + tag;
}

std::optional<std::string> Open(const std::string& key, const std::string& sealed)
{
    // A value shorter than 28 bytes cannot hold a nonce and a tag; an empty body is allowed and
    // opens to an empty string.
    if (sealed.size() < kNonceSize + kTagSize)
        return std::nullopt;
    const std::string nonce = sealed.substr(0, kNonceSize);
    const std::string body = sealed.substr(kNonceSize, sealed.size() - kNonceSize - kTagSize);
    std::string tag = sealed.substr(sealed.size() - kTagSize);
    Cipher ctx(EVP_CIPHER_CTX_new());
    std::string out(body.size() + 16, '\0');
    int n = 0, total = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n, U(kMarker), static_cast<int>(kMarker.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, U(body),
                          static_cast<int>(body.size())) != 1)
        return std::nullopt;
    total = n;
    // The expected tag must be set before Final. Final fails unless key, nonce, marker and body
    // all match, and no plaintext is returned then.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &n) != 1)
        return std::nullopt;
    total += n;
    out.resize(static_cast<std::size_t>(total));
    return out;
}

} // namespace

PasswordProtection::PasswordProtection(std::filesystem::path keyFile) : m_keyFile(std::move(keyFile)) {}

std::filesystem::path PasswordProtection::DefaultKeyFile()
{
    std::filesystem::path base;
    // An empty variable counts as unset; when HOME is missing too, the key goes under the
    // temporary folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = std::filesystem::temp_directory_path();
    return base / "lanjie" / "password.key";
}

bool PasswordProtection::IsProtected(const Text& stored)
{
    return stored.StartsWith(Text::Ascii(kMarker));
}

std::optional<std::string> PasswordProtection::ReadKey() const
{
    std::ifstream in(m_keyFile, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file of any other length, an empty one included, is refused rather than padded or cut.
    if (key.size() != kKeySize)
        return std::nullopt;
    return key;
}

std::optional<std::string> PasswordProtection::ReadOrMakeKey()
{
    if (auto key = ReadKey())
        return key;
    std::error_code ec;
    if (std::filesystem::exists(m_keyFile, ec)) {
        // A damaged key is kept aside, never silently thrown away.
        auto aside = m_keyFile;
        aside += ".damaged";
        // If the rename fails, no new key is made, so the damaged file is never overwritten.
        std::filesystem::rename(m_keyFile, aside, ec);
        if (ec)
            return std::nullopt;
    }
    const auto folder = m_keyFile.parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return std::nullopt;
        ::chmod(folder.c_str(), 0700);
    }
    std::string key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
        return std::nullopt;

    // Readable by the user alone from the start, written whole, then put in place.
    using fs_perms = std::filesystem::perms;
    if (!WriteFileAtomically(m_keyFile, key, fs_perms::owner_read | fs_perms::owner_write))
        return std::nullopt;
    return key;
}

std::optional<Text> PasswordProtection::Protect(const Text& password)
{
    // An empty password needs no key, so it is stored empty and no key file is created.
    if (password.Empty())
        return Text();
    const auto key = ReadOrMakeKey();
    if (!key)
        return std::nullopt;
    const auto sealed = Seal(*key, password.Bytes());
    if (!sealed)
        return std::nullopt;
    const QByteArray encoded = QByteArray(sealed->data(), static_cast<qsizetype>(sealed->size())).toBase64();
    return Text::Ascii(kMarker) + Text(std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())));
}

std::optional<Text> PasswordProtection::Reveal(const Text& stored) const
{
    // A value without the marker is returned unchanged; this is how plain values from older
    // installations are read.
    if (!IsProtected(stored))
        return stored;
    const auto key = ReadKey();
    if (!key)
        return std::nullopt;
    const std::string& bytes = stored.Bytes();
    // Decoding stops at any character outside base64, so a hand-edited value fails instead of
    // opening to wrong bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(bytes.data() + kMarker.size(), static_cast<qsizetype>(bytes.size() - kMarker.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto opened =
        Open(*key, std::string(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size())));
    // A plaintext that contains a NUL byte is refused as well.
    if (!opened || opened->find('\0') != std::string::npos)
        return std::nullopt;
    return Text(*opened);
}

} // namespace lanjie
