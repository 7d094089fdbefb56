// The road of a call through the whole program: the simulator's caller number rings, is listed
// below "手动添加" and opens the intake window half a second later.
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "common/Patience.h"
#include "common/SimHarness.h"
#include "intake/IntakeWindow.h"
#include "ui/PlaceholderEdit.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// Looks among windows first, then among every widget, so the intake window is found whichever way
// it is parented; the test below checks it has the main window as parent.
IntakeWindow* VisibleIntakeWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* intake = qobject_cast<IntakeWindow*>(w); intake && intake->isVisible())
            return intake;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* intake = qobject_cast<IntakeWindow*>(w); intake && intake->isVisible())
            return intake;
    // Returning null keeps the caller's qWaitFor polling.
    return nullptr;
}

} // namespace

TEST(CallToIntake, CallerNumberOpensTheIntakeWindow)
{
    TempDir dir;
    // The Simulator exists before StartUp, so the device the program opens is the simulated one.
    Simulator sim;
    {
        ConfigFiles config(dir.Path());
        config.Write(ConfigFile::System, "语音盒"_gbk, "库"_gbk, Text(SimulatorLibrary().string()));
        // Maps the caller number 61234 to 内科病区, which the intake window must show as the
        // department.
        config.Write(ConfigFile::Phone, "病区电话"_gbk, Text::Ascii("61234"), "内科病区"_gbk);
        // No web service here: the unfinished-orders request fails at once.
        config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii("http://127.0.0.1:9"));
    }
    StartUp startUp(dir.Path(), dir / "password.key");
    // The login is filled in directly, so no login window is shown before the main window opens.
    FillLocalLogin(startUp.Context().login);
    MainWindow* main = startUp.OpenMainWindow();
    ASSERT_TRUE(startUp.Context().voiceBox->IsOpen());

    sim.Ok("call 61234");
    // Row 0 already holds 手动添加, so two entries mean the caller has been listed at row 1.
    ASSERT_TRUE(QTest::qWaitFor([main] { return main->PendingList()->count() == 2; }, kPatienceMs));
    EXPECT_EQ(main->PendingList()->item(1)->text(), QStringLiteral("61234"));

    IntakeWindow* intake = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&intake] { return (intake = VisibleIntakeWindow()) != nullptr; }, kPatienceMs));
    // The boxes are read only after the window reports it has been initialised.
    ASSERT_TRUE(QTest::qWaitFor([intake] { return intake->Initialised(); }, kPatienceMs));
    EXPECT_EQ(intake->CallerBox()->text(), QStringLiteral("61234"));
    EXPECT_EQ(intake->DepartmentBox()->text(), QStringLiteral("内科病区"));
    EXPECT_EQ(intake->parentWidget(), main);
    // One caller, one entry.
    EXPECT_EQ(main->PendingList()->count(), 2);

    intake->close();
    main->close();
    // Waits for background workers so none outlives the temporary folder.
    startUp.Context().workers.WaitAll(kPatience);
}

TEST(CallToIntake, ViewOnlyOperatorNeverOpensTheDevice)
{
    TempDir dir;
    Simulator sim;
    ConfigFiles(dir.Path()).Write(ConfigFile::System, "语音盒"_gbk, "库"_gbk, Text(SimulatorLibrary().string()));
    StartUp startUp(dir.Path(), dir / "password.key");
    // With permission level 3 the device stays closed; the simulator's log proves QNV_OpenDevice
    // was never called.
    startUp.Context().login.permissionLevel = 3;
    startUp.Context().login.localLogin = true;
    MainWindow* main = startUp.OpenMainWindow();
    EXPECT_FALSE(startUp.Context().voiceBox->IsOpen());
    EXPECT_EQ(sim.Ok("log").find("QNV_OpenDevice"), std::string::npos);
    main->close();
    startUp.Context().workers.WaitAll(kPatience);
}
