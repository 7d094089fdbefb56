// Item add and location add windows, and the checks every append makes before writing.
#include "reflists/ItemAddWindow.h"
#include "reflists/LocationAddWindow.h"
#include "orders/ReferenceLists.h"

#include "common/RefListFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

using namespace lanjie;
using lanjie::test::RefListFixture;

namespace {

// Two categories under 项目分类: 水电 with three items and 门窗 with none. Each category's count is stored
// under its own name, and its items under that name followed by 1, 2, 3.
const char* kCatalogue = "[项目分类]\r\n分类=2\r\n分类1=水电\r\n分类2=门窗\r\n水电=3\r\n水电1=灯泡\r\n"
                         "水电2=插座\r\n水电3=开关\r\n";

using ItemAddTest = RefListFixture;
using LocationAddTest = RefListFixture;

} // namespace

TEST_F(ItemAddTest, LayoutAndCategories)
{
    WriteSystemIni(kCatalogue);
    ItemAddWindow window(config, messages);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("项目添加"));
    // Size and geometries are fixed pixel values, so the window layout is checked exactly.
    EXPECT_EQ(window.size(), QSize(328, 333));
    EXPECT_EQ(window.CategoryBox()->geometry(), QRect(41, 16, 256, 41));
    EXPECT_EQ(window.NameBox()->geometry(), QRect(41, 88, 256, 56));
    EXPECT_EQ(window.AddButton()->geometry(), QRect(57, 176, 224, 88));
    EXPECT_EQ(window.AddButton()->text(), QStringLiteral("项目添加"));

    // Index 0 is a prompt entry, so the categories follow from index 1 in file order.
    ASSERT_EQ(window.CategoryBox()->count(), 3);
    EXPECT_EQ(window.CategoryBox()->currentIndex(), 0);
    EXPECT_EQ(window.CategoryBox()->itemText(0), QStringLiteral("请选择项目分类"));
    EXPECT_EQ(window.CategoryBox()->itemText(1), QStringLiteral("水电"));
    EXPECT_EQ(window.CategoryBox()->itemText(2), QStringLiteral("门窗"));
}

TEST_F(ItemAddTest, AppendsUnderTheChosenCategoryAndStaysOpen)
{
    WriteSystemIni(kCatalogue);
    ItemAddWindow window(config, messages);
    ASSERT_NO_FATAL_FAILURE(ShowActive(window));
    window.CategoryBox()->setCurrentIndex(1);
    Type(window.NameBox(), QStringLiteral("水龙头"));
    QTest::mouseClick(window.AddButton(), Qt::LeftButton);

    ExpectOneMessage(QStringLiteral("项目添加成功！"), MessageIcon::Information);
    // Appending raises the count from 3 to 4 and writes the new item under 水电4, leaving the
    // existing items untouched.
    EXPECT_EQ(Read("项目分类", "水电"), QStringLiteral("4"));
    EXPECT_EQ(Read("项目分类", "水电4"), QStringLiteral("水龙头"));
    EXPECT_EQ(Read("项目分类", "水电3"), QStringLiteral("开关"));
    // The category stays selected and the name box is emptied, so another item can be entered
    // straight away.
    EXPECT_EQ(window.CategoryBox()->currentIndex(), 1);
    EXPECT_EQ(window.NameBox()->text(), QString());
    EXPECT_TRUE(window.isVisible());

    // The first item of an empty category is number 1.
    window.CategoryBox()->setCurrentIndex(2);
    Type(window.NameBox(), QStringLiteral("合页"));
    QTest::mouseClick(window.AddButton(), Qt::LeftButton);
    ExpectOneMessage(QStringLiteral("项目添加成功！"), MessageIcon::Information);
    EXPECT_EQ(Read("项目分类", "门窗"), QStringLiteral("1"));
    EXPECT_EQ(Read("项目分类", "门窗1"), QStringLiteral("合页"));
}

TEST_F(ItemAddTest, RefusalsWriteNothingAndKeepTheTypedName)
{
    struct Case
    {
        const char* ini;
        int category;
        QString name;
        QString message;
    };
    // Every case must show exactly one warning, leave the file byte-identical and keep the typed
    // name. The cases cover no category chosen, an empty name, a count that is not a number, a
    // line break in the name, and a character GBK cannot encode.
    const Case cases[] = {
        {kCatalogue, 0, QStringLiteral("水龙头"), QStringLiteral("请选择项目分类")},
        {kCatalogue, 1, QString(), QStringLiteral("请输入项目信息")},
        // A count that is not a number reads as 0; appending would overwrite item 1.
        {"[项目分类]\r\n分类=1\r\n分类1=水电\r\n水电=三\r\n水电1=灯泡\r\n", 1, QStringLiteral("水龙头"),
         ListWriteMessage({ListWrite::BadCount, "水电"_gbk})},
        {kCatalogue, 1, QStringLiteral("水龙\n头"), ListWriteMessage({ListWrite::BadValue, {}})},
        // Would be stored as "水龙头?".
        {kCatalogue, 1, QStringLiteral("水龙头\U0001F6B0"), ListWriteMessage({ListWrite::NotGbk, {}})},
    };
    for (const auto& c : cases) {
        WriteSystemIni(c.ini);
        const std::string before = SystemIni();
        // A new window per case, built after the file is written, so it loads that case's
        // categories.
        ItemAddWindow window(config, messages);
        window.CategoryBox()->setCurrentIndex(c.category);
        window.NameBox()->setText(c.name);
        QTest::mouseClick(window.AddButton(), Qt::LeftButton);
        // Labels any failure with the message expected for that case.
        SCOPED_TRACE(c.message.toStdString());
        ExpectOneMessage(c.message, MessageIcon::Warning);
        EXPECT_EQ(SystemIni(), before);
        EXPECT_EQ(window.NameBox()->text(), c.name);
    }
}

TEST_F(LocationAddTest, FirstLocationIntoAFileWithoutTheSection)
{
    // The file has another section but no 位置 section; the exact bytes checked below show the new
    // section appended after the existing text, with CRLF endings.
    WriteSystemIni("[智能客服]\r\n响铃=5\r\n");
    LocationAddWindow window(config, messages);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("位置添加"));
    EXPECT_EQ(window.size(), QSize(315, 250));
    EXPECT_EQ(window.NameBox()->geometry(), QRect(26, 23, 256, 56));
    EXPECT_EQ(window.AddButton()->geometry(), QRect(42, 111, 224, 88));
    EXPECT_EQ(window.AddButton()->text(), QStringLiteral("位置添加"));
    ASSERT_NO_FATAL_FAILURE(ShowActive(window));

    Type(window.NameBox(), QStringLiteral("门诊楼"));
    QTest::mouseClick(window.AddButton(), Qt::LeftButton);
    ExpectOneMessage(QStringLiteral("位置添加成功！"), MessageIcon::Information);
    EXPECT_EQ(SystemIni(), Text::FromUtf8("[智能客服]\r\n响铃=5\r\n[位置]\r\n位置=1\r\n位置1=门诊楼\r\n").Bytes());
    EXPECT_EQ(window.NameBox()->text(), QString());

    // The second add reads the count the first one wrote, so 住院楼 becomes number 2.
    Type(window.NameBox(), QStringLiteral("住院楼"));
    QTest::mouseClick(window.AddButton(), Qt::LeftButton);
    ExpectOneMessage(QStringLiteral("位置添加成功！"), MessageIcon::Information);
    EXPECT_EQ(Read("位置", "位置"), QStringLiteral("2"));
    EXPECT_EQ(Read("位置", "位置2"), QStringLiteral("住院楼"));
}

TEST_F(LocationAddTest, EmptyBoxRefusesSilentlyAndDamagedCountIsNotOverwritten)
{
    WriteSystemIni("[位置]\r\n位置=x\r\n位置1=门诊楼\r\n");
    const std::string before = SystemIni();
    LocationAddWindow window(config, messages);
    // With the name box empty, the click shows no message and writes nothing.
    QTest::mouseClick(window.AddButton(), Qt::LeftButton);
    EXPECT_TRUE(messages.Shown().empty());
    EXPECT_EQ(SystemIni(), before);

    window.NameBox()->setText(QStringLiteral("住院楼"));
    QTest::mouseClick(window.AddButton(), Qt::LeftButton);
    // The count "x" is not a number, so the append is refused with BadCount naming 位置, as with the
    // item count 三 above.
    ExpectOneMessage(ListWriteMessage({ListWrite::BadCount, "位置"_gbk}), MessageIcon::Warning);
    EXPECT_EQ(SystemIni(), before);
    EXPECT_EQ(window.NameBox()->text(), QStringLiteral("住院楼"));
}

TEST(ReferenceLists, StorableKeys)
{
    struct Case
    {
        const char* key;
        bool storable;
    };
    // Keys are refused if they contain "=" or a line break, if their first non-space character is
    // "[" or ";", or if they are empty or only spaces; "[" or ";" later in the key is accepted.
    const Case cases[] = {
        {"张三", true},  {"张[三", true},  {"a;b", true},    {"张=三", false}, {"[张三", false},
        {" [张三", false}, {";张三", false}, {"张\r\n三", false}, {"", false},     {"   ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsStorableKey(Text::FromUtf8(c.key)), c.storable) << c.key;
}

TEST(ReferenceLists, FailedWriteIsReportedNotClaimedAsSuccess)
{
    test::TempDir dir;
    // The program folder is a plain file here: no write can succeed.
    test::WriteFileBytes(dir / "folder", "x");
    // ConfigFiles is rooted at a path that is a plain file.
    ConfigFiles config(dir / "folder");
    const auto result = AppendLocation(config, "门诊楼"_gbk);
    EXPECT_EQ(result.code, ListWrite::WriteFailed);
    // The failure comes with message text that callers can show.
    EXPECT_FALSE(ListWriteMessage(result).isEmpty());
}
