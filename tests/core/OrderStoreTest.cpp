/*
 * Tests for OrderStore, a grid of text cells with per-cell formats, listeners and a lock, and for
 * the helpers PrepareOrderGrid and ColourRowByState that give it the order table's header and row
 * colours. A store starts with one row, ignores writes to cells that do not exist, and clips
 * column ranges to the last column. It reports each change to subscribers as an OrderChange until
 * they unsubscribe. Reads and writes work while another thread holds the lock returned by Lock().
 */
#include "core/OrderStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lanjie;

TEST(OrderStoreTest, StartsWithOneRowAndIgnoresCellsThatDoNotExist)
{
    OrderStore store;
    EXPECT_EQ(store.RowCount(), 1);
    int notified = 0;
    // The counter shows that ignored writes also send no notification.
    store.Subscribe([&](const OrderChange&) { ++notified; });

    store.SetCellText(0, 10, "x"_gbk); // column 10: one beyond the last
    store.SetCellText(5, 0, "x"_gbk);  // no such row
    store.SetCellText(-1, 0, "x"_gbk);
    // Row 3 does not exist in a one-row store, so this whole range is dropped.
    store.SetBackground(3, 0, 10, kOrderRed);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(store.CellText(0, 10), Text());

    // A range running into column 10 still sets columns up to 9.
    store.SetBackground(0, 1, 10, kOrderYellow);
    EXPECT_EQ(store.Format(0, 0).background, std::nullopt);
    EXPECT_EQ(store.Format(0, 1).background, kOrderYellow);
    EXPECT_EQ(store.Format(0, 9).background, kOrderYellow);
    // Only the clipped SetBackground changed anything, so listeners were told exactly once.
    EXPECT_EQ(notified, 1);
}

TEST(OrderStoreTest, HeaderTextsAndStyle)
{
    OrderStore store;
    // PrepareOrderGrid brings the store back to a single header row whatever the row count was
    // before.
    store.SetRowCount(5);
    PrepareOrderGrid(store);
    ASSERT_EQ(store.RowCount(), 1);
    const char* expected[] = {"序号", "来电时间", "科室",     "电话",     "地点",
                              "内容", "派工",     "派工时间", "完成时间", "单号"};
    for (int c = 0; c < kOrderColumns; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(store.CellText(0, c), Text::FromUtf8(expected[c]));
        const auto f = store.Format(0, c);
        EXPECT_EQ(f.background, (Rgb{192, 192, 192}));
        EXPECT_EQ(f.foreground, (Rgb{255, 0, 0}));
        EXPECT_TRUE(f.centred);
        EXPECT_EQ(f.textSize, 24);
        EXPECT_TRUE(f.bold);
    }
}

TEST(OrderStoreTest, StateColouringFollowsColumnsSixAndEight)
{
    struct Case
    {
        const char* dispatchedTo; // column 6
        const char* completedAt;  // column 8
        std::optional<Rgb> expected;
    };
    // Column 6 holding 未派工 with column 8 holding 未完成 gives red, a dispatched row that is not
    // finished gives yellow, and any completion time in column 8 removes the colour.
    const Case cases[] = {
        {"未派工", "未完成", Rgb{255, 0, 0}},
        {"张师傅", "未完成", Rgb{255, 255, 0}},
        {"张师傅", "2024年3月9日11时0分0秒", std::nullopt},
        // Not dispatched but with a completion time: the two steps apply independently.
        {"未派工", "2024年3月9日11时0分0秒", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dispatchedTo) + " / " + c.completedAt);
        OrderStore store;
        PrepareOrderGrid(store);
        const int r = store.AppendRow();
        store.SetCellText(r, 6, Text::FromUtf8(c.dispatchedTo));
        store.SetCellText(r, 8, Text::FromUtf8(c.completedAt));
        ColourRowByState(store, r);
        // Column 0 keeps the header grey and bold whatever the state, while the state colour
        // covers columns 1 to 9.
        EXPECT_EQ(store.Format(r, 0).background, kHeaderGrey);
        for (int col = 1; col < kOrderColumns; ++col)
            EXPECT_EQ(store.Format(r, col).background, c.expected) << "column " << col;
        EXPECT_EQ(store.Format(r, 3).textSize, kOrderRowTextSize);
        EXPECT_TRUE(store.Format(r, 0).bold);
    }
}

TEST(OrderStoreTest, ReadersNeverWaitForTheOrderStoreLock)
{
    OrderStore store;
    PrepareOrderGrid(store);
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread routine([&] {
        std::lock_guard lock(store.Lock());
        // The row is appended while the lock is held and before holding is set, so the main thread
        // sees two rows for certain.
        store.AppendRow();
        holding = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!holding)
        std::this_thread::yield();
    // While a routine holds the order store lock, the data is still readable and changeable.
    EXPECT_EQ(store.RowCount(), 2);
    EXPECT_EQ(store.CellText(0, 0), "序号"_gbk);
    // try_lock fails, which shows the lock really was held during the reads above.
    EXPECT_FALSE(store.Lock().try_lock());
    // Without this release the thread would spin forever and join would never return.
    release = true;
    routine.join();
}

TEST(OrderStoreTest, ListenersHearEveryKindOfChangeUntilUnsubscribed)
{
    OrderStore store;
    std::vector<OrderChange> changes;
    const int id = store.Subscribe([&](const OrderChange& c) { changes.push_back(c); });
    const int r = store.AppendRow();
    // Going from two rows to four reports a cell change over the added rows 2 to 3. Shrinking to
    // two rows is reported as a Reset instead.
    store.SetRowCount(4);
    store.SetRowCount(2);
    store.SetCurrentCell(1, 0);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].kind, OrderChange::Kind::Cells);
    EXPECT_EQ(changes[0].firstRow, r);
    EXPECT_EQ(changes[1].firstRow, 2);
    EXPECT_EQ(changes[1].lastRow, 3);
    EXPECT_EQ(changes[2].kind, OrderChange::Kind::Reset);
    EXPECT_EQ(changes[3].kind, OrderChange::Kind::CurrentCell);
    EXPECT_EQ(store.CurrentCell(), std::make_pair(1, 0));
    // After Unsubscribe the append is not reported, so the count stays at four.
    store.Unsubscribe(id);
    store.AppendRow();
    EXPECT_EQ(changes.size(), 4u);
}
