/*
 * Checks that a password stored with PasswordProtection opens only with the key file that
 * protected it. Protect creates the key on first need, 32 bytes with owner-only permissions in an
 * owner-only folder, and returns a {protected} text. Reveal gives nothing for another key, a
 * changed value or a missing key, and never creates a key. Plain and empty values pass through
 * without a key. A damaged key file is kept aside, and a key that cannot be written makes Protect
 * return nothing.
 */
#include "app/PasswordProtection.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lanjie;

TEST(PasswordProtection, ProtectedValueOpensOnlyWithItsKey)
{
    test::TempDir dir;
    PasswordProtection protection(dir.Path() / "private" / "password.key");
    const Text password = "密码Pass~1"_gbk;
    const auto stored = protection.Protect(password);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(PasswordProtection::IsProtected(*stored));
    EXPECT_TRUE(stored->StartsWith(Text::Ascii("{protected}")));
    EXPECT_EQ(stored->Find(Text::Ascii("Pass")), -1);
    EXPECT_EQ(protection.Reveal(*stored), std::optional<Text>(password));
    // A fresh nonce each time: the same password never gives the same text twice.
    EXPECT_NE(protection.Protect(password), stored);

    struct stat info
    {
    };
    ASSERT_EQ(::stat(protection.KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    // The private folder was created with owner-only permissions on the way.
    ASSERT_EQ(::stat((dir.Path() / "private").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Another key, a damaged value, a missing key: nothing comes out.
    PasswordProtection other(dir.Path() / "other.key");
    ASSERT_TRUE(other.Protect("x"_gbk).has_value());
    EXPECT_FALSE(other.Reveal(*stored).has_value());
    std::string tampered = stored->Bytes();
    // One character near the end is changed to 'A', or to 'B' when it already was 'A', so the
    // value always differs.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(protection.Reveal(Text(tampered)).has_value());
    EXPECT_FALSE(protection.Reveal(Text::Ascii("{protected}not base64!")).has_value());
    // The prefix with nothing after it is refused as well.
    EXPECT_FALSE(protection.Reveal(Text::Ascii("{protected}")).has_value());
    PasswordProtection missing(dir.Path() / "none.key");
    EXPECT_FALSE(missing.Reveal(*stored).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "none.key")); // opening never makes a key
}

TEST(PasswordProtection, PlainAndEmptyValues)
{
    test::TempDir dir;
    PasswordProtection protection(dir.Path() / "password.key");
    EXPECT_EQ(protection.Reveal("旧密码"_gbk), std::optional<Text>("旧密码"_gbk)); // older installations
    // Empty text reveals as empty text rather than as nothing.
    EXPECT_EQ(protection.Reveal(Text()), std::optional<Text>(Text()));
    EXPECT_EQ(protection.Protect(Text()), std::optional<Text>(Text()));
    // Neither plain nor empty values needed a key, so no key file was created.
    EXPECT_FALSE(std::filesystem::exists(protection.KeyFile()));
}

TEST(PasswordProtection, DamagedKeyIsKeptAsideAndUnwritableKeyStoresNothing)
{
    test::TempDir dir;
    const auto keyFile = dir.Path() / "password.key";
    // Five bytes cannot be a 32-byte key.
    test::WriteFileBytes(keyFile, "short");
    PasswordProtection protection(keyFile);
    const auto stored = protection.Protect("pw"_gbk);
    ASSERT_TRUE(stored.has_value());
    // The damaged key is kept beside the new one with its bytes intact, and the new key opens what
    // it protected.
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / "password.key.damaged"), "short");
    EXPECT_EQ(protection.Reveal(*stored), std::optional<Text>("pw"_gbk));

    // A key that cannot be made: a plain file where the key's folder should be.
    test::WriteFileBytes(dir.Path() / "blocked", "");
    PasswordProtection blocked(dir.Path() / "blocked" / "password.key");
    // The failure shows as an empty optional, which LoginWindow treats as "store no password".
    EXPECT_FALSE(blocked.Protect("pw"_gbk).has_value());
}

TEST(PasswordProtection, DefaultKeyFileIsInTheUsersConfigurationFolder)
{
    const auto file = PasswordProtection::DefaultKeyFile();
    EXPECT_EQ(file.filename(), "password.key");
    // Only the last two path parts are fixed: lanjie/password.key.
    EXPECT_EQ(file.parent_path().filename(), "lanjie");
}
