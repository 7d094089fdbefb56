// Replacing a file: whole or not at all, with the permissions it should have.
#include "core/AtomicFile.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;
namespace fs = std::filesystem;

namespace {

fs::perms Mode(const fs::path& file)
{
    return fs::status(file).permissions() & fs::perms::mask;
}

std::size_t EntriesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(AtomicFile, NewFileInAMissingFolderReplacedFileKeepsItsMode)
{
    TempDir dir;
    const auto file = dir / "mirbase/2026年12月13日.td";
    ASSERT_TRUE(WriteFileAtomically(file, "first"));
    EXPECT_EQ(ReadFileBytes(file), "first");
    EXPECT_EQ(Mode(file),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // A hand-tightened file stays tight when the program rewrites it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(WriteFileAtomically(file, std::string("second\0with zero", 16)));
    EXPECT_EQ(ReadFileBytes(file), std::string("second\0with zero", 16));
    EXPECT_EQ(Mode(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(EntriesIn(file.parent_path()), 1u) << "no temporary file is left behind";
}

TEST(AtomicFile, ExplicitModeIsSetEvenOverAWiderFile)
{
    TempDir dir;
    const auto key = dir / "password.key";
    WriteFileBytes(key, "old");
    fs::permissions(key, fs::perms::all);
    ASSERT_TRUE(WriteFileAtomically(key, "secret", fs::perms::owner_read | fs::perms::owner_write));
    EXPECT_EQ(Mode(key), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFileBytes(key), "secret");
}

TEST(AtomicFile, FailureLeavesTheTargetAndNoTemporaryFile)
{
    TempDir dir;
    // A folder where the file should be: the rename fails, the folder and its content stay.
    fs::create_directories(dir / "系统配置.ini");
    WriteFileBytes(dir / "系统配置.ini/keep", "x");
    EXPECT_FALSE(WriteFileAtomically(dir / "系统配置.ini", "[服务器]"));
    EXPECT_TRUE(fs::is_directory(dir / "系统配置.ini"));
    EXPECT_EQ(ReadFileBytes(dir / "系统配置.ini/keep"), "x");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);

    // A file where the folder should be.
    WriteFileBytes(dir / "mirbase", "not a folder");
    EXPECT_FALSE(WriteFileAtomically(dir / "mirbase/1日.td", "rows"));
    EXPECT_EQ(ReadFileBytes(dir / "mirbase"), "not a folder");
}
