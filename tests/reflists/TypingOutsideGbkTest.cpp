// A character the GBK files cannot hold is refused where it is typed or pasted, with a message
// that names it, instead of being stored as "?".
#include "reflists/LocationAddWindow.h"
#include "reflists/PersonnelWindow.h"
#include "ui/GbkTyping.h"

#include "common/RefListFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

using namespace lanjie;
using lanjie::test::RefListFixture;

namespace {

using TypingOutsideGbk = RefListFixture;

// The message is shown once the edit is over (on the next turn of the event loop).
std::vector<lanjie::test::ShownMessage> AfterTheEdit(const lanjie::test::FakeMessageBoxes& messages)
{
    QApplication::processEvents();
    return messages.Shown();
}

} // namespace

TEST(OutsideGbk, TheCharactersAreFoundEachOnce)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("水龙头 PPR管 20mm ×÷ ①"), QString()},
        {QStringLiteral("PPR管Ø20"), QStringLiteral("Ø")},
        {QStringLiteral("\U0001F6B0漏水\U0001F6B0"), QStringLiteral("\U0001F6B0")},
        {QStringLiteral("กØ?Ø"), QStringLiteral("กØ")},
        {QString(), QString()},
    };
    for (const auto& [text, outside] : cases)
        EXPECT_EQ(CharactersOutsideGbk(text), outside) << text.toStdString();
    EXPECT_EQ(OutsideGbkMessage(QStringLiteral("Ø\U0001F6B0")),
              QStringLiteral("字符“Ø”、“\U0001F6B0”无法保存（不在GBK字符集中），未输入。\n请换用其他写法。"));
}

TEST_F(TypingOutsideGbk, ALocationKeepsWhatGbkHoldsAndTheMessageNamesTheRest)
{
    WriteSystemIni("[位置]\r\n位置=0\r\n");
    LocationAddWindow window(config, messages);
    ASSERT_NO_FATAL_FAILURE(ShowActive(window));

    Type(window.NameBox(), QStringLiteral("锅炉房"));
    Type(window.NameBox(), QStringLiteral("Ø"));
    QTest::keyClicks(window.NameBox(), QStringLiteral("2"));
    EXPECT_EQ(window.NameBox()->text(), QStringLiteral("锅炉房2"));
    EXPECT_EQ(window.NameBox()->cursorPosition(), 4) << "typing goes on where it was";
    const auto shown = AfterTheEdit(messages);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, OutsideGbkMessage(QStringLiteral("Ø")));
    EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
    messages.Clear();

    // Pasted in the middle: the rest of the paste goes in.
    window.NameBox()->setCursorPosition(3);
    QApplication::clipboard()->setText(QStringLiteral("\U0001F525号"));
    window.NameBox()->paste();
    EXPECT_EQ(window.NameBox()->text(), QStringLiteral("锅炉房号2"));
    EXPECT_EQ(window.NameBox()->cursorPosition(), 4);
    ASSERT_EQ(AfterTheEdit(messages).size(), 1u);
    messages.Clear();

    QTest::mouseClick(window.AddButton(), Qt::LeftButton);
    ExpectOneMessage(QStringLiteral("位置添加成功！"), MessageIcon::Information);
    EXPECT_EQ(Read("位置", "位置1"), QStringLiteral("锅炉房号2"));
}

TEST_F(TypingOutsideGbk, AMultiLineBoxRefusesItToo)
{
    WriteSystemIni("[派工师傅]\r\n派工人数=0\r\n");
    PersonnelWindow window(config, messages);
    ASSERT_NO_FATAL_FAILURE(ShowActive(window));
    QPlainTextEdit* note = window.NoteBox();
    note->setFocus();
    Type(note, QStringLiteral("夜班"));
    Type(note, QStringLiteral("\U0001F4DE"));
    Type(note, QStringLiteral("值守"));
    EXPECT_EQ(note->toPlainText(), QStringLiteral("夜班值守"));
    const auto shown = AfterTheEdit(messages);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, OutsideGbkMessage(QStringLiteral("\U0001F4DE")));
    // Undo takes back what was typed, not the refusal in between.
    note->undo();
    EXPECT_FALSE(note->toPlainText().contains(QChar(0xFFFD)));
}
