// From the simulator delivering a caller's number (event 4) to the call handling asking the
// main window for its intake timer: our own share of the road of a call. Goal: well under
// 50 ms, so the intake window shows within 550 ms of the number arriving (the 500 ms timer is
// the behaviour's own). Needs libqnvsim.so beside this program (build the default targets).

#include "BenchTable.h"
#include "core/AttendantSettings.h"
#include "core/ConfigFiles.h"
#include "core/CurrentCaller.h"
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemVolume.h"
#include "telephony/CallHandler.h"
#include "telephony/VoiceBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

using namespace lanjie;

namespace {

struct Quiet final : SoundPlayer, SystemVolume, MessageBoxes
{
    void Play(const std::filesystem::path&) override {}
    void Stop() override {}
    void ToggleMute() override {}
    void VolumeUp() override {}
    MessageAnswer Show(QWidget*, const QString&, const QString&, MessageIcon, MessageButtons) override
    {
        return MessageAnswer::Ok;
    }
};

void CallerNumberToIntakeTimer(benchmark::State& state)
{
    const std::string library =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/libqnvsim.so")).toStdString();
    void* handle = dlopen(library.c_str(), RTLD_NOW);
    auto command =
        handle ? reinterpret_cast<int (*)(const char*, char*, int)>(dlsym(handle, "qnvsim_command")) : nullptr;
    if (!command) {
        state.SkipWithError("libqnvsim.so not found beside the benchmark");
        return;
    }
    char reply[256];
    command("reset", reply, sizeof(reply));
    command("socket off", reply, sizeof(reply));

    QTemporaryDir dir;
    ConfigFiles config(dir.path().toStdString());
    config.Write(ConfigFile::System, "语音盒"_gbk, "库"_gbk, Text::FromUtf8(library));
    Quiet quiet;
    AttendantSettings attendant;
    SystemClock clock;
    CurrentCaller caller;
    VoiceBox box(config, quiet, attendant);
    if (!box.OpenVoiceBox()) {
        state.SkipWithError("the simulator did not open");
        return;
    }
    CallHandler handler(box, quiet, quiet, clock, attendant, caller, dir.path().toStdString());
    bool started = false;
    QObject::connect(&handler, &CallHandler::StartIntakeTimer, [&](int) { started = true; });

    for (auto _ : state) {
        started = false;
        command("call 61234", reply, sizeof(reply));
        while (!started)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The line takes one caller at a time: this one gives up before the next rings.
        state.PauseTiming();
        command("giveup", reply, sizeof(reply));
        command("flush", reply, sizeof(reply));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.ResumeTiming();
    }
    box.CloseVoiceBox();
    command("reset", reply, sizeof(reply));
}

} // namespace

BENCHMARK(CallerNumberToIntakeTimer)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return lanjie::bench::RunBenchmarks(argc, argv);
}
