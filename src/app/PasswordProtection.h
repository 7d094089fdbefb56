#pragma once
// The remembered login password, never stored in the clear.
//
// "系统配置" / "密码" holds the marker "{protected}" followed by base64 of a 12-byte nonce, the
// AES-256-GCM ciphertext and its 16-byte tag. The 32-byte key lives outside the INI file, in a
// file only the user can read (by default ~/.config/lanjie/password.key, made on first use),
// so a copy of the configuration file alone gives nothing away. A plain value left by an older
// installation is still accepted; the login window rewrites it protected at the next successful
// login.

#include "web/Text.h"

#include <filesystem>
#include <optional>

namespace lanjie {

class PasswordProtection
{
public:
    explicit PasswordProtection(std::filesystem::path keyFile);

    // The user's key file: $XDG_CONFIG_HOME (or ~/.config) / lanjie / password.key.
    static std::filesystem::path DefaultKeyFile();
    static bool IsProtected(const Text& stored);

    const std::filesystem::path& KeyFile() const { return m_keyFile; }

    // The value to store for a password: empty for an empty password, else the protected form.
    // Nothing when no key can be had (the key file cannot be read or made): store nothing then.
    std::optional<Text> Protect(const Text& password);

    // The password behind a stored value: a plain value as it stands, a protected one opened
    // with the key. Nothing when a protected value cannot be opened (key missing or another
    // user's, value damaged).
    std::optional<Text> Reveal(const Text& stored) const;

private:
    std::optional<std::string> ReadKey() const;
    std::optional<std::string> ReadOrMakeKey();

    std::filesystem::path m_keyFile;
};

} // namespace lanjie
