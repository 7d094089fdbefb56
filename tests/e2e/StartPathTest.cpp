// The program from its start to its end as an operator lives it: start-up, the login window, a
// local login, the main window, other windows opened from the menu, closing the main window;
// a second copy over the same folder; callers still waiting at a restart.
#include "app/SingleInstance.h"
#include "common/Patience.h"
#include "common/ProgramRun.h"
#include "common/SimHarness.h"
#include "core/ConfigFiles.h"
#include "core/Settings.h"
#include "display/DisplayLink.h"
#include "intake/IntakeWindow.h"
#include "ui/RollUpMenu.h"
#include "web/DateTimeText.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

std::vector<QString> PendingEntries(MainWindow* main)
{
    std::vector<QString> entries;
    for (int i = 0; i < main->PendingList()->count(); ++i)
        entries.push_back(main->PendingList()->item(i)->text());
    return entries;
}

} // namespace

TEST(StartPath, LocalLoginOpensTheMainWindowAndClosingItEndsTheProgram)
{
    ProgramFolder folder;
    StartUp startUp(folder.Path(), folder.KeyFile());
    std::vector<QString> openBeforeClose;
    const int code = RunProgram(startUp, [&] {
        ASSERT_NE(startUp.Login(), nullptr);
        EXPECT_TRUE(startUp.Login()->isVisible());
        EXPECT_EQ(startUp.Main(), nullptr);
        MainWindow* main = LogInLocally(startUp);
        ASSERT_NE(main, nullptr);
        EXPECT_FALSE(startUp.Login()->isVisible());
        EXPECT_EQ(main->OperatorLabel()->text(), QStringLiteral("操作：本地服务"));
        EXPECT_TRUE(startUp.Context().login.localLogin);

        // Windows of the menu that open without a parent: history, personnel, about.
        main->Menu()->ItemButton(1, 0)->click();
        main->Menu()->ItemButton(3, 1)->click();
        main->Menu()->ItemButton(3, 6)->click();
        openBeforeClose = VisibleWindows();
        main->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_GE(openBeforeClose.size(), 4u); // the main window and the three others
    // Nothing is left on screen that could go on writing today's day file.
    EXPECT_TRUE(VisibleWindows().empty()) << VisibleWindows().front().toStdString();
    EXPECT_TRUE(startUp.Context().workers.WaitAll(std::chrono::milliseconds(0))) << "no worker left running";
    // The folder is free for the next start.
    EXPECT_TRUE(SingleInstance(folder.Path()).Acquire());
}

// When the program is over its display port is free before the folder is: a copy started the
// moment the folder's lock comes free gets the display too.
TEST(StartPath, TheDisplayPortIsFreeWhenTheFolderIs)
{
    ProgramFolder folder;
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
        port = probe.serverPort();
    }
    {
        ConfigFiles config(folder.Path());
        WriteSetting(config, setting::kDisplayPort, Text::Number(port));
    }
    StartUp startUp(folder.Path(), folder.KeyFile());
    bool listened = false;
    const int code = RunProgram(startUp, [&] {
        MainWindow* main = LogInLocally(startUp);
        ASSERT_NE(main, nullptr);
        listened = startUp.Display()->IsListening() && startUp.Display()->Port() == port;
        main->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(listened);
    // The run is over and the folder free; what is left of this copy holds no port.
    EXPECT_TRUE(SingleInstance(folder.Path()).Acquire());
    QTcpServer next;
    EXPECT_TRUE(next.listen(QHostAddress::Any, port)) << next.errorString().toStdString();
}

TEST(StartPath, ClosingTheLoginWindowEndsTheProgram)
{
    ProgramFolder folder;
    StartUp startUp(folder.Path(), folder.KeyFile());
    const int code = RunProgram(startUp, [&] { startUp.Login()->close(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(startUp.Main(), nullptr);
}

TEST(StartPath, SecondCopyOverTheSameFolderIsRefusedAndTheFirstComesToTheFront)
{
    ProgramFolder folder;
    ProgramFolder otherFolder;
    StartUp first(folder.Path(), folder.KeyFile());
    int secondCode = -1;
    std::vector<QString> told;
    bool cameToFront = false;
    bool otherFolderRuns = false;
    const int code = RunProgram(first, [&] {
        MainWindow* main = LogInLocally(first);
        ASSERT_NE(main, nullptr);
        main->showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([main] { return main->isMinimized(); }, kPatienceMs));
        {
            MessageBoxAnswerer operatorReads;
            StartUp second(folder.Path(), folder.KeyFile());
            secondCode = second.Run(App());
            told = operatorReads.Texts();
            EXPECT_EQ(second.Login(), nullptr); // no window of its own
            EXPECT_EQ(second.Main(), nullptr);
        }
        cameToFront = QTest::qWaitFor([main] { return !main->isMinimized(); }, kPatienceMs);
        // Another program folder is another installation: not refused.
        otherFolderRuns = SingleInstance(otherFolder.Path()).Acquire();
        main->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(secondCode, StartUp::kAlreadyRunning);
    EXPECT_EQ(told, std::vector<QString>{QStringLiteral("岚捷平台已在运行")});
    EXPECT_TRUE(cameToFront);
    EXPECT_TRUE(otherFolderRuns);
}

// A caller nobody has taken yet is still waiting after the program was closed and started again
// the same day; another day's list never comes back.
TEST(StartPath, WaitingCallersSurviveARestartOfTheSameDay)
{
    ProgramFolder folder;
    Simulator sim;
    ConfigFiles(folder.Path()).Write(ConfigFile::System, "语音盒"_gbk, "库"_gbk, Text(SimulatorLibrary().string()));
    ConfigFiles(folder.Path())
        .Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii("http://127.0.0.1:9")); // no service
    // Yesterday's list, left by a program that was closed last night.
    const Text yesterday = DateTimeText({2001, 2, 3, 4, 5, 6, 0});
    WriteFileBytes(folder / "mirbase" / (DatePart(yesterday) + "日.pending"_gbk).ToUtf8(), "88886666\n");

    {
        StartUp startUp(folder.Path(), folder.KeyFile());
        RunProgram(startUp, [&] {
            MainWindow* main = LogInLocally(startUp);
            ASSERT_NE(main, nullptr);
            EXPECT_EQ(PendingEntries(main), std::vector<QString>{QStringLiteral("手动添加")});
            sim.Ok("call 61234");
            ASSERT_TRUE(QTest::qWaitFor([main] { return main->PendingList()->count() == 2; }, kPatienceMs));
            sim.Ok("giveup"); // the first caller gave up before anyone answered
            sim.Ok("call 62001");
            ASSERT_TRUE(QTest::qWaitFor([main] { return main->PendingList()->count() == 3; }, kPatienceMs));
            main->close(); // the intake windows close with it, without orders
        });
    }
    StartUp again(folder.Path(), folder.KeyFile());
    std::vector<QString> restored;
    RunProgram(again, [&] {
        MainWindow* main = LogInLocally(again);
        ASSERT_NE(main, nullptr);
        restored = PendingEntries(main);
        main->close();
    });
    EXPECT_EQ(restored,
              (std::vector<QString>{QStringLiteral("手动添加"), QStringLiteral("62001"), QStringLiteral("61234")}));
}
