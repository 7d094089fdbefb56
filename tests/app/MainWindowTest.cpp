/*
 * Drives the main window over a ContextFixture with a fake clock, sound player, message boxes and
 * printer, checking layout, the start-up load of the day file, permission refusals, the side
 * toolbar, clock-driven synchronisation, the network status label, menu and pending-call actions,
 * timers and remembered column widths. Each TEST_F opens the window through Open, which sets the
 * login first and then waits in Settle for the workers that start-up launches. Behaviour behind
 * the context's hooks is observed by replacing those hooks before or after Open. Two plain tests
 * check LayoutForSize and FitCellText without any window.
 */
#include "app/MainWindow.h"

#include "common/ContextFixture.h"
#include "app/SideToolbar.h"
#include "orders/DayFile.h"
#include "orders/OrderGridView.h"
#include "orders/OrderTableModel.h"
#include "platform/GbkQt.h"
#include "ui/RollUpMenu.h"

#include <QAbstractButton>
#include <QBrush>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>

using namespace lanjie;
namespace fs = std::filesystem;

namespace {

// Text of every refused action; the view-only test expects exactly this, with the same title and
// icon, in all four of its message boxes.
const QString kRefusal = QStringLiteral("权限限制，不可操作！");

// Holds the fixture and the window separately, so a test can destroy the window and build a second
// one over the same program folder while the first fixture's files stay on disk.
class MainWindowTest : public ::testing::Test
{
protected:
    // A fresh ContextFixture per test, with its own temporary folder; the tests that loop over
    // local and web login call this again so each pass starts clean.
    void SetUp() override { f = std::make_unique<test::ContextFixture>(); }

    // Opens the window the way start-up does and lets the start-up load finish.
    MainWindow& Open(int level = 2, bool local = false)
    {
        // Level 2 is the working operator level used throughout; level 3 is the view-only operator
        // that the refusal tests expect to be turned away.
        f->ctx->login.permissionLevel = level;
        f->ctx->login.operatorName = "王小明"_gbk;
        f->ctx->login.localLogin = local;
        // The login fields are set before construction, because the window reads them at creation:
        // the operator label shows the name and the voice box stays closed for level 3.
        window = std::make_unique<MainWindow>(*f->ctx);
        window->show();
        Settle();
        return *window;
    }
    // Workers done and their results on the window; twice, as a finished worker may start
    // another (the start-up load starts the first synchronisation).
    void Settle()
    {
        for (int round = 0; round < 2; ++round) {
            f->WaitForWorkers();
            // Three passes per round drain results queued by the handlers of results that were
            // themselves queued.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        }
    }
    // Puts a day file for the fixture's today with three orders (red, yellow, default).
    void WriteTodaysFile(test::ContextFixture& fixture)
    {
        // PrepareOrderGrid gives the store its header row, so the three appended orders become
        // rows 1 to 3 and the window shows four rows.
        OrderStore store;
        PrepareOrderGrid(store);
        // One order per state; the restart test expects red, yellow and no background for them, in
        // this order.
        const OrderState states[] = {OrderState::NotDispatched, OrderState::Dispatched, OrderState::Completed};
        for (auto state : states)
            SetOrderStateColour(store, AppendOrderRow(store, {Text(), "心内科"_gbk, Text(), Text(), Text()}), state);
        // A fatal assertion inside a void helper returns only from the helper, so callers carry on
        // and a failed save also shows up as later row-count failures.
        ASSERT_TRUE(dayfile::SaveToday(store, fixture.Folder(), fixture.clock));
    }
    void ClickCell(int row, int column, Qt::MouseButton button = Qt::LeftButton)
    {
        QTableView* grid = window->Grid();
        const QRect rect = grid->visualRect(grid->model()->index(row, column));
        // Clicking the cell's centre on the viewport lets the view's own mouse handling decide
        // what the click does, as for a real mouse.
        QTest::mouseClick(grid->viewport(), button, {}, rect.center());
    }
    std::vector<QString> ShownTexts() const
    {
        std::vector<QString> texts;
        for (const auto& m : f->messages.Shown())
            texts.push_back(m.text);
        return texts;
    }

    std::unique_ptr<test::ContextFixture> f;
    // Declared after f, so it is destroyed first and never outlives the context it was built on.
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST(MainWindowLayoutTest, ResizeRules)
{
    struct Case
    {
        int w, h;
        int progressTop, statusTop, clockTop, pendingTop, operatorTop, pictureTop, menuHeight, gridWidth;
    };
    // Every vertical value is a fixed distance from the bottom: for 1000x600 the progress bar is
    // at 600-40=560, status 600-64=536, clock 600-112=488, pending list 600-216=384, operator
    // 600-256=344, picture and menu height 600-408=192, and the grid width is 1000-162=838; the
    // 1170x696 row uses the same offsets.
    const Case cases[] = {
        {1000, 600, 560, 536, 488, 384, 344, 192, 192, 838},
        {1170, 696, 656, 632, 584, 480, 440, 288, 288, 1008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const auto l = LayoutForSize(c.w, c.h);
        EXPECT_EQ(l.progressBar.top(), c.progressTop);
        EXPECT_EQ(l.progressBar.width(), c.w);
        EXPECT_EQ(l.progressBar.left(), -8);
        EXPECT_EQ(l.statusLabel.top(), c.statusTop);
        EXPECT_EQ(l.statusLabel.width(), c.w);
        EXPECT_EQ(l.displayLabel.top(), c.statusTop);
        EXPECT_EQ(l.displayLabel.width(), 152);
        EXPECT_EQ(l.clockLabel.top(), c.clockTop);
        EXPECT_EQ(l.pendingList.top(), c.pendingTop);
        EXPECT_EQ(l.operatorLabel.top(), c.operatorTop);
        EXPECT_EQ(l.picture.top(), c.pictureTop);
        EXPECT_EQ(l.menu.height(), c.menuHeight);
        // The order frame takes the width right of the 152-pixel display column and leaves 80
        // pixels at the bottom; the grid inside it is 10 pixels shorter.
        EXPECT_EQ(l.orderFrame.width(), c.w - 152);
        EXPECT_EQ(l.orderFrame.height(), c.h - 80);
        EXPECT_EQ(l.orderGrid.width(), c.gridWidth);
        EXPECT_EQ(l.orderGrid.height(), c.h - 90);
    }
}

TEST_F(MainWindowTest, ControlsFollowTheWindowSize)
{
    auto& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("岚捷平台"));
    // The real window must place its widgets exactly as LayoutForSize gives for 1000x600;
    // processEvents lets the resize be handled before any geometry is read.
    w.resize(1000, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.ProgressBar()->geometry().top(), 560);
    EXPECT_EQ(w.StatusLabel()->geometry().top(), 536);
    EXPECT_EQ(w.ClockLabel()->geometry().top(), 488);
    EXPECT_EQ(w.PendingList()->geometry().top(), 384);
    EXPECT_EQ(w.OperatorLabel()->geometry().top(), 344);
    EXPECT_EQ(w.PictureBox()->geometry().top(), 192);
    EXPECT_EQ(w.Menu()->geometry().height(), 192);
    EXPECT_EQ(w.Grid()->geometry().width(), 838);
    // The grid sits at (4, 8) inside the order frame, and the frame starts at x 152, right of the
    // 152-pixel display column.
    EXPECT_EQ(w.Grid()->geometry().topLeft(), QPoint(4, 8));
    EXPECT_EQ(w.OrderFrame()->geometry().left(), 152);
}

TEST_F(MainWindowTest, CreationPreparesGridListLabelsAndSettings)
{
    auto& w = Open();
    // Default widths per column, in column order; the remembered-width test expects
    // kOrderColumnWidths to hold the same values, such as 60 for column 0 and 250 for column 1.
    const int widths[] = {60, 250, 200, 80, 120, 243, 80, 250, 250, 120};
    for (int c = 0; c < kOrderColumns; ++c)
        EXPECT_EQ(w.Grid()->columnWidth(c), widths[c]) << c;
    EXPECT_EQ(w.Grid()->rowHeight(0), 40);
    // Row 0 is the header row, held as data in the model, so every day-file test counts one row
    // more than there are orders.
    EXPECT_EQ(w.Model()->data(w.Model()->index(0, 9)).toString(), QStringLiteral("单号"));
    // Only the manual-add entry at first; inserted calls go behind it and it stays first.
    ASSERT_EQ(w.PendingList()->count(), 1);
    EXPECT_EQ(w.PendingList()->item(0)->text(), QStringLiteral("手动添加"));
    EXPECT_EQ(w.OperatorLabel()->text(), QStringLiteral("操作：王小明"));
    EXPECT_EQ(w.DisplayLabel()->text(), QStringLiteral("显示屏未连接"));
    EXPECT_TRUE(w.ClockTimer()->isActive());
    EXPECT_EQ(w.ClockTimer()->interval(), 1000);
    // Only the one-second clock runs from creation; the intake timer waits for StartIntakeTimer.
    EXPECT_FALSE(w.IntakeTimer()->isActive());

    // Missing attendant settings are written with their defaults.
    EXPECT_EQ(f->config.Read(ConfigFile::System, "智能客服"_gbk, "响铃"_gbk), "5"_gbk);
    EXPECT_EQ(f->config.Read(ConfigFile::System, "智能客服"_gbk, "静音"_gbk), "400"_gbk);
    // The parsed values land in the context's attendant settings, which the next two tests vary.
    EXPECT_EQ(f->ctx->mainWindow.attendant.ringCount, 5);
    EXPECT_EQ(f->ctx->mainWindow.attendant.silenceValue, 400);

    // Menu: four groups with their captions, hints and items.
    auto* menu = w.Menu();
    // Items per group are 9, 2, 4 and 7; other tests address items by (group, item), such as (3,
    // 6) for the last item.
    ASSERT_EQ(menu->GroupCount(), 4);
    EXPECT_EQ(menu->Caption(0), QStringLiteral("工作记录"));
    EXPECT_EQ(menu->Hint(0), QStringLiteral("当日工作表"));
    EXPECT_EQ(menu->Caption(2), QStringLiteral("工单管理"));
    EXPECT_EQ(menu->Hint(2), QStringLiteral("绩效审核"));
    EXPECT_TRUE(menu->Hint(3).isEmpty());
    EXPECT_EQ(menu->ItemCount(0), 9);
    EXPECT_EQ(menu->ItemCount(1), 2);
    EXPECT_EQ(menu->ItemCount(2), 4);
    EXPECT_EQ(menu->ItemCount(3), 7);
    EXPECT_EQ(menu->ItemCaption(3, 6), QStringLiteral("关于"));
    EXPECT_EQ(menu->ItemCaption(2, 3), QStringLiteral("耗材管理"));
}

TEST_F(MainWindowTest, StoredAttendantSettingsAreUsed)
{
    // Values inside the accepted range are used as written instead of the defaults 5 and 400.
    f->config.Write(ConfigFile::System, "智能客服"_gbk, "响铃"_gbk, "3"_gbk);
    f->config.Write(ConfigFile::System, "智能客服"_gbk, "静音"_gbk, "1200"_gbk);
    Open();
    EXPECT_EQ(f->ctx->mainWindow.attendant.ringCount, 3);
    EXPECT_EQ(f->ctx->mainWindow.attendant.silenceValue, 1200);
}

TEST_F(MainWindowTest, AttendantSettingsOutOfRangeGiveTheDefaults)
{
    // An attendant that waits for ring 99999999 never answers.
    f->config.Write(ConfigFile::System, "智能客服"_gbk, "响铃"_gbk, "99999999"_gbk);
    // Each value is checked on its own: 5000 for silence is refused as well as the huge ring
    // count, and each falls back on its own default.
    f->config.Write(ConfigFile::System, "智能客服"_gbk, "静音"_gbk, "5000"_gbk);
    Open();
    EXPECT_EQ(f->ctx->mainWindow.attendant.ringCount, 5);
    EXPECT_EQ(f->ctx->mainWindow.attendant.silenceValue, 400);
}

TEST_F(MainWindowTest, StartUpWithoutDayFileCreatesTheFolderAndPlaysThePrompt)
{
    // Reporting a successful request before Open makes the label read connected at start-up.
    f->network.RequestEnded(true); // the login request reached the service
    Open();
    // The mirbase folder is created under the program folder even when there is no day file.
    EXPECT_TRUE(fs::is_directory(f->Folder() / "mirbase"));
    // Without a day file the grid holds only the header row, and lastRowIndex points at it.
    EXPECT_EQ(window->Model()->rowCount(), 1);
    EXPECT_EQ(f->ctx->mainWindow.lastRowIndex, 0);
    // The prompt sound is played once from the program folder, and no message box appears.
    ASSERT_EQ(f->sound.Played().size(), 1u);
    EXPECT_EQ(f->sound.Played()[0], f->Folder() / "提示音.MP3");
    EXPECT_EQ(window->StatusLabel()->text(), QStringLiteral("网络数据库已连接！"));
    EXPECT_TRUE(f->messages.Shown().empty());
}

TEST_F(MainWindowTest, StartUpLoadsTodaysFileAndRestartShowsTheSameRows)
{
    WriteTodaysFile(*f);
    auto& w = Open();
    // Header plus three saved orders gives four rows; the last becomes lastRowIndex and the
    // current cell at column 0.
    ASSERT_EQ(w.Model()->rowCount(), 4);
    EXPECT_EQ(f->ctx->mainWindow.lastRowIndex, 3);
    EXPECT_EQ(w.Grid()->currentIndex(), w.Model()->index(3, 0));

    // A routine changes the grid and saves, as order creation does.
    {
        // Rows are changed and saved under the store's lock, as another thread would do it; Settle
        // follows so anything this queued reaches the window before the rows are captured.
        std::lock_guard lock(f->ctx->orders.Lock());
        AppendOrderRow(f->ctx->orders, {});
        ASSERT_TRUE(dayfile::SaveToday(f->ctx->orders, f->Folder(), f->clock));
    }
    Settle();
    const auto before = f->ctx->orders.Rows();
    // The first window is destroyed before the restart, so only one window uses the folder at a
    // time.
    window.reset();

    // Restart over the same program folder.
    test::ContextFixture second(f->Folder());
    second.ctx->login.permissionLevel = 2;
    MainWindow again(*second.ctx);
    again.show();
    second.WaitForWorkers();
    QCoreApplication::processEvents();
    // The store read back from disk must equal the rows captured before the first window went, row
    // for row.
    EXPECT_EQ(second.ctx->orders.Rows(), before);
    auto* model = again.Model();
    ASSERT_EQ(model->rowCount(), 5);
    // Column 4 background per row: grey header, then red, yellow and none for the not dispatched,
    // dispatched and completed orders, and red for the appended row, which was given no state.
    const QColor expected[] = {QColor(192, 192, 192), QColor(255, 0, 0), QColor(255, 255, 0), QColor(),
                               QColor(255, 0, 0)};
    for (int r = 0; r < 5; ++r) {
        const QVariant bg = model->data(model->index(r, 4), Qt::BackgroundRole);
        EXPECT_EQ(bg.isValid() ? bg.value<QBrush>().color() : QColor(), expected[r]) << "row " << r;
    }
    // Column 0 of the appended row reads 4, matching its row index.
    EXPECT_EQ(model->data(model->index(4, 0)).toString(), QStringLiteral("4"));
}

TEST_F(MainWindowTest, DamagedDayFileWarnsAndLoadsWhatIsValid)
{
    const auto file = dayfile::TodayPath(f->Folder(), f->clock);
    // A truncated day file from the test data is copied to today's path before start-up.
    fs::create_directories(file.parent_path());
    const std::string damaged = test::ReadFileBytes(fs::path(LANJIE_TEST_DATA) / "dayfiles" / "truncated.td");
    test::WriteFileBytes(file, damaged);
    auto& w = Open();
    // The valid part gives three rows counting the header, and exactly one warning box is shown.
    EXPECT_EQ(w.Model()->rowCount(), 3);
    const auto shown = f->messages.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("警告"));
    EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
    // The damaged bytes are kept unchanged beside the day file under a .damaged suffix.
    EXPECT_EQ(test::ReadFileBytes(file.string() + ".damaged"), damaged);
}

TEST_F(MainWindowTest, ViewOnlyOperatorIsRefusedEverywhereButSeesTheOrders)
{
    WriteTodaysFile(*f);
    auto& w = Open(3);
    // Level 3 still loads and shows the orders; only the actions are refused.
    ASSERT_EQ(w.Model()->rowCount(), 4);
    EXPECT_EQ(w.Model()->data(w.Model()->index(1, 2)).toString(), QStringLiteral("心内科"));
    int synchronised = 0;
    // Hooks are set after Open, so whatever start-up already ran is not counted.
    f->ctx->hooks.synchronise = [&] { ++synchronised; };
    bool opened = false;
    f->ctx->hooks.openIntake = [&](QWidget*, bool, int) { opened = true; };

    // Four attempts: a column-0 click that would open the toolbar, the first menu item that would
    // synchronise, the last menu item, and the manual-add pending entry; each must give one
    // refusal and nothing else.
    ClickCell(2, 0);
    w.Menu()->ItemButton(0, 0)->click();
    w.Menu()->ItemButton(3, 6)->click();
    w.OnPendingCallChosen(0);

    const auto shown = f->messages.Shown();
    ASSERT_EQ(shown.size(), 4u);
    for (const auto& m : shown) {
        EXPECT_EQ(m.text, kRefusal);
        EXPECT_EQ(m.title, QStringLiteral("提示"));
        EXPECT_EQ(m.icon, MessageIcon::Warning);
    }
    EXPECT_TRUE(w.Toolbar().isNull());
    Settle();
    EXPECT_EQ(synchronised, 0);
    EXPECT_FALSE(opened);

    // The clock and the automatic synchronisation keep running.
    for (int i = 0; i <= kTicksPerSynchronisation; ++i)
        w.OnClockTick();
    Settle();
    EXPECT_EQ(synchronised, 1);
}

TEST_F(MainWindowTest, OnlyColumnZeroOpensTheSideToolbar)
{
    WriteTodaysFile(*f);
    auto& w = Open();
    // A click in column 3 leaves the toolbar closed; column 0 opens it for that row, recorded as
    // selectedOrderRow.
    ClickCell(2, 3);
    EXPECT_TRUE(w.Toolbar().isNull());
    ClickCell(2, 0);
    ASSERT_FALSE(w.Toolbar().isNull());
    EXPECT_EQ(f->ctx->mainWindow.selectedOrderRow, 2);
    SideToolbar* toolbar = w.Toolbar();
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->windowTitle(), QStringLiteral("岚捷平台"));
    // Fixed toolbar size and button rectangles: each button is 152 by 72 at x 18, stacked from y
    // 12 down to y 340.
    EXPECT_EQ(toolbar->size(), QSize(194, 453));
    EXPECT_EQ(toolbar->DispatchButton()->geometry(), QRect(18, 12, 152, 72));
    EXPECT_EQ(toolbar->CompleteButton()->geometry(), QRect(18, 92, 152, 72));
    EXPECT_EQ(toolbar->PhoneButton()->geometry(), QRect(18, 176, 152, 72));
    EXPECT_EQ(toolbar->HangUpButton()->geometry(), QRect(18, 256, 152, 72));
    EXPECT_EQ(toolbar->CloseButton()->geometry(), QRect(18, 340, 152, 72));
    EXPECT_TRUE(f->messages.Shown().empty());

    // Picking another order reuses the toolbar and moves the selected row.
    ClickCell(3, 0);
    // A second column-0 click gives back the same toolbar object rather than a new one.
    EXPECT_EQ(w.Toolbar().data(), toolbar);
    EXPECT_EQ(f->ctx->mainWindow.selectedOrderRow, 3);

    toolbar->CloseButton()->click();
    // Closing schedules deletion; delivering the DeferredDelete events now deletes the toolbar, so
    // its pointer reads null without running the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.Toolbar().isNull());
}

TEST_F(MainWindowTest, DispatchButtonCallsItsRoutineAndCloses)
{
    WriteTodaysFile(*f);
    int dispatched = 0;
    // Set before Open; the dispatch button must call it once and then close the toolbar.
    f->ctx->hooks.openDispatch = [&] { ++dispatched; };
    auto& w = Open();
    ClickCell(1, 0);
    ASSERT_FALSE(w.Toolbar().isNull());
    w.Toolbar()->DispatchButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dispatched, 1);
    EXPECT_TRUE(w.Toolbar().isNull());
}

TEST_F(MainWindowTest, RightButtonClearsTheCurrentCell)
{
    WriteTodaysFile(*f);
    auto& w = Open();
    ASSERT_TRUE(w.Grid()->currentIndex().isValid());
    // A right click on a cell clears the current index instead of moving it.
    ClickCell(1, 2, Qt::RightButton);
    EXPECT_FALSE(w.Grid()->currentIndex().isValid());
}

TEST_F(MainWindowTest, ClockLabelShowsTimeThenDate)
{
    auto& w = Open();
    f->clock.Set({2024, 3, 9, 8, 5, 7, 0});
    w.OnClockTick();
    // Hours, minutes and seconds show without zero padding, 8:05:07 as 8时5分7秒, above the date.
    EXPECT_EQ(w.ClockLabel()->text(), QStringLiteral("8时5分7秒\n2024年3月9日"));
    f->clock.Set({2024, 3, 10, 0, 0, 0, 0});
    w.OnClockTick();
    // At 0:00:00 the time line is empty and only the date follows the line break.
    EXPECT_EQ(w.ClockLabel()->text(), QStringLiteral("\n2024年3月10日"));
}

TEST_F(MainWindowTest, TheHundredAndEightyFirstTickSynchronisesUnlessLocalLogin)
{
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local login" : "web login");
        // Each pass calls SetUp for a fresh fixture; the previous pass reset its window before its
        // fixture was replaced.
        SetUp();
        // Counted atomically so the count stays correct if the hook runs on a worker thread.
        std::atomic<int> synchronised{0};
        f->ctx->hooks.synchronise = [&] { ++synchronised; };
        auto& w = Open(2, local);
        // After a login with the service the board is synchronised at once, not at the 181st tick.
        EXPECT_EQ(synchronised, local ? 0 : 1);
        // A text unlike either network message, so the checks below show whether a tick rewrote
        // the label.
        emit f->ctx->events.StatusText(QStringLiteral("其他"), QColor(0, 0, 0));
        for (int i = 0; i < kTicksPerSynchronisation; ++i)
            w.OnClockTick();
        Settle();
        EXPECT_EQ(synchronised, local ? 0 : 1);
        // After kTicksPerSynchronisation ticks, 180, the counter has not yet wrapped and the label
        // is untouched.
        EXPECT_EQ(w.TickCounter(), 180);
        EXPECT_EQ(w.StatusLabel()->text(), QStringLiteral("其他"));

        // The 181st tick resets the counter to 0, synchronises under web login only and rewrites
        // the label from the network state; nothing reported success here, so it reads
        // disconnected in red.
        w.OnClockTick(); // the 181st
        Settle();
        EXPECT_EQ(synchronised, local ? 0 : 2);
        EXPECT_EQ(w.TickCounter(), 0);
        EXPECT_EQ(w.StatusLabel()->text(), QStringLiteral("网络数据库未连接！请点击此处重试...."));
        EXPECT_EQ(w.StatusLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        window.reset();
    }
}

// The label shows the service as the last request found it, as soon as a request ends (from any
// thread), not the machine's network.
TEST_F(MainWindowTest, NetworkStateFollowsEachRequestToTheService)
{
    // Local login starts no synchronisation, so no request has ended and the label starts
    // disconnected.
    auto& w = Open(2, true);
    const QString down = QStringLiteral("网络数据库未连接！请点击此处重试....");
    const QString up = QStringLiteral("网络数据库已连接！");
    EXPECT_EQ(w.StatusLabel()->text(), down); // nothing asked yet
    for (bool succeeded : {true, false, true}) {
        // Reported from a worker thread; once Settle has delivered it, the label must follow, and
        // the sequence true, false, true checks both directions.
        f->ctx->workers.Start([this, succeeded] { f->network.RequestEnded(succeeded); });
        Settle();
        EXPECT_EQ(w.StatusLabel()->text(), succeeded ? up : down);
        EXPECT_EQ(w.StatusLabel()->palette().color(QPalette::WindowText),
                  succeeded ? QColor(0, 0, 255) : QColor(255, 0, 0));
    }
}

TEST_F(MainWindowTest, StatusLabelProgressBarAndMenuTriggers)
{
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local login" : "web login");
        SetUp();
        std::atomic<int> synchronised{0};
        f->ctx->hooks.synchronise = [&] { ++synchronised; };
        auto& w = Open(2, local);
        // Web login may already have synchronised at start-up; later counts are taken relative to
        // this.
        const int atOpen = synchronised;

        f->network.RequestEnded(false);
        emit f->ctx->events.StatusText(QStringLiteral("其他"), QColor(0, 0, 0));
        Settle();
        // With the last request failed, a click on the progress bar synchronises nothing and sets
        // the label back to disconnected.
        QTest::mouseClick(w.ProgressBar(), Qt::LeftButton);
        Settle();
        EXPECT_EQ(synchronised, atOpen);
        EXPECT_EQ(w.StatusLabel()->text(), QStringLiteral("网络数据库未连接！请点击此处重试...."));

        f->network.RequestEnded(true);
        emit f->ctx->events.StatusText(QStringLiteral("其他"), QColor(0, 0, 0));
        Settle();
        // With the last request succeeded, a click on the status label synchronises under web
        // login only and shows connected in blue.
        QTest::mouseClick(w.StatusLabel(), Qt::LeftButton);
        Settle();
        EXPECT_EQ(synchronised, atOpen + (local ? 0 : 1));
        EXPECT_EQ(w.StatusLabel()->text(), QStringLiteral("网络数据库已连接！"));
        EXPECT_EQ(w.StatusLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 255));

        // "总记录" synchronises even under local login; items without an action do nothing.
        w.Menu()->ItemButton(0, 0)->click();
        w.Menu()->ItemButton(0, 1)->click();
        Settle();
        EXPECT_EQ(synchronised, atOpen + (local ? 1 : 2));
        EXPECT_TRUE(f->messages.Shown().empty());
        window.reset();
    }
}

TEST_F(MainWindowTest, MenuItemsRunTheirActions)
{
    std::vector<MenuAction> ran;
    for (auto action : {MenuAction::History, MenuAction::Consumables, MenuAction::About})
        f->ctx->hooks.menuActions[action] = [&ran, action] { ran.push_back(action); };
    auto& w = Open();
    w.Menu()->ItemButton(2, 3)->click();
    w.Menu()->ItemButton(3, 6)->click();
    w.Menu()->ItemButton(2, 1)->click(); // 科室审核: no action
    EXPECT_EQ(ran, (std::vector<MenuAction>{MenuAction::Consumables, MenuAction::About}));
}

TEST_F(MainWindowTest, PendingCallListOpensIntakeForTheChosenEntry)
{
    std::vector<std::pair<std::string, bool>> opened; // caller number, modal
    std::vector<int> entries;
    f->ctx->hooks.openIntake = [&](QWidget* parent, bool modal, int entry) {
        EXPECT_EQ(parent, nullptr);
        opened.emplace_back(f->ctx->mainWindow.caller.Get().ToUtf8(), modal);
        entries.push_back(entry);
    };
    auto& w = Open();
    // Each call is inserted at index 1, right behind the manual-add entry, so 8802 ends up before
    // 8801.
    w.InsertPendingCall(QStringLiteral("8801"));
    w.InsertPendingCall(QStringLiteral("8802"));
    ASSERT_EQ(w.PendingList()->count(), 3);
    EXPECT_EQ(w.PendingList()->item(1)->text(), QStringLiteral("8802"));

    // Row 2 holds 8801; intake opens modal with no parent and the caller set to 8801, while row 0
    // opens it with an empty caller.
    w.PendingList()->setCurrentRow(2);
    w.OnPendingCallChosen(2);
    w.PendingList()->setCurrentRow(0);
    w.OnPendingCallChosen(0);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], std::make_pair(std::string("8801"), true));
    EXPECT_EQ(opened[1], std::make_pair(std::string(), true));
    // The window is told which entry it is for ("手动添加": none); closing it without an order
    // leaves every caller waiting. The window removes its own entry when it creates the order.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0], 0);
    EXPECT_EQ(entries[1], 0);
    ASSERT_EQ(w.PendingList()->count(), 3);
    // The order creation for that entry tells the window from its worker.
    f->ctx->workers.Start([ctx = f->ctx.get(), entry = entries[0]] { emit ctx->events.PendingEntryDone(entry); });
    Settle();
    // Only the 8801 entry goes; manual add and 8802 keep their order.
    ASSERT_EQ(w.PendingList()->count(), 2);
    EXPECT_EQ(w.PendingList()->item(0)->text(), QStringLiteral("手动添加"));
    EXPECT_EQ(w.PendingList()->item(1)->text(), QStringLiteral("8802"));
}

TEST_F(MainWindowTest, TimersOpenTheirWindowsOnce)
{
    int intake = 0;
    int voicemail = 0;
    // Timer-opened windows get the main window as parent and are not modal, unlike the intake
    // opened from the pending list.
    f->ctx->hooks.openIntake = [&](QWidget* parent, bool modal, int) {
        EXPECT_NE(parent, nullptr);
        EXPECT_FALSE(modal);
        ++intake;
    };
    f->ctx->hooks.openVoicemail = [&](QWidget* parent) {
        EXPECT_NE(parent, nullptr);
        ++voicemail;
    };
    auto& w = Open();
    w.StartIntakeTimer(500);
    w.StartVoicemailTimer(500);
    EXPECT_TRUE(w.IntakeTimer()->isActive());
    EXPECT_EQ(w.IntakeTimer()->interval(), 500);
    // The handlers are called directly instead of waiting 500 ms; each stops its timer and opens
    // its window exactly once.
    w.OnIntakeTimer();
    w.OnVoicemailTimer();
    EXPECT_FALSE(w.IntakeTimer()->isActive());
    EXPECT_FALSE(w.VoicemailTimer()->isActive());
    EXPECT_EQ(intake, 1);
    EXPECT_EQ(voicemail, 1);
}

TEST_F(MainWindowTest, CloseClosesTheVoiceBox)
{
    std::vector<std::string> calls;
    f->ctx->hooks.closeVoiceBox = [&] { calls.push_back("voice box"); };
    f->ctx->hooks.openVoiceBox = [&] { calls.push_back("open voice box"); };
    auto& w = Open();
    EXPECT_TRUE(w.close());
    // The voice box is opened at start-up and closed on close, in that order, and the close is
    // accepted.
    EXPECT_EQ(calls, (std::vector<std::string>{"open voice box", "voice box"}));
}

TEST_F(MainWindowTest, ViewOnlyOperatorLeavesTheVoiceBoxClosed)
{
    bool opened = false;
    f->ctx->hooks.openVoiceBox = [&] { opened = true; };
    // Level 3 never opens the voice box at start-up.
    Open(3);
    EXPECT_FALSE(opened);
}

TEST_F(MainWindowTest, WorkersReachTheProgressBarAndStatusLabelUntilTheWindowIsGone)
{
    auto& w = Open();
    // Both events come from the worker's thread; after Settle the bar shows 7 of 20 and the label
    // the red text.
    f->ctx->workers.Start([ctx = f->ctx.get()] {
        emit ctx->events.ProgressChanged(7, 20);
        emit ctx->events.StatusText(QStringLiteral("同步失败"), QColor(255, 0, 0));
    });
    Settle();
    EXPECT_EQ(w.ProgressBar()->maximum(), 20);
    EXPECT_EQ(w.ProgressBar()->value(), 7);
    EXPECT_EQ(w.StatusLabel()->text(), QStringLiteral("同步失败"));
    EXPECT_EQ(w.StatusLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The phone-state failure is shown in the clock label.
    w.ShowPhoneStateCheckFailed();
    EXPECT_EQ(w.ClockLabel()->text(), QStringLiteral("电话状态检测失败"));

    // Emitted while the window goes: nothing arrives, nothing breaks.
    f->ctx->workers.Start([ctx = f->ctx.get()] { emit ctx->events.ProgressChanged(3, 5); });
    window.reset();
    Settle();
}

namespace {

// Presses at `from`, moves to `to` with the button held and lets go, as a hand on the mouse.
void Drag(QWidget* widget, QPoint from, QPoint to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    for (int step = 1; step <= 4; ++step) {
        // Four moves, each a quarter further along, with LeftButton held in buttons(), so the view
        // sees a drag and not a bare press and release.
        const QPoint at = from + (to - from) * step / 4;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

// The operator widens 来电时间 by its border in the header row; the width is remembered for this
// workstation and comes back with the next main window. Unusable remembered values give the
// Part's widths.
TEST_F(MainWindowTest, ColumnsAreResizedInTheHeaderRowAndRemembered)
{
    WriteTodaysFile(*f);
    // Three unusable remembered widths, zero, not a number and too large; each column keeps its
    // default width.
    f->config.Write(ConfigFile::System, "列宽"_gbk, "科室"_gbk, "0"_gbk);
    f->config.Write(ConfigFile::System, "列宽"_gbk, "电话"_gbk, "宽"_gbk);
    f->config.Write(ConfigFile::System, "列宽"_gbk, "地点"_gbk, "99999"_gbk);
    auto& w = Open();
    QTableView* grid = w.Grid();
    for (int c = 0; c < kOrderColumns; ++c)
        EXPECT_EQ(grid->columnWidth(c), kOrderColumnWidths[static_cast<std::size_t>(c)]) << c;

    // The last pixel of column 1; pressing there in row 0, the header row, grabs the border
    // instead of selecting a cell.
    const int border = grid->columnViewportPosition(1) + grid->columnWidth(1) - 1;
    const int y = grid->rowViewportPosition(0) + kOrderRowHeight / 2;
    Drag(grid->viewport(), QPoint(border, y), QPoint(border + 150, y));
    // 250 + 150 = 400; column 2 keeps 200, so only the dragged column changes and no width is
    // taken from its neighbour.
    EXPECT_EQ(grid->columnWidth(1), 400);
    EXPECT_EQ(grid->columnWidth(2), 200);
    EXPECT_TRUE(w.Toolbar().isNull()); // grabbing a border is no click on a cell
    // The new width is written at once, under the caption of column 1.
    EXPECT_EQ(f->config.Read(ConfigFile::System, "列宽"_gbk, "来电时间"_gbk), "400"_gbk);

    // Dragging in an order row moves nothing.
    const int rowY = grid->rowViewportPosition(1) + kOrderRowHeight / 2;
    const int border5 = grid->columnViewportPosition(5) + grid->columnWidth(5) - 1;
    // The same drag on column 5's border in an order row leaves it at its default 243.
    Drag(grid->viewport(), QPoint(border5, rowY), QPoint(border5 + 100, rowY));
    EXPECT_EQ(grid->columnWidth(5), 243);

    // A double click on the border fits the column to its longest text, which then shows whole.
    const QString content = QStringLiteral("三楼护士站空调不制冷，已报修两次，请带检漏仪");
    {
        // Long text is put in row 1, column 5 under the store's lock; Settle lets the grid show it
        // before the double click.
        std::lock_guard lock(f->ctx->orders.Lock());
        f->ctx->orders.SetCellText(1, 5, Gbk::fromQString(content));
    }
    Settle();
    grid->scrollToTop();
    // A double click on column 5's right edge in the header row fits the column; the check then
    // allows 4 pixels of cell margin when fitting the text.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                       QPoint(grid->columnViewportPosition(5) + grid->columnWidth(5), y));
    const QFontMetrics metrics(w.Model()->index(1, 5).data(Qt::FontRole).value<QFont>());
    EXPECT_EQ(FitCellText(content, metrics, grid->columnWidth(5) - 4), content);
    // The fitted width is remembered under the column's caption as well.
    EXPECT_EQ(f->config.Read(ConfigFile::System, "列宽"_gbk, "内容"_gbk), Text::Number(grid->columnWidth(5)));

    window.reset();
    test::ContextFixture second(f->Folder());
    second.ctx->login.permissionLevel = 2;
    MainWindow again(*second.ctx);
    // A second window over the same folder picks up the remembered widths at construction, before
    // being shown: 400 and 200 return, and column 0 keeps its default 60.
    EXPECT_EQ(again.Grid()->columnWidth(1), 400);
    EXPECT_EQ(again.Grid()->columnWidth(2), 200);
    EXPECT_EQ(again.Grid()->columnWidth(0), 60);
    // Lets the second window's start-up work finish before it and its fixture are destroyed at the
    // end of the test.
    second.WaitForWorkers();
}

// A time in a column too narrow for it keeps its hour: the year goes first, then the date; any
// other text is cut in the middle so its end stays in sight.
TEST(OrderGridViewTest, NarrowCellsKeepTheHourAndTheEnd)
{
    QFont font;
    font.setPixelSize(24);
    font.setBold(true);
    // Widths below are measured in the same metrics FitCellText is given, so each case sits
    // exactly on a boundary.
    const QFontMetrics metrics(font);
    const QString time = QStringLiteral("2026年12月13日14时5分7秒");
    const QString withoutYear = QStringLiteral("12月13日14时5分7秒");
    const QString hour = QStringLiteral("14时5分7秒");
    auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    struct Case
    {
        QString text;
        int width;
        QString shown;
    };
    // Full width keeps the whole time; one pixel less drops the year; the width without the year
    // keeps that; one pixel less drops the date, leaving the hour; other text is elided in the
    // middle as Qt's ElideMiddle does it.
    const Case cases[] = {
        {time, width(time), time},
        {time, width(time) - 1, withoutYear},
        {time, width(withoutYear), withoutYear},
        {time, width(withoutYear) - 1, hour},
        {time, width(hour), hour},
        {QStringLiteral("未完成"), 10, metrics.elidedText(QStringLiteral("未完成"), Qt::ElideMiddle, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(FitCellText(c.text, metrics, c.width), c.shown);
    }
    const QString number = QStringLiteral("D20261213000123");
    // Half the width of an order number keeps its first and last characters with a horizontal
    // ellipsis, U+2026, between them.
    const QString cut = FitCellText(number, metrics, width(number) / 2);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("D2"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("23"))) << cut.toStdString();
    EXPECT_TRUE(cut.contains(QChar(0x2026)));

    // At the Part's width of the time columns the hour is in sight.
    const int margin = QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    EXPECT_TRUE(FitCellText(time, metrics, kOrderColumnWidths[1] - 2 * margin).contains(hour));
}
