// From the simulator delivering a caller number (event 4) to the intake window shown with the
// number in it, through the whole program: voice box, call handling, pending-call list, the
// 500 ms intake timer, the intake window and its initialisation. Goal: <= 550 ms.
#include "QtBenchmarkMain.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "common/TempDir.h"
#include "orders/IntakeWindow.h"
#include "telephony/SimHarness.h"
#include "ui/PlaceholderEdit.h"

#include <QTest>

using namespace lanjie;

namespace {

IntakeWindow* ShownIntakeWindow()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* intake = qobject_cast<IntakeWindow*>(w); intake && intake->isVisible() && intake->Initialised())
            return intake;
    return nullptr;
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
    startUp.OpenMainWindow();
    startUp.Context().workers.WaitAll(std::chrono::seconds(10));
    for (auto _ : state) {
        sim.Run("call 61234");
        IntakeWindow* intake = nullptr;
        if (!QTest::qWaitFor([&intake] { return (intake = ShownIntakeWindow()) != nullptr; }, 5000)) {
            state.SkipWithError("no intake window");
            break;
        }
        state.PauseTiming();
        sim.Run("giveup"); // the line takes one caller at a time
        sim.Deliver();
        intake->close();
        startUp.Context().workers.WaitAll(std::chrono::seconds(10));
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CallerNumberToIntakeWindow)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

LANJIE_QT_BENCHMARK_MAIN()
