#pragma once
// The order grid's data: the only in-memory store of today's work orders.
//
// Row 0 is the header; orders occupy rows 1 upward. Every row has ten text cells (序号 .. 单号),
// each with its own background colour and text style. Like the grid it replaces, writes to cells
// that do not exist (column 10, rows past the end) are ignored, because the routines set colour
// ranges one column beyond the last.
//
// Two locks with two jobs:
//  - Lock(): the order store lock. Whole routines (order creation, dispatch, synchronisation, the
//    start-up load) hold it from their first grid change until after the save, network calls
//    included. The window thread never takes it.
//  - an internal data lock, held only for the duration of one read or change of cells, so the
//    view can always read a snapshot even while a routine holds the order store lock.
//
// Listeners are told of every change after the data lock is released; they may be called from
// any thread and must not call back into the store's writers.

#include "web/Text.h"

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace lanjie {

inline constexpr int kOrderColumns = 10;

struct Rgb
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kHeaderGrey{192, 192, 192};
inline constexpr Rgb kOrderRed{255, 0, 0};
inline constexpr Rgb kOrderYellow{255, 255, 0};
inline constexpr Rgb kHeaderTextRed{255, 0, 0};

// Text size of order rows and the header (the grid's cell size attribute).
inline constexpr int kOrderRowTextSize = 24;

struct CellFormat
{
    std::optional<Rgb> background; // empty: the grid's default background
    std::optional<Rgb> foreground; // empty: the grid's default text colour
    int textSize = 0;              // 0: the grid's default size
    bool bold = false;
    bool centred = false;
    friend bool operator==(const CellFormat&, const CellFormat&) = default;
};

struct OrderCell
{
    Text text;
    CellFormat format;
    friend bool operator==(const OrderCell&, const OrderCell&) = default;
};

using OrderRow = std::array<OrderCell, kOrderColumns>;

// What changed, for the view. Rows [firstRow, lastRow] changed; `reset` means anything may have
// changed, including the row count going down.
struct OrderChange
{
    enum class Kind { Cells, Reset, CurrentCell };
    Kind kind = Kind::Cells;
    int firstRow = 0;
    int lastRow = 0;
};

class OrderStore
{
public:
    OrderStore();
    OrderStore(const OrderStore&) = delete;
    OrderStore& operator=(const OrderStore&) = delete;

    // The order store lock (see above).
    std::mutex& Lock() { return m_routineLock; }
    // Serialises day-file saves of this store, so a later snapshot always wins. Every routine that
    // saves (the completion included) also holds the order store lock.
    std::mutex& SaveLock() { return m_saveLock; }

    int RowCount() const;
    // New rows are empty with the default format; fewer rows drop the last ones.
    void SetRowCount(int rows);
    // Appends an empty row and returns its index.
    int AppendRow();

    Text CellText(int row, int column) const;
    void SetCellText(int row, int column, const Text& text);
    CellFormat Format(int row, int column) const;
    OrderRow Row(int row) const; // empty row when it does not exist

    // Column ranges are inclusive; columns outside 0..9 and missing rows are skipped.
    void SetBackground(int row, int firstColumn, int lastColumn, std::optional<Rgb> colour);
    void SetTextStyle(int row, int firstColumn, int lastColumn, int size, bool bold);

    std::vector<OrderRow> Rows() const;
    // Replaces every row at once (a day-file load).
    void ReplaceAll(std::vector<OrderRow> rows);

    // The grid's current cell; (-1, -1) means none.
    void SetCurrentCell(int row, int column);
    std::pair<int, int> CurrentCell() const;

    // Runs `reader` over the rows under the data lock (for copying, never for waiting).
    void Read(const std::function<void(const std::vector<OrderRow>&)>& reader) const;

    using Listener = std::function<void(const OrderChange&)>;
    int Subscribe(Listener listener);
    // Returns once no call to that listener is running any more.
    void Unsubscribe(int id);

private:
    template <typename Fn> void ChangeCells(int row, int firstColumn, int lastColumn, Fn&& change);
    void Notify(const OrderChange& change);

    std::mutex m_routineLock;
    std::mutex m_saveLock;

    mutable std::mutex m_dataLock;
    std::vector<OrderRow> m_rows;
    int m_currentRow = -1;
    int m_currentColumn = -1;

    std::mutex m_listenerLock;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListenerId = 1;
};

// ---- the work-order record on the grid ---------------------------------------------------------

enum class OrderState { NotDispatched, Dispatched, Completed };

// Header texts of columns 0..9.
const std::array<Text, kOrderColumns>& OrderHeaderTexts();

// Resets the store to the header row alone: texts, grey background, red centred text, the
// order-row text style.
void PrepareOrderGrid(OrderStore& store);
// Order-row text style (size 24, bold) on columns 0..10 of a row.
void ApplyOrderRowTextStyle(OrderStore& store, int row);

// The texts of a new order's row (columns 1..5).
struct OrderRowTexts
{
    Text callTime;
    Text department;
    Text caller;
    Text location;
    Text content;
};
// Appends a not-dispatched order as the last row, as the order creation makes it: the running
// number in column 0, the texts, the grey column 0 of every row, red columns 1..10, the order-row
// text style, and the current cell on it. Returns the new row.
int AppendOrderRow(OrderStore& store, const OrderRowTexts& texts);

// Background of columns 1..10 for a state (creation, dispatch and completion set it directly).
void SetOrderStateColour(OrderStore& store, int row, OrderState state);
// The state colouring of a synchronised row: column 0 grey, then red, yellow unless column 6 is
// "未派工", default unless column 8 is "未完成" (the last two independently, in that order).
void ColourRowByState(OrderStore& store, int row);

} // namespace lanjie
