// The whole program against the real lanjie-server: the login through the service fills the
// board at once, and the network state and the status line say what the service did.
#include "app/SplashWindow.h"
#include "common/LocalService.h"
#include "common/Patience.h"
#include "common/ProgramRun.h"
#include "orders/OrderTableModel.h"
#include "platform/Clock.h"
#include "ui/RollUpMenu.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <optional>

using namespace lanjie;
using namespace lanjie::test;

TEST(ServiceStartPath, LoginWithTheServiceFillsTheBoardAtOnceAndTheStatusFollowsTheService)
{
    std::optional<LocalService> service(std::in_place);
    service->AddUser("demo", "demo", "演示操作员", 2, "东院", "维修中心");
    service->AddOrder(DatePart(SystemClock().NowText()).ToUtf8() + "日8时1分2秒", "内科", "61234", "1门诊楼", "灯不亮");

    ProgramFolder folder;
    UseService(folder.Path(), service->BaseUrl());
    StartUp startUp(folder.Path(), folder.KeyFile());
    MessageBoxAnswerer operatorReads;
    const int code = RunProgram(startUp, [&] {
        LogInWithService(startUp, QStringLiteral("demo"), QStringLiteral("demo"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return startUp.Main() && startUp.Main()->isVisible(); }, kPatienceMs));
        MainWindow* main = startUp.Main();
        // The service's order is on the board long before the first automatic synchronisation.
        ASSERT_TRUE(QTest::qWaitFor([main] { return main->Model()->rowCount() == 2; }, kPatienceMs));
        EXPECT_LT(main->TickCounter(), 10);
        EXPECT_EQ(main->Model()->index(1, 2).data().toString(), QStringLiteral("内科"));
        EXPECT_EQ(main->StatusLabel()->text(), QStringLiteral("网络数据库已连接！"));
        EXPECT_EQ(main->StatusLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 255));

        // The service goes away; 总记录 says that it failed and the board stays as it was.
        service.reset();
        main->Menu()->ItemButton(0, 0)->click();
        EXPECT_TRUE(WaitForStatus(main, kSyncFailedStatus)) << main->StatusLabel()->text().toStdString();
        EXPECT_EQ(main->StatusLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_EQ(main->Model()->rowCount(), 2);

        // A click on the status line shows the state and tries again.
        QTest::mouseClick(main->StatusLabel(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return startUp.Context().workers.WaitAll(std::chrono::milliseconds(0)) &&
                       main->StatusLabel()->text().startsWith(QStringLiteral("同步失败"));
            },
            kPatienceMs));
        main->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(operatorReads.SeenBoxes().empty());
}

// A service that cannot be reached is not an unknown account; the operator is pointed to the
// local login.
TEST(ServiceStartPath, UnreachableServiceIsNotAnUnknownAccount)
{
    ProgramFolder folder;
    UseService(folder.Path(), "http://127.0.0.1:9"); // nothing listens there
    StartUp startUp(folder.Path(), folder.KeyFile());
    MessageBoxAnswerer operatorReads;
    std::vector<QString> told;
    RunProgram(startUp, [&] {
        LogInWithService(startUp, QStringLiteral("demo"), QStringLiteral("demo"));
        told = operatorReads.Texts();
        EXPECT_EQ(startUp.Main(), nullptr);
        // The splash stays up until 取消登录; then the window is closed.
        SplashWindow* splash = startUp.Login()->Splash();
        ASSERT_NE(splash, nullptr);
        splash->CancelButton()->click();
        startUp.Login()->close();
    });
    EXPECT_EQ(told, std::vector<QString>{QStringLiteral("无法连接服务器，请检查网络或使用本地登录")});
}
