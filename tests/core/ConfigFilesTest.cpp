/*
 * Tests for ConfigFiles, which reads and writes key=value files with bracketed sections in one
 * folder, one file per ConfigFile value. Each test makes a fresh TempDir, seeds a file's raw bytes
 * with WriteFileBytes, acts through a ConfigFiles object, then compares the file's raw bytes with
 * ReadFileBytes. Together they pin down several rules. Reading is lenient about whitespace,
 * quotes, malformed lines and ASCII letter case. A write changes only the line it targets and
 * keeps every other byte and line end. Numbered lists are a count key plus prefix-numbered keys. A
 * refused or failed write leaves the disk as it was.
 */
#include "core/ConfigFiles.h"
#include "common/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace lanjie;
using lanjie::test::ReadFileBytes;
using lanjie::test::TempDir;
using lanjie::test::WriteFileBytes;

namespace {

// Turns a UTF-8 literal into the bytes a Text holds, so expected file contents can be written
// readably in this source; the raw byte comparisons then show that files without a byte-order mark
// are read and written in Text's encoding.
std::string Gbk(const char* utf8)
{
    return Text::FromUtf8(utf8).Bytes();
}

} // namespace

// A missing file reads as an empty Text, as 0 from ReadInt, and as an empty list. The first Write
// creates the file and the section, and each new line ends in CR LF when there is no earlier line
// to copy.
TEST(ConfigFiles, MissingFileReadsEmptyAndWriteCreatesIt)
{
    TempDir dir;
    ConfigFiles config(dir.Path());
    EXPECT_EQ(config.Read(ConfigFile::System, "智能客服"_gbk, "响铃"_gbk), Text());
    EXPECT_EQ(config.ReadInt(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk), 0);
    EXPECT_TRUE(config.ReadList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk).empty());

    ASSERT_TRUE(config.Write(ConfigFile::System, "智能客服"_gbk, "响铃"_gbk, Text::Ascii("5")));
    ASSERT_TRUE(config.Write(ConfigFile::System, "智能客服"_gbk, "静音"_gbk, Text::Ascii("400")));
    EXPECT_EQ(ReadFileBytes(dir / "系统配置.ini"), Gbk("[智能客服]\r\n响铃=5\r\n静音=400\r\n"));
    EXPECT_EQ(config.ReadInt(ConfigFile::System, "智能客服"_gbk, "静音"_gbk), 400);
    // PathOf only joins the folder with each file's fixed name; these files need not exist.
    EXPECT_EQ(config.PathOf(ConfigFile::Phone), dir / "电话管理.ini");
    EXPECT_EQ(config.PathOf(ConfigFile::Performance), dir / "绩效统计.ini");
}

TEST(ConfigFiles, WriterKeepsEveryOtherLine)
{
    TempDir dir;
    // The seed holds a comment line, a blank line and a section the program does not know. All of
    // them must come through the three writes byte for byte.
    const std::string original = Gbk("; 由安装人员维护\n[位置]\n位置=1\n位置1=门诊楼\n\n[其他]\n未知=保留\n");
    WriteFileBytes(dir / "系统配置.ini", original);
    ConfigFiles config(dir.Path());

    // Replacing 位置1 and then appending puts the new 位置2 right after 位置1 and before the blank line,
    // and rewrites the count from 1 to 2. The new section goes to the end of the file with the
    // bare LF of the line before it.
    ASSERT_TRUE(config.Write(ConfigFile::System, "位置"_gbk, "位置1"_gbk, "住院楼"_gbk));
    ASSERT_TRUE(config.AppendToList(ConfigFile::System, "位置"_gbk, "位置"_gbk, "位置"_gbk, "行政楼"_gbk));
    ASSERT_TRUE(config.Write(ConfigFile::System, "新节"_gbk, "键"_gbk, "值"_gbk));
    EXPECT_EQ(
        ReadFileBytes(dir / "系统配置.ini"),
        Gbk("; 由安装人员维护\n[位置]\n位置=2\n位置1=住院楼\n位置2=行政楼\n\n[其他]\n未知=保留\n[新节]\n键=值\n"));
    // No temporary file is left behind.
    int files = 0;
    // Only the configuration file may remain, so any temporary file used for the write must be
    // gone.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(ConfigFiles, NumberedLists)
{
    TempDir dir;
    // The count says 3 but only entries 1 and 3 exist, so the list follows the count and fills the
    // gap with an empty Text rather than shortening.
    WriteFileBytes(dir / "系统配置.ini", Gbk("[派工师傅]\r\n派工人数=3\r\n派工1=张三\r\n派工3=王五\r\n"));
    ConfigFiles config(dir.Path());
    auto list = config.ReadList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], "张三"_gbk);
    EXPECT_EQ(list[1], Text());
    EXPECT_EQ(list[2], "王五"_gbk);

    // First entry of an empty list: count first, then the entry.
    ASSERT_TRUE(config.AppendToList(ConfigFile::System, "位置"_gbk, "位置"_gbk, "位置"_gbk, "门诊楼"_gbk));
    // Appending to a list with no count key writes count 1 and entry 1.
    EXPECT_EQ(config.Read(ConfigFile::System, "位置"_gbk, "位置"_gbk), Text::Ascii("1"));
    EXPECT_EQ(config.Read(ConfigFile::System, "位置"_gbk, "位置1"_gbk), "门诊楼"_gbk);

    // A count that is not a number gives an empty list even though 派工1 exists. This checks the
    // Phone file, not the System file.
    WriteFileBytes(dir / "电话管理.ini", Gbk("[派工师傅]\n派工人数=abc\n派工1=x\n"));
    EXPECT_TRUE(config.ReadList(ConfigFile::Phone, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk).empty());
}

TEST(ConfigFiles, ToleratesOddFiles)
{
    TempDir dir;
    ConfigFiles config(dir.Path());
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // Each case must still yield the same value. The cases cover a UTF-8 byte-order mark and
    // spaces around names and values inside the brackets. They also cover lines with no "=", an
    // unclosed bracket and a key-less "=x" before the real section, a quoted value, and a last
    // line with no line end.
    const Case cases[] = {
        {"utf8 bom", "\xEF\xBB\xBF[服务器]\r\n地址=http://h:1\r\n"},
        {"crlf and blanks", Gbk("[ 服务器 ]\r\n  地址 =  http://h:1  \r\n")},
        {"malformed lines", Gbk("garbage\n[服务器\n[服务器]\nno equals\n=x\n地址=http://h:1")},
        {"quoted value", Gbk("[服务器]\n地址=\"http://h:1\"\n")},
        {"case of ascii letters", Gbk("[服务器]\n地址=http://h:1\n")},
    };
    for (const auto& c : cases) {
        WriteFileBytes(dir / "系统配置.ini", c.bytes);
        EXPECT_EQ(config.Read(ConfigFile::System, "服务器"_gbk, "地址"_gbk), Text::Ascii("http://h:1")) << c.name;
    }
    // Section and key names match whatever the case of their ASCII letters.
    WriteFileBytes(dir / "系统配置.ini", "[Server]\nAddress=x\n");
    EXPECT_EQ(config.Read(ConfigFile::System, Text::Ascii("SERVER"), Text::Ascii("address")), Text::Ascii("x"));

    // A file with a byte-order mark stays UTF-8 when written.
    WriteFileBytes(dir / "系统配置.ini", "\xEF\xBB\xBF[服务器]\r\n地址=a\r\n");
    // The seed is raw UTF-8 from this source file, not passed through Gbk. The expected bytes show
    // that the appended line is also UTF-8 and copies the CR LF of the line before it.
    ASSERT_TRUE(config.Write(ConfigFile::System, "服务器"_gbk, "证书"_gbk, "证书.pem"_gbk));
    EXPECT_EQ(ReadFileBytes(dir / "系统配置.ini"), "\xEF\xBB\xBF[服务器]\r\n地址=a\r\n证书=证书.pem\r\n");
}

TEST(ConfigFiles, RefusesNamesThatBreakTheLayout)
{
    TempDir dir;
    ConfigFiles config(dir.Path());
    // A key with "=", a key starting with "[", a section containing "]" and a value with a line
    // break would each change how the file parses when read back. Each one is refused.
    EXPECT_FALSE(config.Write(ConfigFile::Phone, "病区电话"_gbk, Text::Ascii("a=b"), Text::Ascii("x")));
    EXPECT_FALSE(config.Write(ConfigFile::Phone, "病区电话"_gbk, Text::Ascii("[a"), Text::Ascii("x")));
    EXPECT_FALSE(config.Write(ConfigFile::Phone, Text::Ascii("a]b"), Text::Ascii("k"), Text::Ascii("x")));
    EXPECT_FALSE(config.Write(ConfigFile::Phone, "病区电话"_gbk, Text::Ascii("k"), Text::Ascii("x\r\ny=z")));
    // The refusals happen before any file is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "电话管理.ini"));
    // "=" inside a value is fine: only the first "=" of a line separates.
    ASSERT_TRUE(config.Write(ConfigFile::Phone, "病区电话"_gbk, Text::Ascii("61234"), Text::Ascii("a=b")));
    EXPECT_EQ(config.Read(ConfigFile::Phone, "病区电话"_gbk, Text::Ascii("61234")), Text::Ascii("a=b"));
}

TEST(ConfigFiles, FailedWriteReportsFalseAndKeepsFile)
{
    TempDir dir;
    // The folder path runs through "missing-parent", which is then made a plain file. Creating the
    // folder therefore fails, and the write must report false and leave that file's bytes alone.
    ConfigFiles config(dir.Path() / "missing-parent" / "file-not-dir");
    WriteFileBytes(dir / "missing-parent", "a file where a folder should be");
    EXPECT_FALSE(config.Write(ConfigFile::System, "a"_gbk, "b"_gbk, "c"_gbk));
    EXPECT_EQ(ReadFileBytes(dir / "missing-parent"), "a file where a folder should be");
}

TEST(ConfigFiles, FolderInPlaceOfTheFile)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "系统配置.ini");
    ConfigFiles config(dir.Path());
    // A directory at the file's path reads as empty and makes Write fail without removing the
    // directory.
    EXPECT_EQ(config.Read(ConfigFile::System, "a"_gbk, "b"_gbk), Text());
    EXPECT_FALSE(config.Write(ConfigFile::System, "a"_gbk, "b"_gbk, "c"_gbk));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "系统配置.ini"));
}

TEST(ConfigFiles, ConcurrentAppendsLoseNothing)
{
    TempDir dir;
    ConfigFiles config(dir.Path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&config, t] {
            for (int i = 0; i < 10; ++i)
                config.AppendToList(ConfigFile::System, "位置"_gbk, "位置"_gbk, "位置"_gbk, Text::Number(t * 100 + i));
        });
    for (auto& th : threads)
        th.join();
    auto list = config.ReadList(ConfigFile::System, "位置"_gbk, "位置"_gbk, "位置"_gbk);
    ASSERT_EQ(list.size(), 40u);
    std::set<Text> unique(list.begin(), list.end());
    EXPECT_EQ(unique.size(), 40u);
}

TEST(ConfigFiles, RewriteKeepsEachLineEndAsItWas)
{
    TempDir dir;
    ConfigFiles config(dir.Path());
    struct Case
    {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        std::string after;
    };
    // Files touched by hand on both kinds of system: a line's own end never changes, and a new
    // line takes the end of the line it follows.
    const Case cases[] = {
        {"bare LF, value changed", Gbk("[a]\nk=1\nj=2\n"), "a", "k", Gbk("[a]\nk=v\nj=2\n")},
        {"bare LF, key added", Gbk("[a]\nk=1\n\n[b]\nx=1\n"), "a", "新", Gbk("[a]\nk=1\n新=v\n\n[b]\nx=1\n")},
        {"bare LF, section added", Gbk("[a]\nk=1\n"), "b", "k", Gbk("[a]\nk=1\n[b]\nk=v\n")},
        {"mixed, value changed", Gbk("[a]\nk=1\r\nj=2\n"), "a", "j", Gbk("[a]\nk=1\r\nj=v\n")},
        {"mixed, key added after LF", Gbk("[a]\r\nk=1\n[b]\r\nx=1\r\n"), "a", "j",
         Gbk("[a]\r\nk=1\nj=v\n[b]\r\nx=1\r\n")},
        {"mixed, key added after CR LF", Gbk("[a]\nk=1\r\n[b]\nx=1\n"), "a", "j", Gbk("[a]\nk=1\r\nj=v\r\n[b]\nx=1\n")},
        {"last line without end", Gbk("[a]\nk=1"), "a", "j", Gbk("[a]\nk=1\nj=v\n")},
        {"last line without end kept", Gbk("[a]\nk=1\nj=2"), "a", "j", Gbk("[a]\nk=1\nj=v")},
        {"byte-order mark, bare LF", "\xEF\xBB\xBF[a]\nk=1\n", "a", "j", "\xEF\xBB\xBF[a]\nk=1\nj=v\n"},
        // A UTF-8 file's characters that GBK lacks stay as they were on the lines not written.
        {"byte-order mark, characters beyond GBK", "\xEF\xBB\xBF; 😀 €\n[a]\nk=𠀀\n", "a", "j",
         "\xEF\xBB\xBF; 😀 €\n[a]\nk=𠀀\nj=v\n"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(dir / "系统配置.ini", c.before);
        ASSERT_TRUE(
            config.Write(ConfigFile::System, Text::FromUtf8(c.section), Text::FromUtf8(c.key), Text::Ascii("v")))
            << c.name;
        EXPECT_EQ(ReadFileBytes(dir / "系统配置.ini"), c.after) << c.name;
        // Reading back after each write shows that the rewritten file still parses to the value
        // written.
        EXPECT_EQ(config.Read(ConfigFile::System, Text::FromUtf8(c.section), Text::FromUtf8(c.key)), Text::Ascii("v"))
            << c.name;
    }
}

TEST(ConfigFiles, ListEntriesReadAsSingleKeysDo)
{
    TempDir dir;
    // Names differ in the case of ASCII letters, a key repeats (the first counts), a second
    // section of the same name is not read, values are quoted, an entry is missing.
    WriteFileBytes(dir / "系统配置.ini", Gbk("[其他]\nN=9\nItem1=no\n"
                                             "[Lists]\nn=4\nITEM1=一\nitem2=\"二\"\nItem2=重复\nitem4= 四 \n"
                                             "[lists]\nitem3=不读\n"));
    ConfigFiles config(dir.Path());
    const auto list = config.ReadList(ConfigFile::System, Text::Ascii("LISTS"), Text::Ascii("N"), Text::Ascii("item"));
    ASSERT_EQ(list.size(), 4u);
    // Each list entry must equal a single Read of item1 to item4, so list reading and key reading
    // follow the same rules.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(list[static_cast<std::size_t>(i - 1)],
                  config.Read(ConfigFile::System, Text::Ascii("LISTS"), Text::Ascii("item") + Text::Number(i)))
            << i;
    EXPECT_EQ(list[0], "一"_gbk);
    EXPECT_EQ(list[1], "二"_gbk);
    EXPECT_EQ(list[2], Text());
    EXPECT_EQ(list[3], "四"_gbk);
}
