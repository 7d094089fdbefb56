/*
 * Tests Synchronisation::Run against the fixture's stub web service. They cover the request it
 * sends, and how parsed records overwrite order rows from row 1 and append past the end while
 * later local rows are kept. They also check row colours by state, progress reports, the sound
 * played and the saved day file. Other tests show that runs wait for the store lock, and that the
 * clock, status label and menu trigger synchronisation depending on whether the login was local.
 */
#include "orders/Synchronisation.h"

#include "common/OrderFixture.h"
#include "app/MainWindow.h"
#include "app/SubsystemHooks.h"

#include <QTest>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// The four fields that vary between test records; the rest of a record is fixed by Record.
struct R
{
    const char* callTime;
    const char* technician;
    const char* completion;
    const char* number;
};

// One record as the service sends it: order columns 1 to 9 separated by "~".
std::string Record(const R& r, const char* content = "水管漏水")
{
    // A record whose technician is 未派工 gets an empty dispatch-time field.
    return std::string(r.callTime) + "~东十病区~2345~12床~" + content + "~" + r.technician + "~" +
           (std::string(r.technician) == "未派工" ? "" : "2024年3月9日8时3分0秒") + "~" + r.completion + "~" + r.number;
}

// Joins records with "<br>" between them and none at the end.
std::string Reply(const std::vector<std::string>& records)
{
    std::string out;
    for (const auto& r : records)
        out += (out.empty() ? "" : "<br>") + r;
    return out;
}

// Not dispatched (number "0"), dispatched but open, and completed: one record per colour state.
const R kRed{"2024年3月9日7时0分0秒", "未派工", "未完成", "0"};
const R kYellow{"2024年3月9日7时10分0秒", "张三", "未完成", "D202403091"};
const R kDone{"2024年3月9日7时20分0秒", "李四", "2024年3月9日9时0分0秒", "D202403092"};

class SynchronisationTest : public OrderFixture
{
protected:
    SynchronisationTest() : sync(*fx.ctx) {}

    void AddOrders(int n)
    {
        for (int i = 0; i < n; ++i)
            AddOrder("本地病区", "1床", "本地内容", "2024年3月9日6时0分0秒");
    }
    // Copies the progress list under the fixture's mutex, so a report added from another thread is
    // not read mid-update.
    std::vector<std::pair<int, int>> Progress()
    {
        std::lock_guard lock(mutex);
        return progress;
    }

    Synchronisation sync;
};

TEST_F(SynchronisationTest, RequestsTodaysOrdersOfCampusAndUnit)
{
    sync.Run();
    // The index parameter is today's date prefix followed by "%", with campus and unit from the
    // login.
    EXPECT_EQ(RequestsTo("/dtzx/sjtb.php"),
              std::vector<std::string>{"GET /dtzx/sjtb.php?index=" + Gbk("2024年3月9日%"_gbk) +
                                       "&yq=" + Gbk("东院"_gbk) + "&yw=" + Gbk("维修中心"_gbk) + " HTTP/1.1"});
}

TEST_F(SynchronisationTest, ThreeRecordsOverOneRowAppendTwo)
{
    AddOrders(1);
    SetSyncReply(Reply({Record(kRed), Record(kYellow), Record(kDone, "换灯泡")}));
    sync.Run();

    const OrderStore& store = fx.ctx->orders;
    // One local row and three records: row 1 is overwritten and rows 2 and 3 are appended, giving
    // the header plus three rows.
    ASSERT_EQ(store.RowCount(), 4);
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(store.CellText(r, 0), Text::Number(r));
    EXPECT_EQ(store.CellText(1, 1), Text::FromUtf8(kRed.callTime));
    EXPECT_EQ(store.CellText(1, 2), "东十病区"_gbk) << "row 1 is overwritten whatever it held";
    EXPECT_EQ(store.CellText(3, 5), "换灯泡"_gbk);
    EXPECT_EQ(store.CellText(3, 9), Text::Ascii("D202403092"));
    EXPECT_EQ(store.CurrentCell(), std::make_pair(3, 0));
    // One (i, total) report per record, then (0, total) to finish.
    EXPECT_EQ(Progress(), (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}, {0, 3}}));
    EXPECT_EQ(fx.sound.Played().size(), 1u);
    EXPECT_EQ(SavedRows(), store.Rows());
}

TEST_F(SynchronisationTest, TwoRecordsOverFiveRowsKeepRowsThreeToFive)
{
    AddOrders(5);
    std::vector<OrderRow> before = fx.ctx->orders.Rows();
    SetSyncReply(Reply({Record(kYellow), Record(kDone)}));
    sync.Run();

    const OrderStore& store = fx.ctx->orders;
    // With five rows and two records, only rows 1 and 2 change, so the count stays 6.
    ASSERT_EQ(store.RowCount(), 6);
    EXPECT_EQ(store.CellText(1, 9), Text::Ascii("D202403091"));
    EXPECT_EQ(store.CellText(2, 9), Text::Ascii("D202403092"));
    for (int r = 3; r <= 5; ++r)
        EXPECT_EQ(store.Row(r), before[static_cast<std::size_t>(r)]) << r;
    // The current cell moves to the last row (5), not the last record's row.
    EXPECT_EQ(store.CurrentCell(), std::make_pair(5, 0));
}

TEST_F(SynchronisationTest, RowsColouredByState)
{
    const R notDispatchedButDone{"2024年3月9日7时30分0秒", "未派工", "2024年3月9日9时30分0秒", "0"};
    SetSyncReply(Reply({Record(kRed), Record(kYellow), Record(kDone), Record(notDispatchedButDone)}));
    sync.Run();

    const OrderStore& store = fx.ctx->orders;
    ASSERT_EQ(store.RowCount(), 5);
    // A completion time wins over 未派工, so the fourth record is uncoloured like kDone.
    const std::optional<Rgb> expected[] = {kOrderRed, kOrderYellow, std::nullopt, std::nullopt};
    for (int r = 1; r <= 4; ++r) {
        SCOPED_TRACE(r);
        // Column 0 keeps the header grey whatever the state.
        EXPECT_EQ(store.Format(r, 0).background, kHeaderGrey);
        for (int c = 1; c <= 9; ++c)
            EXPECT_EQ(store.Format(r, c).background, expected[r - 1]) << c;
        EXPECT_EQ(store.Format(r, 5).textSize, kOrderRowTextSize);
        EXPECT_TRUE(store.Format(r, 5).bold);
    }
}

TEST_F(SynchronisationTest, ReplyWithoutRecordsLeavesRowsButResetsSoundsAndSaves)
{
    struct Case
    {
        const char* reply;
        std::pair<int, int> currentCell; // only a reply with 年 goes through the record step
    };
    // Empty (a failed download), an error page, and one that mentions 年 but holds no record.
    const Case cases[] = {
        {"", {1, 3}}, {"<html><body>500 Internal Server Error</body></html>", {1, 3}}, {"2024年 数据库忙<br>", {2, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Removing the day files keeps SavedRows to what this case's run saved.
        std::filesystem::remove_all(dayfile::Folder(fx.Folder()));
        PrepareOrderGrid(fx.ctx->orders);
        AddOrders(2);
        fx.ctx->orders.SetCurrentCell(1, 3);
        const std::vector<OrderRow> before = fx.ctx->orders.Rows();
        const std::size_t sounds = fx.sound.Played().size();
        {
            std::lock_guard lock(mutex);
            progress.clear();
        }
        SetSyncReply(c.reply);
        sync.Run();
        EXPECT_EQ(fx.ctx->orders.Rows(), before);
        EXPECT_EQ(fx.ctx->orders.CurrentCell(), c.currentCell);
        // Without records, progress reports only (0, 100).
        EXPECT_EQ(Progress(), (std::vector<std::pair<int, int>>{{0, 100}}));
        EXPECT_EQ(fx.sound.Played().size(), sounds + 1);
        EXPECT_EQ(SavedRows(), before);
    }
}

TEST_F(SynchronisationTest, PiecesWithFewerThanNineFieldsAreSkipped)
{
    AddOrders(3);
    // The short piece is skipped without taking a row: kDone lands on row 2 numbered "2", row 3
    // keeps its local content and the progress total counts two records.
    SetSyncReply(Reply({Record(kYellow), "2024年3月9日~only~three", Record(kDone)}) + "<br>");
    sync.Run();
    const OrderStore& store = fx.ctx->orders;
    ASSERT_EQ(store.RowCount(), 4);
    EXPECT_EQ(store.CellText(1, 9), Text::Ascii("D202403091"));
    EXPECT_EQ(store.CellText(2, 0), Text::Ascii("2"));
    EXPECT_EQ(store.CellText(2, 9), Text::Ascii("D202403092"));
    EXPECT_EQ(store.CellText(3, 5), "本地内容"_gbk);
    EXPECT_EQ(Progress(), (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {0, 2}}));
}

TEST_F(SynchronisationTest, RunsWaitForTheOrderStoreLock)
{
    InstallSubsystemHooks(*fx.ctx);
    // While this lock is held, both started runs block before downloading.
    std::unique_lock held(fx.ctx->orders.Lock());
    fx.ctx->workers.Start(fx.ctx->hooks.synchronise);
    fx.ctx->workers.Start(fx.ctx->hooks.synchronise);
    QTest::qWait(100);
    EXPECT_TRUE(server.Requests().empty()) << "the download happens under the lock";
    held.unlock();
    Settle();
    // Neither run is dropped: after the lock is released, both send their request and each plays a
    // sound.
    EXPECT_EQ(RequestsTo("/dtzx/sjtb.php").size(), 2u);
    EXPECT_EQ(fx.sound.Played().size(), 2u);
}

TEST_F(SynchronisationTest, LocalLoginSynchronisesOnlyFromTheMenu)
{
    fx.ctx->login.localLogin = true;
    InstallSubsystemHooks(*fx.ctx);
    SetSyncReply(Reply({Record(kYellow)}));
    MainWindow window(*fx.ctx);
    window.show();
    Settle();
    // kTicksPerSynchronisation + 1 ticks, so the counter wraps to 0 without sending anything under
    // a local login.
    for (int i = 0; i <= kTicksPerSynchronisation; ++i)
        window.OnClockTick();
    EXPECT_EQ(window.TickCounter(), 0) << "the 181st tick came";
    // The status label does not synchronise either; only the menu item below does.
    window.OnStatusLabelClicked();
    Settle();
    EXPECT_TRUE(RequestsTo("/dtzx/sjtb.php").empty());

    window.OnMenuItem(0, 0); // 总记录
    Settle();
    EXPECT_EQ(RequestsTo("/dtzx/sjtb.php").size(), 1u);
    EXPECT_EQ(fx.ctx->orders.CellText(1, 9), Text::Ascii("D202403091"));
}

TEST_F(SynchronisationTest, ClockAndStatusLabelSynchroniseWithoutLocalLogin)
{
    InstallSubsystemHooks(*fx.ctx);
    MainWindow window(*fx.ctx);
    window.show();
    Settle();
    Settle(); // the start-up load starts the first synchronisation
    // Once as the window opens after a login with the service, then at the 181st tick.
    EXPECT_EQ(RequestsTo("/dtzx/sjtb.php").size(), 1u);
    // kTicksPerSynchronisation ticks alone are not enough; the next tick starts a run, and a
    // status-label click starts another.
    for (int i = 0; i < kTicksPerSynchronisation; ++i)
        window.OnClockTick();
    Settle();
    EXPECT_EQ(RequestsTo("/dtzx/sjtb.php").size(), 1u);
    window.OnClockTick();
    Settle();
    EXPECT_EQ(RequestsTo("/dtzx/sjtb.php").size(), 2u);
    window.OnStatusLabelClicked();
    Settle();
    EXPECT_EQ(RequestsTo("/dtzx/sjtb.php").size(), 3u);
}

} // namespace
