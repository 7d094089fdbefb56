/*
 * Tests PlaceholderEdit, a line edit that shows its prompt as real text in a prompt colour while
 * empty. text() returns that prompt, while EnteredText() does not. The prompt is cleared when
 * focus arrives and comes back when focus leaves an empty box. Focus tests need a really active
 * window, which Host provides, and each focus change is followed by event processing so the box's
 * handlers have run before the checks.
 */
#include "ui/PlaceholderEdit.h"

#include "common/Patience.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using lanjie::PlaceholderEdit;
using lanjie::test::kPatienceMs;

namespace {

// Default prompt colour; kBlack below is the default colour of typed text.
const QColor kGrey(128, 128, 128);
const QColor kBlack(0, 0, 0);

// Two boxes in a shown, active window so focus really moves between them.
struct Host
{
    Host()
    {
        auto* layout = new QVBoxLayout(&window);
        first = new PlaceholderEdit(QStringLiteral("请输入工人姓名"), &window);
        second = new PlaceholderEdit(QStringLiteral("请输入工人电话"), &window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        window.activateWindow();
        // Tests assert this first, because focus cannot move in a window the system has not
        // activated and any later failure would mislead.
        active = QTest::qWaitForWindowActive(&window, kPatienceMs);
    }
    void Focus(QWidget* w)
    {
        w->setFocus(Qt::TabFocusReason);
        // Focus-in and focus-out handling runs through the event loop, so events are processed
        // before the caller reads text or colour.
        QApplication::processEvents();
    }

    QWidget window;
    PlaceholderEdit* first = nullptr;
    PlaceholderEdit* second = nullptr;
    bool active = false;
};

} // namespace

TEST(PlaceholderEdit, StartsShowingItsPromptInGreyAndReportsItAsText)
{
    PlaceholderEdit box(QStringLiteral("请输入工人姓名"));
    EXPECT_EQ(box.text(), QStringLiteral("请输入工人姓名"));
    EXPECT_TRUE(box.ShowsPrompt());
    EXPECT_EQ(box.EnteredText(), QString());
    EXPECT_EQ(box.CurrentTextColor(), kGrey);

    box.setText(QStringLiteral("张三"));
    EXPECT_FALSE(box.ShowsPrompt());
    EXPECT_EQ(box.EnteredText(), QStringLiteral("张三"));
    EXPECT_EQ(box.CurrentTextColor(), kBlack);

    // Written back programmatically, the prompt is grey again.
    box.ShowPrompt();
    EXPECT_TRUE(box.ShowsPrompt());
    EXPECT_EQ(box.CurrentTextColor(), kGrey);
}

TEST(PlaceholderEdit, FocusEmptiesThePromptAndLeavingEmptyRefillsIt)
{
    Host host;
    ASSERT_TRUE(host.active);
    host.Focus(host.first);
    ASSERT_TRUE(host.first->hasFocus());
    EXPECT_EQ(host.first->text(), QString());

    QTest::keyClicks(host.first, QStringLiteral("li"));
    EXPECT_EQ(host.first->text(), QStringLiteral("li"));
    EXPECT_EQ(host.first->CurrentTextColor(), kBlack);

    // Typed text survives leaving and re-entering.
    host.Focus(host.second);
    EXPECT_EQ(host.first->text(), QStringLiteral("li"));
    EXPECT_EQ(host.second->text(), QString());
    host.Focus(host.first);
    EXPECT_EQ(host.first->text(), QStringLiteral("li"));

    // Emptied and left: each box gets its own prompt back, in grey.
    host.first->clear();
    // clear() on the focused box leaves it empty; the prompt returns only when focus then leaves
    // it.
    host.Focus(host.second);
    EXPECT_EQ(host.first->text(), QStringLiteral("请输入工人姓名"));
    EXPECT_EQ(host.first->CurrentTextColor(), kGrey);
    host.Focus(host.first);
    EXPECT_EQ(host.second->text(), QStringLiteral("请输入工人电话"));
}

TEST(PlaceholderEdit, BoxStartedEmptyStaysEmptyUntilItGainsAndLosesTheFocus)
{
    Host host;
    ASSERT_TRUE(host.active);
    host.Focus(host.second);
    // Cleared while unfocused, the box stays empty with no prompt, since no focus change has
    // happened yet.
    host.first->clear();
    EXPECT_EQ(host.first->text(), QString());
    EXPECT_FALSE(host.first->ShowsPrompt());

    host.Focus(host.first);
    host.Focus(host.second);
    EXPECT_TRUE(host.first->ShowsPrompt());
}

TEST(PlaceholderEdit, OwnPromptAndColours)
{
    PlaceholderEdit box(QStringLiteral("请输入来电号"));
    const QColor red(255, 0, 0);
    const QColor light(200, 200, 200);
    box.SetTextColor(red);
    box.SetPromptColor(light);
    // While the prompt shows, the prompt colour applies, not the text colour set just before.
    EXPECT_EQ(box.CurrentTextColor(), light);
    box.setText(QStringLiteral("8123"));
    EXPECT_EQ(box.CurrentTextColor(), red);

    // Changing the prompt while it shows replaces the shown text too.
    box.ShowPrompt();
    box.SetPrompt(QStringLiteral("请输入客户名"));
    EXPECT_EQ(box.text(), QStringLiteral("请输入客户名"));
    EXPECT_TRUE(box.ShowsPrompt());
    EXPECT_EQ(box.CurrentTextColor(), light);
}
