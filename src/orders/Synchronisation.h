#pragma once
// Synchronisation of today's orders with the web service: under the order store lock, download
// the orders of the operator's campus and unit for today, write them over rows 1..N of the grid
// (appending rows only while the reply has more records than the grid has orders; rows beyond N
// keep their content), colour each row by its state, move the current cell to the last row,
// show the progress on the main window's progress bar, play the prompt sound and save the day
// file. The sound and the save also follow a failed download, which leaves every row as it was.
//
// It first sends what waits in the outbox; while anything still waits, no row is written over
// (the status line says so), and the sound and the save follow as after a failed download.
//
// Started by "总记录", the clock timer's 181st tick and a click on the status label (the main
// window decides which apply under local login); each start is a worker of its own, and
// overlapping runs take turns on the lock.

#include "core/OrderStore.h"
#include "orders/SyncRecords.h"

#include <atomic>
#include <vector>

namespace lanjie {

struct AppContext;

// The row loop: writes the records over rows 1..N of the store, appending a row only while N
// exceeds the order rows, and colours each row by its state. Calls progress(i, N) before record
// i. Returns N.
template <typename Progress>
int ApplySyncRecords(OrderStore& store, const std::vector<SyncRecord>& records, Progress&& progress)
{
    const int n = static_cast<int>(records.size());
    int r = 0;
    for (const SyncRecord& record : records) {
        progress(r + 1, n);
        if (n - (store.RowCount() - 1) > 0)
            store.AppendRow();
        ++r;
        store.SetCellText(r, 0, Text::Number(r));
        for (int column = 1; column <= 9; ++column)
            store.SetCellText(r, column, record.Column(column));
        ColourRowByState(store, r);
    }
    return r;
}

class Synchronisation
{
public:
    explicit Synchronisation(AppContext& ctx) : m_ctx(ctx) {}

    // The whole routine, on the calling order worker.
    void Run();

private:
    void SetProgress(int value, int maximum);

    AppContext& m_ctx;
    std::atomic<int> m_progressMaximum{100};
};

} // namespace lanjie
