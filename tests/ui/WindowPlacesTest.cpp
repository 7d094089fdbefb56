// Tool windows open centred on the main window, never over a live caller's intake window, and
// come back where the operator left them, also after the program started again (the place is in
// the workstation's configuration file).

#include "ui/WindowPlaces.h"

#include "common/Patience.h"
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "core/Settings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace lanjie;
using namespace lanjie::test;

namespace {

class WindowPlacesTest : public ::testing::Test
{
protected:
    WindowPlacesTest() : config(dir.Path())
    {
        main = std::make_unique<QWidget>();
        main->setObjectName(QStringLiteral("mainWindow"));
        main->setGeometry(100, 50, 400, 300);
        main->show();
    }

    // A tool window as the menu opens one: fixed size unless told otherwise.
    std::unique_ptr<QWidget> Tool(bool resizable = false)
    {
        auto w = std::make_unique<QWidget>();
        if (resizable)
            w->resize(200, 100);
        else
            w->setFixedSize(200, 100);
        return w;
    }

    TempDir dir;
    ConfigFiles config;
    std::unique_ptr<QWidget> main;
};

// Centred: the centres agree to the pixel that halving an even size leaves.
bool CentredOn(const QWidget& window, const QWidget& on)
{
    const QPoint d = window.frameGeometry().center() - on.frameGeometry().center();
    return std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1;
}

} // namespace

TEST(WindowPlaceSetting, ReadsOnlyWhatItWrites)
{
    TempDir dir;
    ConfigFiles config(dir.Path());
    const std::pair<const char*, std::optional<WindowPlace>> cases[] = {
        {"10,20,300,200", WindowPlace{10, 20, 300, 200, false}},
        {"-1280,0,300,200,max", WindowPlace{-1280, 0, 300, 200, true}},
        {"10,20,300", std::nullopt},
        {"10,20,0,200", std::nullopt},
        {"10,20,300,200,big", std::nullopt},
        {"a,b,c,d", std::nullopt},
        {"10,2-0,300,200", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, place] : cases) {
        ASSERT_TRUE(config.Write(ConfigFile::System, Text::FromUtf8("窗口"), Text::FromUtf8("工单结算"),
                                 Text::FromUtf8(value)));
        EXPECT_EQ(ReadWindowPlace(config, "工单结算"), place) << value;
    }
    ASSERT_TRUE(WriteWindowPlace(config, "工单结算", {5, 6, 70, 80, true}));
    EXPECT_EQ(ReadWindowPlace(config, "工单结算"), (WindowPlace{5, 6, 70, 80, true}));
}

TEST_F(WindowPlacesTest, TheFirstTimeAWindowOpensCentredOnTheMainWindow)
{
    auto tool = Tool();
    PlaceAndRemember(tool.get(), config, "工单结算");
    tool->show();
    EXPECT_TRUE(CentredOn(*tool, *main));
}

TEST_F(WindowPlacesTest, ItNeverOpensOverALiveCallersIntakeWindow)
{
    QWidget intake;
    intake.setObjectName(QStringLiteral("intakeWindow"));
    intake.setGeometry(240, 150, 120, 100); // just where the tool would go
    intake.show();
    auto tool = Tool();
    PlaceAndRemember(tool.get(), config, "留言列表");
    tool->show();
    EXPECT_FALSE(tool->frameGeometry().intersects(intake.frameGeometry()));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(tool->frameGeometry())) << "and it stays on the screen";
}

TEST_F(WindowPlacesTest, AWindowComesBackWhereItWasLeftWithItsSize)
{
    {
        auto tool = Tool(true);
        PlaceAndRemember(tool.get(), config, "历史记录");
        tool->show();
        tool->move(30, 40);
        tool->resize(300, 220);
        tool->close();
    }
    EXPECT_EQ(ReadWindowPlace(config, "历史记录"), (WindowPlace{30, 40, 300, 220, false}));
    // Next time (the next day, a new program): there again.
    auto again = Tool(true);
    PlaceAndRemember(again.get(), config, "历史记录");
    again->show();
    EXPECT_EQ(again->pos(), QPoint(30, 40));
    EXPECT_EQ(again->size(), QSize(300, 220));

    // A window of fixed size keeps its own size wherever it was left.
    ASSERT_TRUE(WriteWindowPlace(config, "工单结算", {20, 10, 999, 999, false}));
    auto fixed = Tool();
    PlaceAndRemember(fixed.get(), config, "工单结算");
    fixed->show();
    EXPECT_EQ(fixed->pos(), QPoint(20, 10));
    EXPECT_EQ(fixed->size(), QSize(200, 100));
}

TEST_F(WindowPlacesTest, AMaximisedWindowOpensMaximised)
{
    {
        auto tool = Tool(true);
        PlaceAndRemember(tool.get(), config, "耗材管理");
        tool->move(60, 70);
        tool->showMaximized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tool->isMaximized(); }, kPatienceMs));
        tool->close();
    }
    const auto kept = ReadWindowPlace(config, "耗材管理");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->maximised);
    auto again = Tool(true);
    PlaceAndRemember(again.get(), config, "耗材管理");
    again->show();
    EXPECT_TRUE(again->isMaximized());
}

TEST_F(WindowPlacesTest, APlaceNoLongerOnAnyScreenIsNotUsed)
{
    // Left on a second monitor that has been unplugged since.
    ASSERT_TRUE(WriteWindowPlace(config, "派工", {5000, 4000, 200, 100, false}));
    auto tool = Tool();
    PlaceAndRemember(tool.get(), config, "派工");
    tool->show();
    EXPECT_TRUE(CentredOn(*tool, *main));
}
