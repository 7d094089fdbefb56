// The outside peers (chat service, group bots) when they stop answering: nothing of the program
// waits for them.
// Goals, each against the same measure with live peers in the same run, the two taking turns:
// - closing the main window with a silent chat service and a silent group bot: everything the
//   program's end waits for (the logout, the gateway's workers, the notices' senders, the
//   program's own teardown) is over within 3 s more than with live ones (the old program took
//   65 s);
// - 确认并派工 → the dispatch line on the LED display, with a silent chat service and a silent
//   group bot: at most 50 ms more than with live ones (the old program sent the chat message and
//   the webhook posts first, under the order lock: 30 s and 5 s time-outs).
#include "ChatSimulator.h"
#include "QtBenchmarkMain.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "common/LoopbackServer.h"
#include "common/TempDir.h"
#include "core/PickedOrder.h"
#include "core/Settings.h"
#include "dispatch/Dispatch.h"
#include "display/DisplayLink.h"
#include "gateway/Gateway.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

using namespace lanjie;

namespace {

template <typename Done> double MillisecondsUntil(Done done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    ticker.start(1);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The program in a folder of its own, its gateway logged in to a chat service simulator that
// has started the service, a group bot configured, the display link on a free port.
struct Program
{
    explicit Program(const std::string& botUrl)
    {
        {
            ConfigFiles config(dir.Path());
            WriteSetting(config, setting::kMessagingLoginHost, Text(sim.Base()));
            WriteSetting(config, setting::kMessagingQrHost, Text(sim.Base()));
            WriteSetting(config, setting::kMessagingScheme, Text("http"));
            WriteSetting(config, setting::kServerAddress, Text("http://127.0.0.1:9"));
            WriteSetting(config, setting::kNoticeUrls, Text(botUrl));
            WriteSetting(config, setting::kDisplayPort, Text("0"));
            config.AppendToList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk, "张三"_gbk);
        }
        startUp = std::make_unique<StartUp>(dir.Path(), dir / "password.key");
        FillLocalLogin(startUp->Context().login);
        main = startUp->OpenMainWindow();
        startUp->Context().workers.WaitAll(std::chrono::seconds(30));
    }

    bool LogIn()
    {
        Gateway* gateway = startUp->MessagingGateway();
        gateway->StartLogin();
        if (MillisecondsUntil([&] { return main->GatewayStartTimer()->isActive(); }) < 0)
            return false;
        sim.Scan();
        main->OnGatewayStartTimer();
        if (MillisecondsUntil([&] { return main->GatewayStartTimer()->interval() == kGatewayScannedMs; }) < 0)
            return false;
        sim.Confirm();
        main->OnGatewayStartTimer();
        if (MillisecondsUntil([&] { return main->GatewaySyncTimer()->isActive(); }) < 0)
            return false;
        main->OnGatewaySyncTimer();
        sim.Say("启动微信服务");
        return MillisecondsUntil([&] { return !gateway->Target().peer.Empty() && !sim.Sent().empty(); }) >= 0;
    }

    test::TempDir dir;
    chat::ChatSimulator sim{[] {
        chat::SimOptions options;
        options.pollHold = std::chrono::milliseconds(3000);
        return options;
    }()};
    int simPort = sim.Start();
    std::unique_ptr<StartUp> startUp;
    MainWindow* main = nullptr;
};

test::ServerReply BotReply(bool live)
{
    if (live)
        return test::HttpReply(R"({"errcode":0})");
    test::ServerReply hang;
    hang.hang = true;
    return hang;
}

// Closing the main window with a dispatch notice under way, to the end of what the program's
// exit waits for.
void BM_CloseWithDeadPeers(benchmark::State& state)
{
    std::vector<double> dead;
    std::vector<double> live;
    for (auto _ : state) {
        for (const bool peersLive : {false, true}) {
            test::LoopbackServer bot([peersLive](const test::RecordedRequest&) { return BotReply(peersLive); });
            auto program = std::make_unique<Program>(bot.Base() + "/send");
            if (!program->LogIn()) {
                state.SkipWithError("no login");
                return;
            }
            if (!peersLive) {
                program->sim.GoSilent();
                MillisecondsUntil([&] { return program->sim.HeldRequests() >= 1; });
            }
            program->startUp->Context().hooks.sendDispatchNotice(Text("D1"));
            MillisecondsUntil([&] { return bot.Count() >= 1; });
            const auto started = std::chrono::steady_clock::now();
            program->main->close();
            program->startUp->Context().workers.WaitAll(std::chrono::seconds(120));
            program->startUp.reset();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            (peersLive ? live : dead).push_back(ms);
            program->sim.Stop();
        }
    }
    bench::Report(state, {"closing the main window → the program's end, silent chat service and group bot "
                          "(reference: live ones)",
                          "ms", bench::Median(dead), bench::Median(live), bench::Goal::AddedAtMost(3000)});
}
BENCHMARK(BM_CloseWithDeadPeers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 确认并派工 (the dispatch on an order worker, as the window starts it) to the line arriving at a
// display connected to the program.
void BM_DispatchToDisplayWithDeadPeers(benchmark::State& state)
{
    bool botLive = true;
    test::LoopbackServer bot([&botLive](const test::RecordedRequest&) { return BotReply(botLive); });
    Program program(bot.Base() + "/send");
    if (!program.LogIn()) {
        state.SkipWithError("no login");
        return;
    }
    AppContext& ctx = program.startUp->Context();
    QTcpSocket display;
    display.connectToHost(QHostAddress::LocalHost, program.startUp->Display()->Port());
    display.waitForConnected(5000);
    display.write(("显示屏"_gbk).Bytes().c_str());
    MillisecondsUntil([&] { return program.main->DisplayLabel()->text() == QStringLiteral("显示屏已连接"); });

    std::vector<double> dead;
    std::vector<double> live;
    for (auto _ : state) {
        for (const bool peersLive : {true, false}) {
            // A request the silent service took stays unanswered: the chat's sender is held there
            // for its time-out, in the live turns too. The display line must not notice either.
            program.sim.GoSilent(!peersLive);
            botLive = peersLive;
            state.PauseTiming();
            const int row = AppendOrderRow(ctx.orders, {Text("2026年1月5日8时0分0秒"_gbk), "内科病区"_gbk,
                                                        Text("61234"), "8101病区"_gbk, "灯不亮"_gbk});
            ctx.mainWindow.lastRowIndex = row;
            const DispatchRequest request{
                row, IdentityOf(ctx.orders.Row(row)), "张三"_gbk, "内科病区"_gbk, "8101病区"_gbk, "灯不亮"_gbk, false};
            display.readAll();
            state.ResumeTiming();
            auto done = std::make_shared<std::atomic<bool>>(false);
            ctx.workers.Start([&ctx, request, done] {
                RunDispatch(ctx, request);
                *done = true;
            });
            const double ms = MillisecondsUntil([&] { return display.bytesAvailable() > 0; });
            if (ms < 0) {
                state.SkipWithError("no display line");
                return;
            }
            (peersLive ? live : dead).push_back(ms);
            // The dispatch's worker (the receive loop is a worker too, and never ends by itself).
            MillisecondsUntil([&] { return done->load(); });
        }
    }
    bench::Report(state,
                  {"确认并派工 → line on the LED display, silent chat service and group bot (reference: live ones)",
                   "ms", bench::Median(dead), bench::Median(live), bench::Goal::AddedAtMost(50)});
    program.main->close();
    ctx.workers.WaitAll(std::chrono::seconds(60));
}
BENCHMARK(BM_DispatchToDisplayWithDeadPeers)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

} // namespace

LANJIE_QT_BENCHMARK_MAIN()
