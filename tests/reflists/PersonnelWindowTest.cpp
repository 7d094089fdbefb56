#include "reflists/PersonnelWindow.h"
#include "orders/ReferenceLists.h"
#include "ui/PlaceholderEdit.h"

#include "common/RefListFixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>

using namespace lanjie;

namespace {

// Two technicians under 派工师傅, counted by 派工人数; only 张三 has a 通讯录 entry, keyed by name.
const char* kStaff = "[派工师傅]\r\n派工人数=2\r\n派工1=张三\r\n派工2=李四\r\n[通讯录]\r\n张三=13800000001\r\n";

class PersonnelWindowTest : public test::RefListFixture
{
protected:
    static QString CellText(const PersonnelWindow& window, int row, int column)
    {
        const auto* item = window.Grid()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    static QStringList Row(const PersonnelWindow& window, int row)
    {
        return {CellText(window, row, 0), CellText(window, row, 1), CellText(window, row, 2)};
    }
    static void ClickCell(PersonnelWindow& window, int row, int column)
    {
        QTableWidget* grid = window.Grid();
        // Clicks the viewport at the item's centre, so the window reacts as it would to a real
        // mouse click.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, column)).center());
    }
    static void Fill(PersonnelWindow& window, const QString& name, const QString& phone)
    {
        window.NameBox()->setText(name);
        window.PhoneBox()->setText(phone);
    }
    void Press(PersonnelWindow& window) { QTest::mouseClick(window.ActionButton(), Qt::LeftButton); }
};

} // namespace

TEST_F(PersonnelWindowTest, LayoutAndGrid)
{
    WriteSystemIni(kStaff);
    PersonnelWindow window(config, messages);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("人员添加"));
    EXPECT_EQ(window.size(), QSize(642, 432));
    EXPECT_EQ(window.Grid()->geometry(), QRect(8, 8, 336, 392));
    EXPECT_EQ(window.NameBox()->geometry(), QRect(352, 7, 280, 56));
    EXPECT_EQ(window.PhoneBox()->geometry(), QRect(352, 64, 280, 56));
    EXPECT_EQ(window.NoteBox()->geometry(), QRect(352, 120, 280, 152));
    EXPECT_EQ(window.ActionButton()->geometry(), QRect(384, 287, 224, 88));
    EXPECT_EQ(window.ActionButton()->text(), QStringLiteral("添加"));
    // Before any input the boxes hold prompt text, drawn in grey.
    EXPECT_EQ(window.NameBox()->text(), QStringLiteral("请输入工人姓名"));
    EXPECT_EQ(window.PhoneBox()->text(), QStringLiteral("请输入工人电话"));
    EXPECT_EQ(window.NameBox()->CurrentTextColor(), QColor(128, 128, 128));

    QTableWidget* grid = window.Grid();
    EXPECT_EQ(grid->columnWidth(0), 50);
    EXPECT_EQ(grid->columnWidth(1), 100);
    // The phone column fills the rest of the grid, and every number shows whole within it.
    window.show();
    EXPECT_GE(grid->columnWidth(2), 150);
    // The phone column's right edge must lie inside the viewport.
    EXPECT_LE(grid->columnViewportPosition(2) + grid->columnWidth(2), grid->viewport()->width());
    // The style's focus-frame margin plus one pixel, allowed on each side of the text.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    for (int r = 1; r < grid->rowCount(); ++r) {
        const QTableWidgetItem* phone = grid->item(r, 2);
        // Each number's text width plus both margins must fit in the column, so no number is cut
        // short.
        EXPECT_LE(QFontMetrics(phone->font()).horizontalAdvance(phone->text()) + 2 * margin, grid->columnWidth(2))
            << phone->text().toStdString();
    }
    // Row 0 is a header row made of ordinary items, followed by one row per technician.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(Row(window, 0), (QStringList{QStringLiteral("序号"), QStringLiteral("姓名"), QStringLiteral("电话")}));
    EXPECT_EQ(Row(window, 1),
              (QStringList{QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("13800000001")}));
    // No phone-book entry: an empty phone cell.
    EXPECT_EQ(Row(window, 2), (QStringList{QStringLiteral("2"), QStringLiteral("李四"), QString()}));
    // Every cell, including the header, is 30 px high, in bold 24 px type, and centred.
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(grid->rowHeight(r), 30);
        for (int c = 0; c < 3; ++c) {
            const auto* item = grid->item(r, c);
            EXPECT_EQ(item->font().pixelSize(), 24);
            EXPECT_TRUE(item->font().bold());
            EXPECT_EQ(item->textAlignment(), int(Qt::AlignCenter));
        }
    }
}

TEST_F(PersonnelWindowTest, ClickingAnyRowFillsTheBoxesAndSwitchesToChange)
{
    WriteSystemIni(kStaff);
    PersonnelWindow window(config, messages);
    ASSERT_NO_FATAL_FAILURE(ShowActive(window));
    struct Case
    {
        int row;
        int column;
        QString name;
        QString phone;
    };
    const Case cases[] = {
        {0, 0, QStringLiteral("姓名"), QStringLiteral("电话")}, // the header row too
        {1, 2, QStringLiteral("张三"), QStringLiteral("13800000001")},
        {2, 1, QStringLiteral("李四"), QString()},
    };
    for (const auto& c : cases) {
        // Resetting the button to 添加 before each click proves that the click is what switches it
        // to 修改.
        window.ActionButton()->setText(QStringLiteral("添加"));
        ClickCell(window, c.row, c.column);
        EXPECT_EQ(window.NameBox()->text(), c.name);
        EXPECT_EQ(window.PhoneBox()->text(), c.phone);
        EXPECT_EQ(window.ActionButton()->text(), QStringLiteral("修改"));
    }
    // Once a clicked row has filled the box, its text is black, no longer the grey of the prompt.
    EXPECT_EQ(window.NameBox()->CurrentTextColor(), QColor(0, 0, 0));
}

TEST_F(PersonnelWindowTest, ChangeWritesOnlyThePhoneBookAndRefillsTheGrid)
{
    WriteSystemIni(kStaff);
    PersonnelWindow window(config, messages);
    ASSERT_NO_FATAL_FAILURE(ShowActive(window));
    ClickCell(window, 1, 1);
    // A note is typed as well, and afterwards the note box is emptied along with the others.
    window.NoteBox()->setPlainText(QStringLiteral("夜班"));
    window.PhoneBox()->setText(QStringLiteral("13900000009"));
    Press(window);

    ExpectOneMessage(QStringLiteral("人员添加成功！"), MessageIcon::Information);
    EXPECT_EQ(Read("通讯录", "张三"), QStringLiteral("13900000009"));
    // The count is unchanged: 修改 does not append to the technician list.
    EXPECT_EQ(Read("派工师傅", "派工人数"), QStringLiteral("2"));
    EXPECT_EQ(Row(window, 1),
              (QStringList{QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("13900000009")}));
    EXPECT_EQ(window.Grid()->rowCount(), 3);
    EXPECT_EQ(window.NameBox()->text(), QString());
    EXPECT_EQ(window.PhoneBox()->text(), QString());
    EXPECT_EQ(window.NoteBox()->toPlainText(), QString());
    EXPECT_EQ(window.ActionButton()->text(), QStringLiteral("添加"));

    // A name outside the list only gains a phone-book entry.
    ClickCell(window, 2, 0);
    Fill(window, QStringLiteral("王五"), QStringLiteral("600"));
    Press(window);
    ExpectOneMessage(QStringLiteral("人员添加成功！"), MessageIcon::Information);
    EXPECT_EQ(Read("通讯录", "王五"), QStringLiteral("600"));
    EXPECT_EQ(Read("派工师傅", "派工人数"), QStringLiteral("2"));
    // Still three rows: 王五 gains a phone-book entry but does not appear in the grid.
    EXPECT_EQ(window.Grid()->rowCount(), 3);
}

TEST_F(PersonnelWindowTest, AddAppendsTheTechnicianAndThePhoneBookEntry)
{
    // With no settings file, the grid holds only the header row.
    PersonnelWindow window(config, messages); // no configuration file yet
    ASSERT_EQ(window.Grid()->rowCount(), 1);
    ASSERT_NO_FATAL_FAILURE(ShowActive(window));
    window.NameBox()->setFocus();
    Type(window.NameBox(), QStringLiteral("赵六"));
    window.PhoneBox()->setFocus();
    QTest::keyClicks(window.PhoneBox(), QStringLiteral("13700000007"));
    Press(window);

    ExpectOneMessage(QStringLiteral("人员添加成功！"), MessageIcon::Information);
    // Both sections are created in the file, the technician list first, with CRLF endings.
    EXPECT_EQ(SystemIni(),
              Text::FromUtf8("[派工师傅]\r\n派工人数=1\r\n派工1=赵六\r\n[通讯录]\r\n赵六=13700000007\r\n").Bytes());
    ASSERT_EQ(window.Grid()->rowCount(), 2);
    EXPECT_EQ(Row(window, 1),
              (QStringList{QStringLiteral("1"), QStringLiteral("赵六"), QStringLiteral("13700000007")}));

    // The boxes are empty now: pressing again refuses silently.
    Press(window);
    EXPECT_TRUE(messages.Shown().empty());
    // The count is still 1: no second technician was appended.
    EXPECT_EQ(Read("派工师傅", "派工人数"), QStringLiteral("1"));
}

TEST_F(PersonnelWindowTest, ABoxShowingItsPromptIsEmpty)
{
    // Adding with the phone box at its prompt: like an empty box, refused without a write.
    WriteSystemIni(kStaff);
    const std::string before = SystemIni();
    PersonnelWindow window(config, messages);
    window.NameBox()->setText(QStringLiteral("钱七"));
    // Nothing was typed into the phone box, so it still shows its prompt.
    ASSERT_TRUE(window.PhoneBox()->ShowsPrompt());
    Press(window);
    // Refused without any message, unlike the warnings shown for values the file cannot hold.
    EXPECT_TRUE(messages.Shown().empty());
    EXPECT_EQ(SystemIni(), before);
    EXPECT_EQ(window.NameBox()->text(), QStringLiteral("钱七"));
}

TEST_F(PersonnelWindowTest, ChangeWithAnEmptyPhoneBoxClearsTheNumber)
{
    // 修改 writes whatever the boxes hold: an emptied phone box, or one showing its prompt,
    // clears the number.
    for (bool prompt : {false, true}) {
        SCOPED_TRACE(prompt);
        // Cleared so the second pass starts with no recorded messages.
        messages.Clear();
        WriteSystemIni(kStaff);
        PersonnelWindow window(config, messages);
        ASSERT_NO_FATAL_FAILURE(ShowActive(window));
        ClickCell(window, 1, 1);
        ASSERT_EQ(window.PhoneBox()->text(), QStringLiteral("13800000001"));
        window.PhoneBox()->clear();
        if (prompt)
            window.PhoneBox()->ShowPrompt();
        Press(window);
        ExpectOneMessage(QStringLiteral("人员添加成功！"), MessageIcon::Information);
        // An empty number is written, not the prompt text.
        EXPECT_EQ(Read("通讯录", "张三"), QString());
        EXPECT_EQ(Row(window, 1), (QStringList{QStringLiteral("1"), QStringLiteral("张三"), QString()}));
        EXPECT_EQ(window.ActionButton()->text(), QStringLiteral("添加"));
        // The technician count stays 2: clearing a number removes no one from the list.
        EXPECT_EQ(Read("派工师傅", "派工人数"), QStringLiteral("2"));
    }
}

TEST_F(PersonnelWindowTest, NamesTheFileCannotHoldAreRefusedAndNothingIsLost)
{
    WriteSystemIni(kStaff);
    struct Case
    {
        bool change;
        QString name;
        QString phone;
        ListWriteResult expected;
    };
    // Add and change modes are both covered: "=", a leading "[" or a name of only spaces gives
    // BadKey, a line break in the phone gives BadValue, and a character GBK cannot encode gives
    // NotGbk.
    const Case cases[] = {
        {false, QStringLiteral("张=三"), QStringLiteral("1"), {ListWrite::BadKey, "张=三"_gbk}},
        {false, QStringLiteral("[张三]"), QStringLiteral("1"), {ListWrite::BadKey, "[张三]"_gbk}},
        {false, QStringLiteral("   "), QStringLiteral("1"), {ListWrite::BadKey, Text::Ascii("   ")}},
        {true, QStringLiteral("a=b"), QStringLiteral("1"), {ListWrite::BadKey, Text::Ascii("a=b")}},
        {false, QStringLiteral("孙八"), QStringLiteral("1\n2"), {ListWrite::BadValue, {}}},
        {true, QStringLiteral("张三"), QStringLiteral("138\U0001F4DE"), {ListWrite::NotGbk, {}}},
    };
    for (const auto& c : cases) {
        const std::string before = SystemIni();
        PersonnelWindow window(config, messages);
        const QString mode = c.change ? QStringLiteral("修改") : QStringLiteral("添加");
        // The mode is set through the button text, and the press acts according to it.
        window.ActionButton()->setText(mode);
        Fill(window, c.name, c.phone);
        Press(window);
        SCOPED_TRACE(c.name.toStdString());
        // Each refusal shows exactly one warning, worded as ListWriteMessage words the expected
        // result.
        ExpectOneMessage(ListWriteMessage(c.expected), MessageIcon::Warning);
        // Nothing is written, the boxes and the mode are kept, and the grid still has its three
        // rows.
        EXPECT_EQ(SystemIni(), before);
        EXPECT_EQ(window.NameBox()->text(), c.name);
        EXPECT_EQ(window.PhoneBox()->text(), c.phone);
        EXPECT_EQ(window.ActionButton()->text(), mode);
        EXPECT_EQ(window.Grid()->rowCount(), 3);
    }
}
