// Day files and the order grid with a full day's worth of orders (10,000 rows), each against the
// floor the machine sets in the same run. Goals: a save at most 1.5 × writing the same bytes to a
// temporary file with fsync and rename; a load at most 2 × reading the file and splitting it into
// lines; the main window shown with the day at most 50 ms later than with an empty day, and at
// most 20 MB more resident memory; grid refresh after a change ≤ 20 ms.
#include "app/MainWindow.h"
#include "common/Fakes.h"
#include "core/AppContext.h"
#include "orders/DayFile.h"
#include "orders/OrderTableModel.h"
#include "platform/Clock.h"

#include "common/ContextFixture.h"

#include "QtBenchmarkMain.h"
#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <unistd.h>

using namespace lanjie;
using lanjie::test::FakeClock;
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

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string ReadWhole(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The floor of a safe save: the same bytes to a temporary file beside the target, flushed to the
// disk, renamed over it.
bool WriteFsyncRename(const fs::path& file, const std::string& bytes)
{
    const std::string temp = file.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok && ::rename(temp.c_str(), file.c_str()) == 0;
}

// Save and reference take turns, so both see the same disk and the same machine.
void BM_SaveDayFile(benchmark::State& state)
{
    const fs::path folder = MakeTempFolder();
    OrderStore store;
    FillDay(store);
    const fs::path file = folder / "mirbase" / "2024年3月9日.td";
    if (!dayfile::Save(store, file)) {
        state.SkipWithError("save failed");
        return;
    }
    const std::string bytes = ReadWhole(file);
    const fs::path plain = folder / "plain.td";
    std::vector<double> saves;
    std::vector<double> floor;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!dayfile::Save(store, file))
            state.SkipWithError("save failed");
        saves.push_back(MillisecondsSince(start));
        start = std::chrono::steady_clock::now();
        if (!WriteFsyncRename(plain, bytes))
            state.SkipWithError("plain write failed");
        floor.push_back(MillisecondsSince(start));
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    bench::Report(state, {"10,000-row day file save (reference: same bytes written, fsync, rename)", "ms",
                          bench::Median(saves), bench::Median(floor), bench::Goal::RatioAtMost(1.5)});
    fs::remove_all(folder);
}
BENCHMARK(BM_SaveDayFile)->Unit(benchmark::kMillisecond)->Iterations(30);

// The floor of a load: the file read whole and cut into lines.
std::size_t ReadAndSplitLines(const fs::path& file)
{
    const std::string bytes = ReadWhole(file);
    std::vector<std::string_view> lines;
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    benchmark::DoNotOptimize(lines.data());
    return lines.size();
}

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
    std::vector<double> loads;
    std::vector<double> floor;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const auto result = dayfile::Load(loaded, file);
        loads.push_back(MillisecondsSince(start));
        if (result.status != dayfile::LoadResult::Status::Loaded || loaded.RowCount() != kRows + 1)
            state.SkipWithError("load failed");
        start = std::chrono::steady_clock::now();
        if (ReadAndSplitLines(file) < static_cast<std::size_t>(kRows))
            state.SkipWithError("plain read failed");
        floor.push_back(MillisecondsSince(start));
    }
    bench::Report(state, {"10,000-row day file load (reference: same file read and split into lines)", "ms",
                          bench::Median(loads), bench::Median(floor), bench::Goal::RatioAtMost(2)});
    fs::remove_all(folder);
}
BENCHMARK(BM_LoadDayFile)->Unit(benchmark::kMillisecond)->Iterations(30);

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

// A program folder holding today's day file with `rows` orders (none: no file, an empty day).
fs::path DayFolder(int rows)
{
    const fs::path folder = MakeTempFolder();
    if (rows > 0) {
        OrderStore store;
        FillDay(store);
        FakeClock clock;
        dayfile::SaveToday(store, folder, clock);
    }
    return folder;
}

// Main window made, shown, today's file loaded into the visible grid and painted. Returns once
// the start-up load is done and the grid shows every row of the store.
void ShowMainWindow(const fs::path& folder, const std::function<void(MainWindow&)>& whileShown = {})
{
    test::ContextFixture fx(folder);
    AppContext& ctx = *fx.ctx;
    ctx.login.permissionLevel = 2;
    MainWindow window(ctx);
    window.show();
    for (;;) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ctx.workers.WaitAll(std::chrono::milliseconds(0))) {
            QApplication::processEvents();
            if (window.Model()->rowCount() == ctx.orders.RowCount())
                break;
        }
    }
    window.repaint();
    if (whileShown)
        whileShown(window);
}

// The same window with the 10,000-row day and with an empty day, taking turns.
void BM_MainWindowShownWithFullDay(benchmark::State& state)
{
    const fs::path full = DayFolder(kRows);
    const fs::path empty = DayFolder(0);
    std::vector<double> withDay;
    std::vector<double> withoutDay;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ShowMainWindow(full);
        withDay.push_back(MillisecondsSince(start));
        start = std::chrono::steady_clock::now();
        ShowMainWindow(empty);
        withoutDay.push_back(MillisecondsSince(start));
    }
    bench::Report(state, {"main window shown with a 10,000-row day (reference: an empty day)", "ms",
                          bench::Median(withDay), bench::Median(withoutDay), bench::Goal::AddedAtMost(50)});
    fs::remove_all(full);
    fs::remove_all(empty);
}
BENCHMARK(BM_MainWindowShownWithFullDay)->Unit(benchmark::kMillisecond)->Iterations(7);

constexpr const char* kResidentMemoryMode = "--resident-memory-with-day-in";

long ResidentKb()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb;
}

// Resident memory of a fresh process of this program that shows the main window over `folder`.
double ResidentMegabytesOfProgramWith(const fs::path& folder)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kResidentMemoryMode), QString::fromStdString(folder.string())});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return -1;
    return QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble() / 1024.0;
}

void BM_ResidentMemoryWithFullDay(benchmark::State& state)
{
    const fs::path full = DayFolder(kRows);
    const fs::path empty = DayFolder(0);
    std::vector<double> withDay;
    std::vector<double> withoutDay;
    for (auto _ : state) {
        withDay.push_back(ResidentMegabytesOfProgramWith(full));
        withoutDay.push_back(ResidentMegabytesOfProgramWith(empty));
        if (withDay.back() <= 0 || withoutDay.back() <= 0) {
            state.SkipWithError("the measuring process failed");
            break;
        }
    }
    bench::Report(state, {"resident memory with a 10,000-row day open (reference: an empty day)", "MB",
                          bench::Median(withDay), bench::Median(withoutDay), bench::Goal::AddedAtMost(20)});
    fs::remove_all(full);
    fs::remove_all(empty);
}
BENCHMARK(BM_ResidentMemoryWithFullDay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::string_view(argv[1]) == kResidentMemoryMode) {
        // The measuring child: the window shown over the folder, then its resident size in kB.
        long kb = -1;
        ShowMainWindow(argv[2], [&kb](MainWindow&) {
            QApplication::processEvents();
            kb = ResidentKb();
        });
        std::printf("%ld\n", kb);
        return kb > 0 ? 0 : 1;
    }
    return lanjie::bench::RunBenchmarks(argc, argv);
}
