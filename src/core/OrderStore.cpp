/*
 * Implements the order grid store: a vector of ten-cell rows under a data lock, a listener list
 * under a lock of its own, and helpers that lay out the header and colour order rows. Each writer
 * changes rows under m_dataLock, releases it, and only then calls Notify with the affected rows,
 * so listeners never run with the data lock held. The store starts with one empty row.
 * PrepareOrderGrid replaces it with the header. AppendOrderRow, SetOrderStateColour and
 * ColourRowByState are built from the cell writers, so each of their steps sends its own
 * notification.
 */
#include "core/OrderStore.h"

#include <algorithm>

namespace lanjie {

// One empty row stands in place of the header until PrepareOrderGrid or ReplaceAll fills it.
OrderStore::OrderStore() : m_rows(1) {}

int OrderStore::RowCount() const
{
    std::lock_guard lock(m_dataLock);
    return static_cast<int>(m_rows.size());
}

void OrderStore::SetRowCount(int rows)
{
    // A negative count is clamped, so SetRowCount(-5) empties the store.
    rows = std::max(rows, 0);
    OrderChange change;
    {
        std::lock_guard lock(m_dataLock);
        const int old = static_cast<int>(m_rows.size());
        // An unchanged count returns without telling the listeners.
        if (rows == old)
            return;
        m_rows.resize(static_cast<std::size_t>(rows));
        // Shrinking is reported as Reset because the view must drop rows. Growing from 3 to 5
        // reports Cells for rows 3..4.
        if (rows < old) {
            change.kind = OrderChange::Kind::Reset;
        } else {
            change.firstRow = old;
            change.lastRow = rows - 1;
        }
    }
    Notify(change);
}

int OrderStore::AppendRow()
{
    int row = 0;
    {
        std::lock_guard lock(m_dataLock);
        m_rows.emplace_back();
        row = static_cast<int>(m_rows.size()) - 1;
    }
    Notify({OrderChange::Kind::Cells, row, row});
    return row;
}

Text OrderStore::CellText(int row, int column) const
{
    std::lock_guard lock(m_dataLock);
    // An out-of-range row or column gives an empty Text rather than failing.
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 || column >= kOrderColumns)
        return {};
    return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].text;
}

CellFormat OrderStore::Format(int row, int column) const
{
    std::lock_guard lock(m_dataLock);
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 || column >= kOrderColumns)
        return {};
    return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].format;
}

OrderRow OrderStore::Row(int row) const
{
    std::lock_guard lock(m_dataLock);
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return {};
    return m_rows[static_cast<std::size_t>(row)];
}

template <typename Fn> void OrderStore::ChangeCells(int row, int firstColumn, int lastColumn, Fn&& change)
{
    // Clamps to 0..9. For example, 1..10 becomes 1..9, and 10..10 becomes 10..9, which returns
    // below without any notification.
    firstColumn = std::max(firstColumn, 0);
    lastColumn = std::min(lastColumn, kOrderColumns - 1);
    {
        std::lock_guard lock(m_dataLock);
        if (row < 0 || row >= static_cast<int>(m_rows.size()) || firstColumn > lastColumn)
            return;
        auto& cells = m_rows[static_cast<std::size_t>(row)];
        for (int c = firstColumn; c <= lastColumn; ++c)
            change(cells[static_cast<std::size_t>(c)]);
    }
    // Sent even when the lambda wrote the values the cells already had.
    Notify({OrderChange::Kind::Cells, row, row});
}

void OrderStore::SetCellText(int row, int column, const Text& text)
{
    ChangeCells(row, column, column, [&](OrderCell& cell) { cell.text = text; });
}

void OrderStore::SetBackground(int row, int firstColumn, int lastColumn, std::optional<Rgb> colour)
{
    ChangeCells(row, firstColumn, lastColumn, [&](OrderCell& cell) { cell.format.background = colour; });
}

void OrderStore::SetTextStyle(int row, int firstColumn, int lastColumn, int size, bool bold)
{
    ChangeCells(row, firstColumn, lastColumn, [&](OrderCell& cell) {
        cell.format.textSize = size;
        cell.format.bold = bold;
    });
}

std::vector<OrderRow> OrderStore::Rows() const
{
    std::lock_guard lock(m_dataLock);
    return m_rows;
}

void OrderStore::ReplaceAll(std::vector<OrderRow> rows)
{
    {
        std::lock_guard lock(m_dataLock);
        m_rows = std::move(rows);
        // The earlier current cell may not exist among the new rows, so it is cleared.
        m_currentRow = -1;
        m_currentColumn = -1;
    }
    // Rows 0..0 carry no meaning here: Reset tells the view that anything may have changed.
    Notify({OrderChange::Kind::Reset, 0, 0});
}

void OrderStore::SetCurrentCell(int row, int column)
{
    {
        std::lock_guard lock(m_dataLock);
        m_currentRow = row;
        m_currentColumn = column;
    }
    // The row and column are stored as given, without a range check.
    Notify({OrderChange::Kind::CurrentCell, row, row});
}

std::pair<int, int> OrderStore::CurrentCell() const
{
    std::lock_guard lock(m_dataLock);
    return {m_currentRow, m_currentColumn};
}

void OrderStore::Read(const std::function<void(const std::vector<OrderRow>&)>& reader) const
{
    std::lock_guard lock(m_dataLock);
    // Each writer waits until `reader` returns, because the data lock is held throughout.
    reader(m_rows);
}

int OrderStore::Subscribe(Listener listener)
{
    std::lock_guard lock(m_listenerLock);
    // Ids start at 1 and only grow, so an old id never matches a later listener.
    const int id = m_nextListenerId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void OrderStore::Unsubscribe(int id)
{
    std::lock_guard lock(m_listenerLock);
    // Waits on the listener lock, so any Notify that is running finishes first.
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

void OrderStore::Notify(const OrderChange& change)
{
    // Held across the calls so Unsubscribe() cannot return while a listener still runs.
    std::lock_guard lock(m_listenerLock);
    // A listener must not subscribe, unsubscribe or write to this store, because each of those
    // takes a non-recursive lock this thread already holds.
    for (const auto& [id, listener] : m_listeners)
        listener(change);
}

// ---- the work-order record on the grid ---------------------------------------------------------

const std::array<Text, kOrderColumns>& OrderHeaderTexts()
{
    // A function-local static, built once, even with concurrent first calls.
    static const std::array<Text, kOrderColumns> texts = {
        "序号"_gbk, "来电时间"_gbk, "科室"_gbk,     "电话"_gbk,     "地点"_gbk,
        "内容"_gbk, "派工"_gbk,     "派工时间"_gbk, "完成时间"_gbk, "单号"_gbk,
    };
    return texts;
}

void PrepareOrderGrid(OrderStore& store)
{
    OrderRow header;
    for (int c = 0; c < kOrderColumns; ++c) {
        auto& cell = header[static_cast<std::size_t>(c)];
        cell.text = OrderHeaderTexts()[static_cast<std::size_t>(c)];
        cell.format.background = kHeaderGrey;
        cell.format.foreground = kHeaderTextRed;
        cell.format.centred = true;
        cell.format.textSize = kOrderRowTextSize;
        cell.format.bold = true;
    }
    // The header replaces every row, so a reload starts from the header alone, with no current
    // cell.
    store.ReplaceAll({header});
}

void ApplyOrderRowTextStyle(OrderStore& store, int row)
{
    // Column 10 is clamped away by ChangeCells, so columns 0..9 are styled.
    store.SetTextStyle(row, 0, 10, kOrderRowTextSize, true);
}

void SetOrderStateColour(OrderStore& store, int row, OrderState state)
{
    // Column 10 is clamped away, so columns 1..9 are set. Column 0 keeps its grey. Completed
    // clears the colour back to the grid default.
    switch (state) {
    case OrderState::NotDispatched:
        store.SetBackground(row, 1, 10, kOrderRed);
        break;
    case OrderState::Dispatched:
        store.SetBackground(row, 1, 10, kOrderYellow);
        break;
    case OrderState::Completed:
        store.SetBackground(row, 1, 10, std::nullopt);
        break;
    }
}

// Order matters. Red first; yellow if column 6 is not "未派工"; default if column 8 is not "未完成". A
// row with "未派工" in column 6 and a time in column 8 ends with the default colour, because the
// checks are independent. Empty cells also differ from both texts.
void ColourRowByState(OrderStore& store, int row)
{
    store.SetBackground(row, 0, 0, kHeaderGrey);
    store.SetBackground(row, 1, 10, kOrderRed);
    ApplyOrderRowTextStyle(store, row);
    if (store.CellText(row, 6) != "未派工"_gbk)
        store.SetBackground(row, 1, 10, kOrderYellow);
    if (store.CellText(row, 8) != "未完成"_gbk)
        store.SetBackground(row, 1, 10, std::nullopt);
}

int AppendOrderRow(OrderStore& store, const OrderRowTexts& texts)
{
    // With only the header present, the first order lands in row 1 and gets the row index as its
    // number.
    const int r = store.AppendRow();
    store.SetCellText(r, 0, Text::Number(r));
    store.SetCellText(r, 1, texts.callTime);
    store.SetCellText(r, 2, texts.department);
    store.SetCellText(r, 3, texts.caller);
    store.SetCellText(r, 4, texts.location);
    store.SetCellText(r, 5, texts.content);
    // Each call notifies on its own, so listeners may see the row half-filled while this runs.
    store.SetCurrentCell(r, 0);
    // Re-greys column 0 of every row, header included, with one notification per row.
    for (int row = 0; row <= r; ++row)
        store.SetBackground(row, 0, 0, kHeaderGrey);
    SetOrderStateColour(store, r, OrderState::NotDispatched);
    ApplyOrderRowTextStyle(store, r);
    return r;
}

} // namespace lanjie
