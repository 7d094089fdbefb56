// The administrator's log beside the program: what a failure writes, and that it stays bounded.
#include "core/Log.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

struct FileLogScope
{
    FileLogScope(const std::filesystem::path& folder, LogOptions options = {}) { StartFileLog(folder, options); }
    ~FileLogScope() { StopFileLog(); }
};

} // namespace

TEST(FileLog, WritesCategoryKindAndTextIntoLogsBesideTheProgram)
{
    TempDir dir;
    {
        FileLogScope log(dir.Path());
        qCWarning(lcFiles) << "day file save failed:" << QStringLiteral("mirbase/2026年12月13日.td");
    }
    // The folder did not exist before: the log makes it.
    const std::string text = ReadFileBytes(LogFilePath(dir.Path()));
    EXPECT_NE(text.find("warning lanjie.files: day file save failed: \"mirbase/2026年12月13日.td\""), std::string::npos)
        << text;
    // The libraries' everyday warnings stay out of the administrator's file.
    {
        FileLogScope log(dir.Path());
        qWarning() << "Failed to connect: Connection refused";
    }
    EXPECT_EQ(ReadFileBytes(LogFilePath(dir.Path())).find("Connection refused"), std::string::npos);
    // Nothing reaches the file once the log is stopped.
    qCWarning(lcFiles) << "after stop";
    EXPECT_EQ(ReadFileBytes(LogFilePath(dir.Path())).find("after stop"), std::string::npos);
}

TEST(FileLog, RotatesAtItsLimitAndKeepsOnlyTheNewestFiles)
{
    TempDir dir;
    {
        FileLogScope log(dir.Path(), LogOptions{200, 2});
        for (int i = 0; i < 40; ++i)
            qCWarning(lcOrders) << "worker ended with an exception" << i;
    }
    const auto file = LogFilePath(dir.Path());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".1"));
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".2"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".3"));
    // The newest line is in the current file, and no file grew far past the limit.
    EXPECT_NE(ReadFileBytes(file).find("exception 39"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_LT(std::filesystem::file_size(entry.path()), 400u) << entry.path();
}
