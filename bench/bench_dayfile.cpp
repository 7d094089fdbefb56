// Day files and the order grid with a full day's worth of orders (10,000 rows).
// Goals: save and load ≤ 30 ms each with a file ≤ 3 MB; grid refresh after a change ≤ 20 ms;
// start to main window shown with a 10,000-row day file ≤ 1.5 s (reported).
#include "app/MainWindow.h"
#include "common/Fakes.h"
#include "core/AppContext.h"
#include "orders/DayFile.h"
#include "orders/OrderTableModel.h"
#include "platform/Clock.h"

#include "app/ContextFixture.h"

#include "QtBenchmarkMain.h"
#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace lanjie;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 10000;

fs::path MakeTempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "lanjie-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

// A realistic day: every row filled, states spread over the three colours.
void FillDay(OrderStore& store)
{
    PrepareOrderGrid(store);
    store.SetRowCount(kRows + 1);
    for (int r = 1; r <= kRows; ++r) {
        store.SetCellText(r, 0, Text::Number(r));
        store.SetCellText(r, 1, "2024年3月9日8时5分7秒"_gbk);
        store.SetCellText(r, 2, "心血管内科"_gbk);
        store.SetCellText(r, 3, Text::Number(88000000 + r));
        store.SetCellText(r, 4, "12住院部三楼东"_gbk);
        store.SetCellText(r, 5, "空调不制冷，病房温度过高，请尽快处理"_gbk);
        store.SetCellText(r, 6, r % 3 ? "张师傅"_gbk : Text());
        store.SetCellText(r, 7, r % 3 ? "2024年3月9日9时10分0秒"_gbk : Text());
        store.SetCellText(r, 8, r % 3 == 2 ? "2024年3月9日11时0分0秒"_gbk : Text());
        store.SetCellText(r, 9, Text::Ascii("A2024030900") + Text::Number(r));
        store.SetBackground(r, 0, 0, kHeaderGrey);
        SetOrderStateColour(store, r,
                            r % 3 == 0   ? OrderState::NotDispatched
                            : r % 3 == 1 ? OrderState::Dispatched
                                         : OrderState::Completed);
        ApplyOrderRowTextStyle(store, r);
    }
}

void BM_SaveDayFile(benchmark::State& state)
{
    const fs::path folder = MakeTempFolder();
    OrderStore store;
    FillDay(store);
    const fs::path file = folder / "mirbase" / "2024年3月9日.td";
    for (auto _ : state) {
        if (!dayfile::Save(store, file))
            state.SkipWithError("save failed");
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    fs::remove_all(folder);
}
BENCHMARK(BM_SaveDayFile)->Unit(benchmark::kMillisecond);

void BM_LoadDayFile(benchmark::State& state)
{
    const fs::path folder = MakeTempFolder();
    const fs::path file = folder / "mirbase" / "2024年3月9日.td";
    {
        OrderStore store;
        FillDay(store);
        dayfile::Save(store, file);
    }
    OrderStore loaded;
    for (auto _ : state) {
        const auto result = dayfile::Load(loaded, file);
        if (result.status != dayfile::LoadResult::Status::Loaded || loaded.RowCount() != kRows + 1)
            state.SkipWithError("load failed");
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_LoadDayFile)->Unit(benchmark::kMillisecond);

// One routine's change (a row turns yellow) reaching a shown grid.
void BM_GridRefreshAfterChange(benchmark::State& state)
{
    OrderStore store;
    FillDay(store);
    OrderTableModel model(store);
    QTableView view;
    view.setModel(&model);
    view.resize(1000, 600);
    view.show();
    QApplication::processEvents();
    int row = 1;
    for (auto _ : state) {
        SetOrderStateColour(store, row, OrderState::Dispatched);
        store.SetCellText(row, 7, "2024年3月9日9时10分0秒"_gbk);
        QApplication::processEvents(); // queued refresh, then the repaint
        view.repaint();
        row = row % kRows + 1;
    }
}
BENCHMARK(BM_GridRefreshAfterChange)->Unit(benchmark::kMillisecond);

// A synchronisation or reload replacing every row.
void BM_GridRefreshAfterReload(benchmark::State& state)
{
    OrderStore source;
    FillDay(source);
    const auto rows = source.Rows();
    OrderStore store;
    OrderTableModel model(store);
    QTableView view;
    view.setModel(&model);
    view.resize(1000, 600);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        store.ReplaceAll(rows);
        QApplication::processEvents();
        view.repaint();
    }
}
BENCHMARK(BM_GridRefreshAfterReload)->Unit(benchmark::kMillisecond);

// Main window made, shown, and today's 10,000-row file loaded into the visible grid.
void BM_MainWindowShownWithFullDay(benchmark::State& state)
{
    const fs::path folder = MakeTempFolder();
    FakeClock clock;
    {
        OrderStore store;
        FillDay(store);
        dayfile::SaveToday(store, folder, clock);
    }
    for (auto _ : state) {
        test::ContextFixture fx(folder);
        fx.clock.Set(clock.Now());
        AppContext& ctx = *fx.ctx;
        ctx.login.permissionLevel = 2;
        MainWindow window(ctx);
        window.show();
        while (window.Model()->rowCount() != kRows + 1)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        window.repaint();
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_MainWindowShownWithFullDay)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

LANJIE_QT_BENCHMARK_MAIN()
