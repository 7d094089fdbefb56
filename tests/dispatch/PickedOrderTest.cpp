// The operator picks an order in the main window's grid; a synchronisation then rewrites the rows
// in the service's order before 确认并派工 or 完成 is pressed. The order picked is the one acted
// on, wherever it went; an order that left the grid is not replaced by whatever took its row.

#include "app/MainWindow.h"
#include "app/SideToolbar.h"
#include "app/SubsystemHooks.h"
#include "common/WriteKey.h"
#include "common/OrderFixture.h"
#include "common/Patience.h"
#include "dispatch/DispatchWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// One order as the sync reply lists it. 未派工 with number 0 marks an undispatched order; Reply adds
// a fixed dispatch time only for the others.
struct Order
{
    std::string callTime;
    std::string department;
    std::string technician = "未派工";
    std::string number = "0";
};

// Eight orders of the morning, A at 8:01 to H at 8:08.
std::vector<Order> Morning()
{
    std::vector<Order> orders;
    // Call times run one minute apart, so each is unique and RowOf can find an order by it after
    // the rows move.
    const char* wards[] = {"内科", "外科", "儿科", "眼科", "骨科", "药剂科", "放射科", "检验科"};
    for (int i = 0; i < 8; ++i)
        orders.push_back({"2024年3月9日8时" + std::to_string(i + 1) + "分0秒", wards[i]});
    return orders;
}

std::string Reply(const std::vector<Order>& orders)
{
    std::string out;
    for (const Order& o : orders) {
        // Orders are joined by <br> and fields by ~, in this order: call time, department, 2345,
        // location, content made from the department, technician, dispatch time or nothing, 未完成,
        // number.
        out += (out.empty() ? "" : "<br>") + o.callTime + "~" + o.department + "~2345~12床~" + o.department + "报修~" +
               o.technician + "~" + (o.technician == "未派工" ? "" : "2024年3月9日8时30分0秒") + "~未完成~" + o.number;
    }
    return out;
}

class PickedOrderTest : public OrderFixture
{
protected:
    PickedOrderTest()
    {
        fx.config.AppendToList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk, "张三"_gbk);
        // Hooks go in before the main window is built, and Settle lets the shown window finish its
        // start-up events before any test synchronises.
        InstallSubsystemHooks(*fx.ctx);
        main = std::make_unique<MainWindow>(*fx.ctx);
        main->show();
        Settle();
    }
    ~PickedOrderTest() override
    {
        // Dispatch windows are found by object name and closed, and Settle lets those closes be
        // handled before the main window is destroyed.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("dispatchWindow"))
                w->close();
        Settle();
        main.reset();
    }

    // "总记录" from the menu, with the service answering these orders in this order.
    void Synchronise(const std::vector<Order>& orders)
    {
        // The reply is set before menu item (0, 0) starts the sync; after Settle, the grid holds
        // the orders in the reply's order from row 1 on.
        SetSyncReply(Reply(orders));
        main->OnMenuItem(0, 0);
        Settle();
    }
    // A click in column 0 of the grid opens the side toolbar for that row.
    SideToolbar* Pick(int row)
    {
        QTableView* grid = main->Grid();
        // Scrolling first makes the row visible, so a click at its cell's centre lands inside the
        // grid.
        grid->scrollTo(grid->model()->index(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
        return main->Toolbar();
    }
    DispatchWindow* OpenDispatchWindow(SideToolbar* toolbar)
    {
        QTest::mouseClick(toolbar->DispatchButton(), Qt::LeftButton);
        // Takes the first visible dispatch window; null means the button opened none, and the
        // tests assert against that.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<DispatchWindow*>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    Text Cell(int row, int column) const { return fx.ctx->orders.CellText(row, column); }
    int RowOf(const std::string& callTime) const
    {
        // Row 0 is the header, so the search starts at 1; -1 means no row holds that call time.
        for (int r = 1; r < fx.ctx->orders.RowCount(); ++r)
            if (Cell(r, 1) == Text::FromUtf8(callTime))
                return r;
        return -1;
    }

    std::unique_ptr<MainWindow> main;
};

} // namespace

TEST_F(PickedOrderTest, DispatchGoesToThePickedOrderAfterASyncReorderedTheRows)
{
    std::vector<Order> orders = Morning();
    Synchronise(orders);
    // Header plus the eight orders.
    ASSERT_EQ(fx.ctx->orders.RowCount(), 9);
    // orders[6] sits in row 7 because row 0 is the header.
    const Order picked = orders[6]; // row 7
    SideToolbar* toolbar = Pick(7);
    ASSERT_NE(toolbar, nullptr);
    QPointer<DispatchWindow> window = OpenDispatchWindow(toolbar);
    ASSERT_TRUE(window);
    ASSERT_EQ(window->DepartmentField()->text(), QString::fromUtf8(picked.department.c_str()));

    // Another workstation's view of the day arrives newest first: row 7 now holds another order.
    Synchronise(std::vector<Order>(orders.rbegin(), orders.rend()));
    // Reversed, index 6 from the front becomes index 1, so after the header the picked order sits
    // in row 2.
    ASSERT_EQ(RowOf(picked.callTime), 2);
    QTest::mouseClick(window->ConfirmButton(), Qt::LeftButton);
    Settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, kPatienceMs));

    // The picked order, now in row 2, gets the technician and turns yellow. Row 7's new order
    // stays red and undispatched, and the report's d field carries the picked order's call time.
    EXPECT_EQ(Cell(2, 6), "张三"_gbk) << "the picked order is dispatched where it is now";
    EXPECT_EQ(fx.ctx->orders.Format(2, 5).background, kOrderYellow);
    EXPECT_EQ(Cell(7, 6), "未派工"_gbk) << "the order that took row 7 is left alone";
    EXPECT_EQ(fx.ctx->orders.Format(7, 5).background, kOrderRed);
    const auto reports = RequestsTo("/dtzx/pgsj.php");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("&d=" + Gbk(Text::FromUtf8(picked.callTime)) + "&"), std::string::npos);
}

TEST_F(PickedOrderTest, CompletionGoesToThePickedOrderAfterASyncReorderedTheRows)
{
    std::vector<Order> orders = Morning();
    // Every order is dispatched and numbered by its position, so completion has a number to send.
    for (int i = 0; i < 8; ++i) {
        orders[i].technician = "张三";
        orders[i].number = "D20240309" + std::to_string(i + 1);
    }
    Synchronise(orders);
    const Order picked = orders[6];
    SideToolbar* toolbar = Pick(7);
    ASSERT_NE(toolbar, nullptr);

    // After the reversal the picked order is in row 2 and row 7 holds the second order.
    Synchronise(std::vector<Order>(orders.rbegin(), orders.rend()));
    QPointer<SideToolbar> guard(toolbar);
    QTest::mouseClick(toolbar->CompleteButton(), Qt::LeftButton);
    Settle();

    EXPECT_NE(Cell(2, 8), "未完成"_gbk) << "the picked order, now in row 2, is complete";
    // After completion, column 5 has no background at all.
    EXPECT_EQ(fx.ctx->orders.Format(2, 5).background, std::nullopt);
    EXPECT_EQ(Cell(7, 8), "未完成"_gbk);
    // With the write key removed, the single completion request must match exactly. s is the
    // clock's now, d the picked order's number and q its call time.
    EXPECT_EQ(WithoutWriteKeys(RequestsTo("/dtzx/wcsj.php")),
              std::vector<std::string>{"GET /dtzx/wcsj.php?s=" + Gbk(fx.clock.NowText()) + "&d=" + picked.number +
                                       "&yw=" + Gbk("维修中心"_gbk) + "&q=" + Gbk(Text::FromUtf8(picked.callTime)) +
                                       "&e=2345&w=" + Gbk(Text::FromUtf8(picked.department)) + "&r=" + Gbk("12床"_gbk) +
                                       "&t=" + Gbk(Text::FromUtf8(picked.department + "报修")) + " HTTP/1.1"});
}

TEST_F(PickedOrderTest, AnOrderGoneFromTheGridIsLeftAloneAndTheOperatorIsTold)
{
    std::vector<Order> orders = Morning();
    for (int i = 0; i < 8; ++i) {
        // Only the seventh order is left undispatched, so the window opened for row 7 has an order
        // to dispatch.
        orders[i].technician = i == 6 ? "未派工" : "张三";
        orders[i].number = i == 6 ? "0" : "D20240309" + std::to_string(i + 1);
    }
    Synchronise(orders);
    QPointer<DispatchWindow> window = OpenDispatchWindow(Pick(7));
    ASSERT_TRUE(window);

    // The service's list no longer holds the picked order (moved to another unit, say).
    std::vector<Order> without = orders;
    // Removing the picked order and appending a new one keeps eight rows, so row 7 now holds a
    // different order rather than nothing.
    without.erase(without.begin() + 6);
    without.push_back({"2024年3月9日9时0分0秒", "急诊科", "张三", "D202403099"});
    Synchronise(without);
    // The rows and messages are captured first, so the checks can show that the confirm changed
    // nothing and showed exactly one message.
    const std::vector<OrderRow> before = fx.ctx->orders.Rows();
    fx.messages.Clear();

    QTest::mouseClick(window->ConfirmButton(), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(window.isNull());
    EXPECT_EQ(fx.ctx->orders.Rows(), before);
    EXPECT_TRUE(RequestsTo("/dtzx/pgsj.php").empty());
    ASSERT_EQ(fx.messages.Shown().size(), 1u);
    EXPECT_EQ(fx.messages.Shown()[0].text, QStringLiteral("该工单已变动，请重新选择"));

    // 完成 for a picked order that left: the same.
    window->close();
    // The full list is restored so that row 5 holds the fifth order again before it is picked.
    Synchronise(orders);
    SideToolbar* toolbar = Pick(5);
    ASSERT_NE(toolbar, nullptr);
    without = orders;
    // The fifth order goes, and the same new order is appended, so row 5 now holds another order.
    without.erase(without.begin() + 4);
    without.push_back({"2024年3月9日9时0分0秒", "急诊科", "张三", "D202403099"});
    Synchronise(without);
    const std::vector<OrderRow> before2 = fx.ctx->orders.Rows();
    fx.messages.Clear();
    QTest::mouseClick(toolbar->CompleteButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(fx.ctx->orders.Rows(), before2);
    EXPECT_TRUE(RequestsTo("/dtzx/wcsj.php").empty());
    ASSERT_EQ(fx.messages.Shown().size(), 1u);
    EXPECT_EQ(fx.messages.Shown()[0].text, QStringLiteral("该工单已变动，请重新选择"));
}
