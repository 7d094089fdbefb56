// The display link inside the program, started the way the operator starts it: a program folder
// as the build leaves it, the login window, a local login, the main window's display label, a
// dispatch through the side toolbar and the dispatch window, the LED display on a real socket.

#include "DisplayClient.h"
#include "app/SideToolbar.h"
#include "common/Patience.h"
#include "common/ProgramRun.h"
#include "core/ConfigFiles.h"
#include "dispatch/DispatchWindow.h"
#include "display/DisplayLink.h"
#include "orders/DayFile.h"
#include "orders/OrderTableModel.h"
#include "platform/Clock.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <functional>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// The folder of a workstation that has been used before: technicians in the list, one order
// taken this morning and not yet dispatched, the display link on `port`.
void PrepareWorkstation(const ProgramFolder& folder, quint16 port)
{
    ConfigFiles config(folder.Path());
    config.AppendToList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk, "张三"_gbk);
    config.Write(ConfigFile::System, "显示屏"_gbk, "端口"_gbk, Text::Number(port));
    OrderStore store;
    PrepareOrderGrid(store);
    AppendOrderRow(store, {SystemClock().NowText(), "东十病区"_gbk, Text::Ascii("2345"), "12床"_gbk, "水管漏水"_gbk});
    ASSERT_TRUE(dayfile::SaveToday(store, folder.Path(), SystemClock()));
}

QString LabelText(MainWindow* main)
{
    return main->DisplayLabel()->text();
}
QColor LabelColour(MainWindow* main)
{
    return main->DisplayLabel()->palette().color(QPalette::WindowText);
}

// Picks row 1 in the grid, 派工 on the side toolbar, 确认并派工 in the dispatch window (after
// `edit` had its turn with the window); true once the row is dispatched and the window has closed.
bool DispatchFirstOrder(StartUp& startUp, MainWindow* main, const std::function<void(DispatchWindow*)>& edit = {})
{
    if (!QTest::qWaitFor([main] { return main->Model()->rowCount() == 2; }, kPatienceMs))
        return false;
    main->OnGridCellClicked(1, 0);
    if (!main->Toolbar())
        return false;
    main->Toolbar()->DispatchButton()->click();
    DispatchWindow* window = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<DispatchWindow*>(w); d && d->isVisible())
                    window = d;
            return window != nullptr;
        },
        kPatienceMs);
    if (!window)
        return false;
    QPointer<DispatchWindow> guard(window);
    if (edit)
        edit(window);
    QTest::mouseClick(window->ConfirmButton(), Qt::LeftButton);
    return QTest::qWaitFor([&] { return guard.isNull() || !guard->isVisible(); }, kPatienceMs) &&
           startUp.Context().orders.CellText(1, 6) == "张三"_gbk;
}

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

} // namespace

TEST(DisplayInTheProgram, TheAnnouncedDisplayTurnsTheLabelBlueAndShowsEachDispatch)
{
    ProgramFolder folder;
    PrepareWorkstation(folder, 0);
    StartUp startUp(folder.Path(), folder.KeyFile());
    MessageBoxAnswerer operatorReads;
    const int code = RunProgram(startUp, [&] {
        MainWindow* main = LogInLocally(startUp);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(LabelText(main), QStringLiteral("显示屏未连接"));
        EXPECT_EQ(LabelColour(main), kRed);
        ASSERT_TRUE(startUp.Display()->IsListening());

        DisplayClient display(*startUp.Display());
        ASSERT_TRUE(display.Connected());
        display.Announce();
        ASSERT_TRUE(QTest::qWaitFor([main] { return LabelText(main) == QStringLiteral("显示屏已连接"); }, kPatienceMs));
        EXPECT_EQ(LabelColour(main), kBlue);

        // The operator adds to the content before confirming: the display shows what was sent.
        ASSERT_TRUE(DispatchFirstOrder(startUp, main, [](DispatchWindow* window) {
            window->ContentField()->setFocus();
            window->ContentField()->moveCursor(QTextCursor::End);
            // Chinese arrives from the input method as a commit string.
            QInputMethodEvent typed;
            typed.setCommitString(QStringLiteral("，请带扳手"));
            QApplication::sendEvent(window->ContentField(), &typed);
        }));
        const QByteArray expected =
            QByteArray::fromStdString(("lj1=张三=东十病区报修，水管漏水，请带扳手"_gbk).Bytes());
        EXPECT_EQ(display.WaitFor(expected.size()), expected) << "exact GBK bytes, no terminator, no line end";

        display.Close();
        EXPECT_TRUE(QTest::qWaitFor([main] { return LabelText(main) == QStringLiteral("显示屏未连接"); }, kPatienceMs));
        EXPECT_EQ(LabelColour(main), kRed);
        main->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(operatorReads.Texts().empty()) << operatorReads.Texts().front().toStdString();
}

TEST(DisplayInTheProgram, WithoutADisplayTheDispatchGoesOnAndNothingIsSent)
{
    ProgramFolder folder;
    PrepareWorkstation(folder, 0);
    StartUp startUp(folder.Path(), folder.KeyFile());
    MessageBoxAnswerer operatorReads;
    const int code = RunProgram(startUp, [&] {
        MainWindow* main = LogInLocally(startUp);
        ASSERT_NE(main, nullptr);
        DisplayClient bystander(*startUp.Display()); // connected, never announced
        ASSERT_TRUE(bystander.Connected());
        ASSERT_TRUE(DispatchFirstOrder(startUp, main));
        QTest::qWait(100);
        EXPECT_TRUE(bystander.Received().isEmpty());
        EXPECT_EQ(LabelText(main), QStringLiteral("显示屏未连接"));
        main->close();
    });
    EXPECT_EQ(code, 0);
    // The dispatch itself is saved as always.
    EXPECT_NE(ReadFileBytes(dayfile::TodayPath(folder.Path(), SystemClock())).find(("张三"_gbk).Bytes()),
              std::string::npos);
    EXPECT_TRUE(operatorReads.Texts().empty());
}

TEST(DisplayInTheProgram, APortInUseLeavesTheLabelRedAndTheProgramRunsOn)
{
    QTcpServer other; // another program already has the port
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    ProgramFolder folder;
    PrepareWorkstation(folder, other.serverPort());
    StartUp startUp(folder.Path(), folder.KeyFile());
    MessageBoxAnswerer operatorReads;
    const int code = RunProgram(startUp, [&] {
        MainWindow* main = LogInLocally(startUp);
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(
            QTest::qWaitFor([main] { return LabelText(main) == QStringLiteral("显示屏端口被占用"); }, kPatienceMs));
        EXPECT_EQ(LabelColour(main), kRed);
        EXPECT_FALSE(startUp.Display()->IsListening());
        EXPECT_TRUE(DispatchFirstOrder(startUp, main)) << "the operator works on";
        main->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(operatorReads.Texts().empty());
}
