/*
 * Checks that a local login, filled in after StartUp is built over an empty temporary folder,
 * opens a visible main window for the local operator, and that the start-up workers finish within
 * ten seconds.
 */
#include "app/StartUp.h"

#include "app/MainWindow.h"
#include "common/TempDir.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace lanjie;

TEST(StartUpTest, LocalLoginOpensTheMainWindow)
{
    test::TempDir dir;
    StartUp startUp(dir.Path());
    EXPECT_EQ(startUp.Context().login.permissionLevel, 0); // initial values until the login
    // Sets level 2, the local operator name and localLogin, which the window reads when opened.
    FillLocalLogin(startUp.Context().login);
    MainWindow* window = startUp.OpenMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const auto& login = startUp.Context().login;
    EXPECT_EQ(login.permissionLevel, 2);
    EXPECT_EQ(login.operatorName, "本地服务"_gbk);
    EXPECT_TRUE(login.localLogin);
    EXPECT_EQ(window->OperatorLabel()->text(), QStringLiteral("操作：本地服务"));
    EXPECT_TRUE(startUp.Context().workers.WaitAll(std::chrono::seconds(10)));
}
