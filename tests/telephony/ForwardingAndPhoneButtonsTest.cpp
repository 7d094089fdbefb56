// Night-duty forwarding and the side toolbar's 电话 and 挂断 buttons, dialling through the
// simulator: the strings that reach the device, and the hook calls.

#include "PhoneContext.h"

#include "app/SideToolbar.h"
#include "app/SubsystemHooks.h"
#include "telephony/ForwardingWindow.h"
#include "telephony/PhoneButtons.h"
#include "telephony/VoicemailWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace lanjie;
using namespace lanjie::test;

namespace {

using Log = std::vector<std::string>;

// Sets up three technician slots with the middle one empty, and phone-book numbers only for 张三 and
// 李四. Tests that need a technician with no number raise 派工人数 to 4 and add 王五 as 派工4.
struct PhoneFixture : PhoneContext
{
    void SetUp() override
    {
        OpenClean();
        WriteSystem("派工师傅", "派工人数", "3");
        WriteSystem("派工师傅", "派工1", "张三");
        WriteSystem("派工师傅", "派工2", "");
        WriteSystem("派工师傅", "派工3", "李四");
        WriteSystem("通讯录", "张三", "13800138000");
        WriteSystem("通讯录", "李四", "0571888888");
    }

    std::unique_ptr<ForwardingWindow> Window()
    {
        // Each call builds a fresh window that reads the settings written so far. It takes the
        // fixture's voice box; one test passes nullptr instead to get a window with no device.
        return std::make_unique<ForwardingWindow>(f.config, f.messages, &box);
    }

    static QStringList Items(const QComboBox* choice)
    {
        // Texts are collected in combo order, so an empty technician slot shows up as an empty
        // string in the list.
        QStringList out;
        for (int i = 0; i < choice->count(); ++i)
            out << choice->itemText(i);
        return out;
    }

    // The order grid with its header row and one order assigned to `technician`.
    void OrderFor(const char* technician)
    {
        // Column 6 of the grid holds the technician. Pointing selectedOrderRow at the new row is
        // what makes the phone button read that cell.
        PrepareOrderGrid(ctx.orders);
        const int row = AppendOrderRow(ctx.orders, {});
        ctx.orders.SetCellText(row, 6, Text::FromUtf8(technician));
        ctx.mainWindow.selectedOrderRow = row;
    }

    void ClickPhone()
    {
        // A toolbar is built from ctx for each click, so every click sees the current settings and
        // selection.
        SideToolbar toolbar(ctx);
        QTest::mouseClick(toolbar.PhoneButton(), Qt::LeftButton);
    }
};

} // namespace

// --- forwarding window -------------------------------------------------------------------------

TEST_F(PhoneFixture, PersonChoiceHoldsThePromptThenEveryTechnicianEmptyOnesIncluded)
{
    auto w = Window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("夜间值班电话转接"));
    // The prompt sits at index 0, so technician slot N is at index N. The empty slot 派工2 keeps its
    // place at index 2.
    EXPECT_EQ(Items(w->PersonChoice()), (QStringList{QStringLiteral("请选择夜间值班人员！"), QStringLiteral("张三"),
                                                     QString(), QStringLiteral("李四")}));
    EXPECT_TRUE(w->NumberLabel()->text().isEmpty());

    // A count of zero, an empty string or text that is not a number all leave the choice holding
    // only the prompt.
    for (const char* count : {"0", "", "x"}) {
        SCOPED_TRACE(count);
        WriteSystem("派工师傅", "派工人数", count);
        EXPECT_EQ(Items(Window()->PersonChoice()), QStringList{ForwardingWindow::Prompt()});
    }
}

TEST_F(PhoneFixture, ChoosingShowsTheNumberAndChoosingThePromptAgainKeepsIt)
{
    auto w = Window();
    w->PersonChoice()->setCurrentIndex(1);
    EXPECT_EQ(w->NumberLabel()->text(), QStringLiteral("13800138000"));
    // Going back to the prompt at index 0 leaves the label showing the last person's number. Later
    // cases rely on this.
    w->PersonChoice()->setCurrentIndex(0);
    EXPECT_EQ(w->NumberLabel()->text(), QStringLiteral("13800138000"));
    w->PersonChoice()->setCurrentIndex(3);
    EXPECT_EQ(w->NumberLabel()->text(), QStringLiteral("0571888888"));

    WriteSystem("派工师傅", "派工人数", "4");
    WriteSystem("派工师傅", "派工4", "王五"); // no phone-book entry
    auto other = Window();
    // 王五 is at index 4 and has no phone-book entry, so the label stays empty.
    other->PersonChoice()->setCurrentIndex(4);
    EXPECT_TRUE(other->NumberLabel()->text().isEmpty());
}

TEST_F(PhoneFixture, ForwardingDialsTheCarrierCodeWithTheNumberAsShownAndCancelDialsItsOwn)
{
    auto w = Window();
    w->PersonChoice()->setCurrentIndex(1);
    QTest::mouseClick(w->ForwardButton(), Qt::LeftButton);
    w->PersonChoice()->setCurrentIndex(3);
    QTest::mouseClick(w->ForwardButton(), Qt::LeftButton);
    // Cancel dials "#57#" by itself, with no number added, even though 李四 is still chosen.
    QTest::mouseClick(w->CancelButton(), Qt::LeftButton);

    // An 11-digit number gets no extra "0": the code already ends in one.
    EXPECT_EQ(Dialled(), (Log{"*57*013800138000#", "*57*00571888888#", "#57#"}));
    const auto shown = f.messages.Shown();
    // Each of the three clicks shows one message. The first one, after a successful forward, is
    // checked here.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, QStringLiteral("设置成功！请在通话完成后！\r\n点击确认关闭本窗口！"));
}

TEST_F(PhoneFixture, ForwardingToNobodyOrToNoNumberDialsNothingAndSaysWhatIsMissing)
{
    WriteSystem("派工师傅", "派工人数", "4");
    WriteSystem("派工师傅", "派工4", "王五"); // no phone-book entry
    struct Case
    {
        const char* name;
        std::vector<int> choices; // person choice indexes, in order
        QString message;
    };
    // "BackToThePrompt" shows that the check goes by the chosen entry and not by the label: the
    // label still shows a number, yet the forward is refused.
    const Case cases[] = {
        {"NobodyChosen", {}, QStringLiteral("请先选择值班人员")},
        {"BackToThePrompt", {1, 0}, QStringLiteral("请先选择值班人员")}, // the label still shows 张三's number
        {"AnEmptyEntry", {2}, QStringLiteral("请先选择值班人员")},
        {"NoNumber", {4}, QStringLiteral("该师傅没有登记电话")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.messages.Clear();
        auto w = Window();
        for (int index : c.choices)
            w->PersonChoice()->setCurrentIndex(index);
        QTest::mouseClick(w->ForwardButton(), Qt::LeftButton);
        // An empty simulator log means the device got no call of any kind, not just no dial.
        EXPECT_EQ(sim.Log(), Log{}); // not even call control: the line is not touched
        const auto shown = f.messages.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, QStringLiteral("提示"));
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
    }
}

TEST_F(PhoneFixture, ARefusedDialOrNoVoiceBoxReportsFailure)
{
    // Makes the simulator refuse dials. The window with a box dials "#57#" and is refused. The
    // window without a box never reaches the device. Both show the same failure message, so the
    // log holds one dial and there are two messages.
    sim.Ok("dial refuse");
    auto w = Window();
    QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
    ForwardingWindow withoutBox(f.config, f.messages, nullptr);
    QTest::mouseClick(withoutBox.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(Dialled(), Log{"#57#"});
    const auto shown = f.messages.Shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& m : shown) {
        EXPECT_EQ(m.text, QStringLiteral("设置失败"));
        EXPECT_EQ(m.icon, MessageIcon::Warning);
    }
}

// --- side toolbar ------------------------------------------------------------------------------

TEST_F(PhoneFixture, PhoneButtonDialsTheSelectedOrdersTechnicianWithTheTrunkPrefixForLongNumbers)
{
    // The hooks are installed on ctx before any toolbar is built, in each toolbar test.
    InstallSubsystemHooks(ctx);
    struct Case
    {
        const char* number;
        const char* dialled;
    };
    // Numbers of 11 digits or more get a "0" in front, so "13800138000" (11 digits) is dialled as
    // "013800138000". Ten digits or fewer go out unchanged.
    const Case cases[] = {
        {"13800138000", "013800138000"},   // 11: "0" in front
        {"013800138000", "0013800138000"}, // longer still
        {"0571888888", "0571888888"},      // 10: unchanged
        {"61234", "61234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        WriteSystem("通讯录", "赵六", c.number);
        OrderFor("赵六");
        // The log is cleared on each pass, so only this pass's dial is compared.
        sim.ClearLog();
        ClickPhone();
        EXPECT_EQ(Dialled(), Log{c.dialled});
    }
}

TEST_F(PhoneFixture, PhoneButtonWithoutATechnicianOrANumberDialsNothingAndSaysWhatIsMissing)
{
    InstallSubsystemHooks(ctx);
    struct Case
    {
        const char* technician;
        QString message;
    };
    // Both "未派工" and an empty cell count as not yet dispatched. 王五 is dispatched but has no
    // number.
    const Case cases[] = {
        {"未派工", QStringLiteral("该工单尚未派工")},
        {"", QStringLiteral("该工单尚未派工")},
        {"王五", QStringLiteral("该师傅没有登记电话")}, // not in 通讯录
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.technician);
        OrderFor(c.technician);
        f.messages.Clear();
        ClickPhone();
        EXPECT_EQ(sim.Log(), Log{});
        const auto shown = f.messages.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, QStringLiteral("提示"));
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
    }
}

TEST_F(PhoneFixture, PhoneButtonBeforeAnySelectionLooksUpTheHeaderOfTheTechnicianColumn)
{
    InstallSubsystemHooks(ctx);
    // With no order row appended, selectedOrderRow stays at 0, which is the header row. The phone
    // button then takes the column-6 header text as a technician name, and the later dial of
    // "62000" shows that this name is 派工.
    PrepareOrderGrid(ctx.orders);
    ASSERT_EQ(ctx.mainWindow.selectedOrderRow, 0);
    ClickPhone();
    EXPECT_EQ(f.messages.Shown().back().text, QStringLiteral("该师傅没有登记电话"));
    WriteSystem("通讯录", "派工", "62000");
    ClickPhone();
    EXPECT_EQ(Dialled(), Log{"62000"});
}

TEST_F(PhoneFixture, HangUpPutsTheLineOnHookAndDoesNothingElse)
{
    InstallSubsystemHooks(ctx);
    SideToolbar toolbar(ctx);
    QTest::mouseClick(toolbar.HangUpButton(), Qt::LeftButton);
    // The only device call is this control call. No message is shown and no sound is stopped.
    EXPECT_EQ(sim.Log(), Log{"QNV_SetDevCtrl(0,2,0)"});
    EXPECT_TRUE(f.messages.Shown().empty());
    EXPECT_EQ(f.sound.Stops(), 0);
}

// --- where the windows open from ---------------------------------------------------------------

TEST_F(PhoneFixture, MenuOpensBothWindowsWithoutParentAndTheVoicemailTimerAsAChild)
{
    InstallSubsystemHooks(ctx);
    // Finds a visible top-level widget by object name. If several match, the last one in the list
    // wins.
    auto opened = [](const char* name) {
        QPointer<QWidget> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                found = w;
        return found;
    };

    ctx.hooks.menuActions.at(MenuAction::Forwarding)();
    QPointer<QWidget> forwarding = opened("forwardingWindow");
    ASSERT_TRUE(forwarding);
    EXPECT_EQ(forwarding->parentWidget(), nullptr);
    // The forwarding window opens with no parent, at a fixed size of 356×362.
    EXPECT_EQ(forwarding->geometry().size(), QSize(356, 362));

    ctx.hooks.menuActions.at(MenuAction::Voicemail)();
    QPointer<QWidget> voicemail = opened("voicemailWindow");
    ASSERT_TRUE(voicemail);
    EXPECT_EQ(voicemail->parentWidget(), nullptr);
    // The title shows today's message count, which is 0 on a clean setup.
    EXPECT_EQ(voicemail->windowTitle(), QStringLiteral("留言系统——今日：0条"));

    QWidget mainWindow;
    // Given a parent, the voicemail window becomes that widget's child but still shows as a window
    // of its own.
    ctx.hooks.openVoicemail(&mainWindow);
    auto* child = mainWindow.findChild<VoicemailWindow*>();
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->isWindow());

    // They delete themselves when closed.
    forwarding->close();
    voicemail->close();
    // The deletions are posted events. Flushing DeferredDelete is what turns both QPointers null
    // before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(forwarding);
    EXPECT_FALSE(voicemail);
}
