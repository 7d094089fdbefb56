// From the simulator delivering a caller number (event 4) to the intake window shown with the
// number in it, through the whole program: voice box, call handling, pending-call list, the
// 500 ms intake timer, the intake window and its initialisation. The reference is the program's
// own intake timer alone (same interval, same timer type) measured in the same event loop; the
// goal is at most 10 ms of our own on top of it.
#include "QtBenchmarkMain.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "common/TempDir.h"
#include "intake/IntakeWindow.h"
#include "telephony/CallHandler.h"
#include "common/SimHarness.h"
#include "ui/PlaceholderEdit.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace lanjie;

namespace {

IntakeWindow* ShownIntakeWindow()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* intake = qobject_cast<IntakeWindow*>(w); intake && intake->isVisible() && intake->Initialised())
            return intake;
    return nullptr;
}

// Runs the event loop until `done` holds, checking after every event (QTest::qWaitFor sleeps in
// 10 ms steps, which would blur a 10 ms budget). A 1 ms ticker keeps the loop from sleeping past
// a change made by another thread. The milliseconds taken; negative on time-out.
template <typename Done> double MillisecondsUntil(Done done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.start(1);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void BM_CallerNumberToIntakeWindow(benchmark::State& state)
{
    test::TempDir dir;
    test::Simulator sim;
    {
        ConfigFiles config(dir.Path());
        config.Write(ConfigFile::System, "语音盒"_gbk, "库"_gbk, Text(test::SimulatorLibrary().string()));
        config.Write(ConfigFile::Phone, "病区电话"_gbk, Text::Ascii("61234"), "内科病区"_gbk);
        config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii("http://127.0.0.1:9"));
    }
    StartUp startUp(dir.Path(), dir / "password.key");
    FillLocalLogin(startUp.Context().login);
    MainWindow* window = startUp.OpenMainWindow();
    startUp.Context().workers.WaitAll(std::chrono::seconds(10));
    std::vector<double> road;
    std::vector<double> timerAlone;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        sim.Run("call 61234");
        IntakeWindow* intake = nullptr;
        const double ms = MillisecondsUntil([&intake] { return (intake = ShownIntakeWindow()) != nullptr; });
        // From the command, not from the first check: the simulator delivers on its own thread.
        const double fromCall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (ms < 0) {
            state.SkipWithError("no intake window");
            break;
        }
        road.push_back(fromCall);
        state.PauseTiming();
        sim.Run("giveup"); // the line takes one caller at a time
        sim.Deliver();
        intake->close();
        startUp.Context().workers.WaitAll(std::chrono::seconds(10));
        QApplication::processEvents();

        // The reference: a timer like the program's own intake timer, in the same loop.
        QTimer alone;
        alone.setSingleShot(true);
        alone.setTimerType(window->IntakeTimer()->timerType());
        bool fired = false;
        QObject::connect(&alone, &QTimer::timeout, [&fired] { fired = true; });
        alone.start(CallHandler::kTimerDelayMs);
        const double timerMs = MillisecondsUntil([&fired] { return fired; });
        if (timerMs < 0) {
            state.SkipWithError("the reference timer did not fire");
            break;
        }
        timerAlone.push_back(timerMs);
        state.ResumeTiming();
    }
    bench::Report(state, {"caller number → intake window shown and filled (reference: the 500 ms intake timer alone)",
                          "ms", bench::Median(road), bench::Median(timerAlone), bench::Goal::AddedAtMost(10)});
}
BENCHMARK(BM_CallerNumberToIntakeWindow)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

} // namespace

LANJIE_QT_BENCHMARK_MAIN()
