// Mixed order requests from 8 concurrent loopback clients, on SQLite and on PostgreSQL: requests
// per second against a bare cpp-httplib server answering the same clients with a constant (goal:
// at least 0.6 × its rate) and nothing lost (the stored rows are counted afterwards). PostgreSQL
// runs twice: as it comes, each commit waiting for its WAL to reach the disk, and with
// synchronous_commit=off for the server's sessions, which is what SQLite's synchronous=NORMAL does
// (a crash of the service loses nothing, a power cut the last moments).

#include "bench_server_common.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <thread>

namespace lanjie::server::bench {
namespace {

constexpr int kClients = 8;
constexpr int kRoundsPerClient = 60; // each round: create, dispatch, unfinished list, complete, sync

struct LoadResult
{
    std::int64_t requests = 0;
    std::int64_t failures = 0;
    double seconds = 0;
};

// The eight workstations' mixed requests against the service on `port`; `run` keeps the order
// numbers of repeated runs apart.
LoadResult RunClients(int port, int run)
{
    std::atomic<std::int64_t> requests{0};
    std::atomic<std::int64_t> failures{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true); // as libcurl, the workstations' engine, does
            client.set_basic_auth(kBenchAccount, kBenchPassword);
            const std::string unit = PercentGbk("维修中心");
            const std::string campus = PercentGbk("东院");
            const int day = c; // each workstation its own day keeps the synchronised list small
            auto send = [&](const std::string& url) {
                auto res = client.Get(url.c_str());
                ++requests;
                if (!res || res->status != 200)
                    ++failures;
            };
            for (int i = 0; i < kRoundsPerClient; ++i) {
                const std::string call = PercentGbk(TimeText(day, 3600 + i));
                const std::string number =
                    "D" + std::to_string(run) + "-" + std::to_string(c) + "-" + std::to_string(i);
                send("/dtzx/scjc.php?q=" + call + "&w=" + PercentGbk("东十病区") + "&e=" + std::to_string(8100 + c) +
                     "&r=" + PercentGbk("12床") + "&t=" + PercentGbk("水龙头漏水") + "&yq=" + campus + "&ks=" + unit);
                send("/dtzx/pgsj.php?a=" + PercentGbk("张师傅") + "&s=" + call + "&d=" + call + "&f=" + number +
                     "&ks=" + unit);
                auto res = client.Post("/dtzx/Vorna.php", "test=a&ks=" + std::to_string(8100 + c),
                                       "application/x-www-form-urlencoded");
                ++requests;
                if (!res || res->status != 200)
                    ++failures;
                send("/dtzx/wcsj.php?s=" + call + "&d=" + number + "&yw=" + unit);
                send("/dtzx/sjtb.php?index=" + PercentGbk(DayText(day)) + "%25&yq=" + campus + "&yw=" + unit);
            }
        });
    }
    for (auto& t : clients)
        t.join();
    return {requests.load(), failures.load(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// The floor: a bare cpp-httplib server answering every request with the same short text.
class ConstantServer
{
public:
    ConstantServer()
    {
        auto constant = [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); };
        m_server.Get(".*", constant);
        m_server.Post(".*", constant);
        // As the service does: without it every keep-alive reply waits for the client's delayed
        // acknowledgement, and the floor would measure that wait.
        m_server.set_tcp_nodelay(true);
        // And like the service, a kept-alive connection stays open (the library closes it after
        // five requests by default).
        m_server.set_keep_alive_max_count(1000000);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ConstantServer()
    {
        m_server.stop();
        m_thread.join();
    }
    int Port() const { return m_port; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// The service and the constant server take turns under the same clients.
void BM_MixedOrderRequests(benchmark::State& state, Backend backend, const char* sessionOptions)
{
    std::string column = BackendLabel(backend);
    if (*sessionOptions)
        column.append(", commit not waited");
    std::int64_t totalRequests = 0;
    double seconds = 0;
    // Each side's best run: a loopback server on two cores swings from run to run with what else
    // the machine does, and the best run of each is the closest either gets to its own floor.
    double best = 0;
    double floorBest = 0;
    std::int64_t lost = 0;
    int run = 0;
    for (auto _ : state) {
        {
            ConstantServer bare;
            const LoadResult floor = RunClients(bare.Port(), run);
            if (floor.seconds > 0)
                floorBest = std::max(floorBest, static_cast<double>(floor.requests) / floor.seconds);
        }
        BenchServer server(backend, sessionOptions);
        if (!server.Start()) {
            state.SkipWithError(("could not start the service: " + server.Error()).c_str());
            return;
        }
        const LoadResult result = RunClients(server.Port(), run);
        seconds += result.seconds;
        totalRequests += result.requests;
        if (result.seconds > 0)
            best = std::max(best, static_cast<double>(result.requests) / result.seconds);
        lost += kClients * kRoundsPerClient - server.Storage().OrderCount();
        if (result.failures != 0) {
            state.SkipWithError("some requests failed");
            return;
        }
        ++run;
    }
    const double perSecond = seconds > 0 ? static_cast<double>(totalRequests) / seconds : 0;
    state.counters["requests_per_s"] = perSecond;
    state.counters["lost_orders"] = static_cast<double>(lost);
    Summary::Get().Record("mixed load, 8 clients: requests/s", column, perSecond);
    Summary::Get().Record("mixed load, 8 clients: orders lost (goal 0)", column, static_cast<double>(lost));
    lanjie::bench::Report(state, {"server mixed load, 8 clients, " + column +
                                      " (reference: a bare cpp-httplib handler returning a constant)",
                                  "requests/s", best, floorBest, lanjie::bench::Goal::RatioAtLeast(0.6)});
    if (lost != 0)
        state.SkipWithError("orders were lost");
}
BENCHMARK_CAPTURE(BM_MixedOrderRequests, sqlite, Backend::Sqlite, "")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MixedOrderRequests, postgresql, Backend::Postgres, "")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MixedOrderRequests, postgresql_commit_not_waited, Backend::Postgres, "-c synchronous_commit=off")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace lanjie::server::bench

LANJIE_SERVER_BENCHMARK_MAIN();
