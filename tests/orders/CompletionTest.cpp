/*
 * Tests StartCompletion, which completes the selected order. With an order number, it stamps the
 * clock's time in column 8, clears the state colour, saves the row, sends one GET to
 * /dtzx/wcsj.php, plays a sound and calls the given close callback. Otherwise it shows a warning
 * and leaves the grid alone. The fixture adds two orders, makes row 2 dispatched with a worker, a
 * dispatch time and number D2024030912, and selects that row. Settle lets the deferred part finish
 * before the checks run.
 */
#include "orders/Completion.h"

#include "app/SideToolbar.h"
#include "app/SubsystemHooks.h"
#include "common/WriteKey.h"
#include "common/OrderFixture.h"
#include "common/Patience.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <atomic>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// Matched exactly, line break included, against what is shown for a row without a usable number in
// column 9.
const QString kWarning = QStringLiteral("该任务，未派工\r\n请先派工！！！");

class CompletionTest : public OrderFixture
{
protected:
    CompletionTest()
    {
        // Row 1 stays undispatched and has no number.
        AddOrder("内科病区", "8101病区", "空调不制冷", "2024年3月9日7时0分0秒");
        const int r = AddOrder("东十病区", "12床", "水管漏水", "2024年3月9日8时0分1秒");
        OrderStore& store = fx.ctx->orders;
        // Row 2 gets the dispatched colour and has columns 6, 7 and 9 filled: worker, dispatch
        // time and order number.
        SetOrderStateColour(store, r, OrderState::Dispatched);
        store.SetCellText(r, 6, "张三"_gbk);
        store.SetCellText(r, 7, "2024年3月9日8时3分0秒"_gbk);
        store.SetCellText(r, 9, Text::Ascii("D2024030912"));
        fx.ctx->mainWindow.selectedOrderRow = r;
    }
};

TEST_F(CompletionTest, OrderWithoutNumberGetsTheWarning)
{
    // An empty number and "0" both count as no number.
    for (const char* number : {"", "0"}) {
        SCOPED_TRACE(number);
        fx.messages.Clear();
        fx.ctx->orders.SetCellText(2, 9, Text::Ascii(number));
        // A whole-row snapshot, so a refusal that touched any text or format would fail the
        // comparison.
        const OrderRow before = fx.ctx->orders.Row(2);
        bool closed = false;
        EXPECT_FALSE(StartCompletion(*fx.ctx, [&] { closed = true; }));
        Settle();
        ASSERT_EQ(fx.messages.Shown().size(), 1u);
        EXPECT_EQ(fx.messages.Shown()[0].title, QStringLiteral("警告"));
        EXPECT_EQ(fx.messages.Shown()[0].text, kWarning);
        EXPECT_EQ(fx.messages.Shown()[0].icon, MessageIcon::Warning);
        EXPECT_EQ(fx.ctx->orders.Row(2), before);
        EXPECT_FALSE(closed);
    }
    // In neither case does anything reach the server, the sound player or the day file.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(fx.sound.Played().empty());
    EXPECT_FALSE(std::filesystem::exists(dayfile::TodayPath(fx.Folder(), fx.clock)));
}

TEST_F(CompletionTest, CompletesSavesReportsAndClosesTheToolbar)
{
    // The completion time comes from this fake clock, so column 8 must read 10:00:59.
    fx.clock.Set({2024, 3, 9, 10, 0, 59, 0});
    std::atomic<bool> closed{false};
    EXPECT_TRUE(StartCompletion(*fx.ctx, [&] { closed = true; }));
    Settle();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(fx.messages.Shown().empty());

    const OrderStore& store = fx.ctx->orders;
    const Text now = "2024年3月9日10时0分59秒"_gbk;
    EXPECT_EQ(store.CellText(2, 8), now);
    // Completion clears the state colour from columns 1–9, while column 0 keeps its header grey.
    for (int c = 1; c <= 9; ++c)
        EXPECT_EQ(store.Format(2, c).background, std::nullopt) << c;
    EXPECT_EQ(store.Format(2, 0).background, kHeaderGrey);
    EXPECT_EQ(store.CellText(2, 6), "张三"_gbk);
    EXPECT_EQ(SavedRows().at(2), store.Row(2));
    // WithoutWriteKeys strips the write key so the rest of the request can be compared exactly,
    // with each text value in its Gbk form.
    EXPECT_EQ(WithoutWriteKeys(RequestsTo("/dtzx/wcsj.php")),
              std::vector<std::string>{"GET /dtzx/wcsj.php?s=" + Gbk(now) + "&d=D2024030912&yw=" + Gbk("维修中心"_gbk) +
                                       "&q=" + Gbk("2024年3月9日8时0分1秒"_gbk) + "&e=2345&w=" + Gbk("东十病区"_gbk) +
                                       "&r=" + Gbk("12床"_gbk) + "&t=" + Gbk("水管漏水"_gbk) + " HTTP/1.1"});
    EXPECT_EQ(fx.sound.Played().size(), 1u);
}

TEST_F(CompletionTest, ReportedUnderLocalLoginAndNeverTwice)
{
    // A local login still reports to the service: the request count below is one.
    fx.ctx->login.localLogin = true;
    ASSERT_TRUE(StartCompletion(*fx.ctx, {}));
    Settle();
    const Text doneAt = fx.ctx->orders.CellText(2, 8);
    ASSERT_EQ(doneAt, "2024年3月9日8时5分7秒"_gbk);
    const std::vector<OrderRow> saved = SavedRows();

    // A second 完成 on the same order would rewrite the time it was done: refused.
    fx.clock.Set({2024, 3, 9, 11, 0, 0, 0});
    // Column 8 is already filled, so this call returns false and changes nothing: no new save,
    // request or sound.
    EXPECT_FALSE(StartCompletion(*fx.ctx, {}));
    Settle();
    ASSERT_EQ(fx.messages.Shown().size(), 1u);
    EXPECT_EQ(fx.messages.Shown()[0].text, QStringLiteral("该任务已完成"));
    EXPECT_EQ(fx.messages.Shown()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(fx.ctx->orders.CellText(2, 8), doneAt);
    EXPECT_EQ(SavedRows(), saved);
    EXPECT_EQ(RequestsTo("/dtzx/wcsj.php").size(), 1u);
    EXPECT_EQ(fx.sound.Played().size(), 1u);

    // Completed at another workstation, as the synchronisation brought it: refused as well.
    fx.messages.Clear();
    // Row 1 is given a completion time and a number, as synchronisation would bring them.
    fx.ctx->orders.SetCellText(1, 8, "2024年3月9日9时0分0秒"_gbk);
    fx.ctx->orders.SetCellText(1, 9, Text::Ascii("D202403091"));
    fx.ctx->mainWindow.selectedOrderRow = 1;
    EXPECT_FALSE(StartCompletion(*fx.ctx, {}));
    ASSERT_EQ(fx.messages.Shown().size(), 1u);
    EXPECT_EQ(fx.messages.Shown()[0].text, QStringLiteral("该任务已完成"));
    // "未完成" is the service's word for an open order.
    fx.messages.Clear();
    // With "未完成" in column 8, the row counts as open, so it completes and a second request is
    // sent.
    fx.ctx->orders.SetCellText(1, 8, "未完成"_gbk);
    EXPECT_TRUE(StartCompletion(*fx.ctx, {}));
    Settle();
    EXPECT_TRUE(fx.messages.Shown().empty());
    EXPECT_EQ(RequestsTo("/dtzx/wcsj.php").size(), 2u);
}

TEST_F(CompletionTest, TakesTheOrderStoreLock)
{
    // While the test holds the store's lock, StartCompletion still returns true, but the grid
    // changes only after unlock: column 8 stays empty and column 3 keeps the dispatched yellow.
    std::unique_lock held(fx.ctx->orders.Lock());
    ASSERT_TRUE(StartCompletion(*fx.ctx, {}));
    QTest::qWait(100);
    EXPECT_TRUE(fx.ctx->orders.CellText(2, 8).Empty()) << "a completion must not change the grid under another routine";
    EXPECT_EQ(fx.ctx->orders.Format(2, 3).background, kOrderYellow);
    held.unlock();
    Settle();
    EXPECT_FALSE(fx.ctx->orders.CellText(2, 8).Empty());
}

TEST_F(CompletionTest, SideToolbarButtonCompletesAndCloses)
{
    InstallSubsystemHooks(*fx.ctx);
    // The QPointer turns null once the toolbar is deleted, which qWaitFor polls for up to
    // kPatienceMs.
    QPointer<SideToolbar> toolbar = new SideToolbar(*fx.ctx);
    toolbar->show();
    QTest::mouseClick(toolbar->CompleteButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return toolbar.isNull(); }, kPatienceMs));
    EXPECT_FALSE(fx.ctx->orders.CellText(2, 8).Empty());

    // Without a number the toolbar stays open after the warning.
    fx.ctx->mainWindow.selectedOrderRow = 1;
    toolbar = new SideToolbar(*fx.ctx);
    toolbar->show();
    QTest::mouseClick(toolbar->CompleteButton(), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(toolbar.isNull());
    ASSERT_EQ(fx.messages.Shown().size(), 1u);
    EXPECT_EQ(fx.messages.Shown()[0].text, kWarning);
    toolbar->close();
}

} // namespace

TEST_F(CompletionTest, HeaderRowAndVanishedRowsAreNoOrders)
{
    // The header's 单号 column reads "单号", which must not pass for an order number; a row
    // past the end holds no order at all.
    const struct
    {
        int row;
        QString message;
    } cases[] = {{0, kWarning}, {99, QStringLiteral("该工单已变动，请重新选择")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        fx.messages.Clear();
        fx.ctx->mainWindow.selectedOrderRow = c.row;
        const std::vector<OrderRow> before = fx.ctx->orders.Rows();
        EXPECT_FALSE(StartCompletion(*fx.ctx, {}));
        Settle();
        ASSERT_EQ(fx.messages.Shown().size(), 1u);
        EXPECT_EQ(fx.messages.Shown()[0].text, c.message);
        EXPECT_EQ(fx.ctx->orders.Rows(), before);
    }
    EXPECT_TRUE(server.Requests().empty());
}
