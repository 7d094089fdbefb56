/*
 * Tests OrderTableModel, the Qt item model over an OrderStore. They check that it passes
 * QAbstractItemModelTester through growth, shrinking and full replacement, and that it reports the
 * header row and order rows with their texts, colours, alignment and fonts. Store changes made
 * under the store lock on another thread reach the model only when the event loop runs, merged
 * into one signal per kind of change. The tests also check that the current cell is forwarded and
 * that a destroyed model is no longer notified. Columns 6 and 8 of an order row show text derived
 * from the order's state, while the store cells stay empty.
 */
#include "orders/OrderTableModel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QCoreApplication>
#include <QFont>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

using namespace lanjie;

namespace {
// Runs pending events so that notifications the store queued for the model are delivered; each
// test calls this after a batch of store changes and before checking the model.
void Drain()
{
    QCoreApplication::processEvents();
}
} // namespace

TEST(OrderTableModelTest, PassesTheModelTesterThroughAllKindsOfChange)
{
    OrderStore store;
    OrderTableModel model(store);
    // Fatal mode aborts the test as soon as any signal or index the model emits breaks the
    // item-model rules, so every later store change is checked as well.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    PrepareOrderGrid(store);
    Drain();
    for (int i = 0; i < 5; ++i) {
        const int r = store.AppendRow();
        store.SetCellText(r, 0, Text::Number(r));
        SetOrderStateColour(store, r, OrderState::NotDispatched);
    }
    Drain();
    // The header row from PrepareOrderGrid plus the five appended rows gives 6.
    EXPECT_EQ(model.rowCount(), 6);
    store.SetCellText(2, 5, "换灯泡"_gbk);
    // Shrinking below the current count must arrive as a consistent row removal, or the tester
    // aborts.
    store.SetRowCount(3); // fewer rows
    Drain();
    EXPECT_EQ(model.rowCount(), 3);
    store.SetRowCount(8);
    store.SetCellText(1, 1, "x"_gbk);
    Drain();
    EXPECT_EQ(model.rowCount(), 8);
    // An empty replacement removes even the header row, while the column count stays
    // kOrderColumns.
    store.ReplaceAll({});
    Drain();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), kOrderColumns);
}

TEST(OrderTableModelTest, ShowsTextsColoursAndStyles)
{
    OrderStore store;
    PrepareOrderGrid(store);
    const int r = store.AppendRow();
    store.SetCellText(r, 2, "心内科"_gbk);
    SetOrderStateColour(store, r, OrderState::Dispatched);
    ApplyOrderRowTextStyle(store, r);
    OrderTableModel model(store);

    // Row 0 holds the header titles: grey background, red text, horizontally centred.
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("来电时间"));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 192, 192));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_TRUE(model.data(model.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHCenter);

    EXPECT_EQ(model.data(model.index(r, 2)).toString(), QStringLiteral("心内科"));
    EXPECT_EQ(model.data(model.index(r, 2), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 255, 0));
    EXPECT_FALSE(model.data(model.index(r, 0), Qt::BackgroundRole).isValid()); // column 0 left to the routine
    const QFont font = model.data(model.index(r, 2), Qt::FontRole).value<QFont>();
    // ApplyOrderRowTextStyle gives order rows a 24-pixel bold font.
    EXPECT_EQ(font.pixelSize(), 24);
    EXPECT_TRUE(font.bold());
}

TEST(OrderTableModelTest, ChangesFromAWorkerArriveQueuedAndCoalesced)
{
    OrderStore store;
    PrepareOrderGrid(store);
    OrderTableModel model(store);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The worker holds the store lock for all 100 appends and touches only the store, never the
    // model.
    std::thread worker([&] {
        std::lock_guard lock(store.Lock());
        for (int i = 0; i < 100; ++i) {
            const int r = store.AppendRow();
            store.SetCellText(r, 0, Text::Number(r));
        }
    });
    worker.join();
    // Nothing reaches the view until the window thread runs its events.
    EXPECT_EQ(model.rowCount(), 1);
    Drain();
    EXPECT_EQ(model.rowCount(), 101);
    EXPECT_EQ(model.data(model.index(100, 0)).toString(), QStringLiteral("100"));
    // The 100 appends reach the view as a single rowsInserted.
    EXPECT_EQ(inserted.count(), 1);

    store.SetCellText(50, 3, "8801"_gbk);
    Drain();
    // A single-cell edit produces exactly one dataChanged, whose top-left and bottom-right both
    // lie on row 50.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 50);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 50);
}

TEST(OrderTableModelTest, ForwardsTheCurrentCell)
{
    OrderStore store;
    PrepareOrderGrid(store);
    store.AppendRow();
    OrderTableModel model(store);
    QSignalSpy current(&model, &OrderTableModel::currentCellChanged);
    // The store's current cell is re-emitted as currentCellChanged(row, column) once events are
    // drained.
    store.SetCurrentCell(1, 0);
    Drain();
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.at(0).at(0).toInt(), 1);
    EXPECT_EQ(current.at(0).at(1).toInt(), 0);
}

TEST(OrderTableModelTest, DestroyedModelIsNoLongerTold)
{
    OrderStore store;
    {
        OrderTableModel model(store);
        store.AppendRow(); // a refresh is queued for the model
    }
    store.AppendRow(); // nobody listens any more
    Drain();           // the queued refresh went with the model
    // Starting row plus two appends; the test passes if draining after the model is gone does not
    // touch it.
    EXPECT_EQ(store.RowCount(), 3);
}

TEST(OrderTableModelTest, AnOrderTakenHereReadsAsTheServicesRecordsOfItsState)
{
    OrderStore store;
    PrepareOrderGrid(store);
    const int taken = store.AppendRow();
    store.SetCellText(taken, 1, "12月14日8时5分0秒"_gbk);
    const int dispatched = store.AppendRow();
    store.SetCellText(dispatched, 1, "12月14日9时5分0秒"_gbk);
    store.SetCellText(dispatched, 6, "张师傅"_gbk);
    const int blank = store.AppendRow();
    OrderTableModel model(store);

    // A row with a call time but no technician displays 未派工 in column 6 and 未完成 in column 8, while
    // a named technician is shown as written.
    EXPECT_EQ(model.data(model.index(taken, 6)).toString(), QStringLiteral("未派工"));
    EXPECT_EQ(model.data(model.index(taken, 8)).toString(), QStringLiteral("未完成"));
    EXPECT_EQ(model.data(model.index(dispatched, 6)).toString(), QStringLiteral("张师傅"));
    EXPECT_EQ(model.data(model.index(dispatched, 8)).toString(), QStringLiteral("未完成"));
    EXPECT_TRUE(model.data(model.index(blank, 6)).toString().isEmpty()) << "a row without an order stays blank";
    // Shown only: the day file keeps the cells as they are.
    EXPECT_TRUE(store.CellText(taken, 6).Empty());
    EXPECT_TRUE(store.CellText(taken, 8).Empty());
}
