// Synchronisation of a day with 2,000 orders while 10,000, 100,000 and 1,000,000 orders are
// stored: latency of one sjtb request over loopback. Goal: flat as the store grows, the p99 with
// 1,000,000 stored at most 1.2 × the p99 with 10,000, on both backends (the day's orders come from
// an index, never a scan).

#include "Service.h"
#include "bench_server_common.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

namespace lanjie::server::bench {
namespace {

// Not a day number: the count of orders Fill puts on today, taken from the first kToday indices of
// every store.
constexpr int kToday = 2000;
constexpr int kOrdersPerDay = 2000;

// The day index of "today": the others lie on the days before it.
int TodayIndex(int stored)
{
    // Never below 60, so even a small store spreads its other orders over 60 earlier days. Both
    // 10,000 and 100,000 stored give day 60 (2024年3月5日); 1,000,000 gives 500 (2025年6月25日).
    return std::max(60, stored / kOrdersPerDay);
}

// Stores `stored` orders, kToday of them today, in batches (a million would not fit one vector
// comfortably).
bool Fill(Storage& storage, int stored)
{
    const int today = TodayIndex(stored);
    constexpr int kBatch = 50000;
    for (int from = 0; from < stored; from += kBatch) {
        std::vector<Order> orders;
        orders.reserve(kBatch);
        for (int i = from; i < std::min(stored, from + kBatch); ++i) {
            Order o;
            // Indices below kToday land on today. The rest take i % today, which stays below
            // today, so no other day shares today's date.
            const bool isToday = i < kToday;
            const int day = isToday ? today : i % today;
            o.callTime = TimeText(day, (i * 37) % 86400);
            o.department = "东十病区";
            o.phone = std::to_string(8000 + i % 500);
            o.location = std::to_string(i % 40) + "床";
            o.content = "水龙头漏水，请尽快处理";
            o.campus = "东院";
            // Only other days' orders may go to 电工班. Every order of today keeps 维修中心, the unit the
            // query asks for and the bench account's own.
            o.unit = i % 5 == 4 && !isToday ? "电工班" : "维修中心";
            // Thirds by i % 3: 0 stays undispatched, 1 is dispatched and open, and 2 is dispatched
            // and completed at its dispatch time. For example, i = 5 gets 张师傅, number D5 and a
            // completion.
            if (i % 3 != 0) {
                o.technician = "张师傅";
                o.dispatchTime = TimeText(day, (i * 37) % 86400);
                o.orderNumber = "D" + std::to_string(i);
            }
            if (i % 3 == 2)
                o.completionTime = o.dispatchTime;
            orders.push_back(std::move(o));
        }
        // One failed batch ends the fill at once, and the caller then skips the benchmark.
        if (storage.AddOrders(orders) != WriteResult::Done)
            return false;
    }
    return true;
}

std::string SyncQuery(int stored)
{
    // The day's text in GBK percent encoding, followed by %25, an encoded '%'. The yq and yw
    // values match the campus and unit BenchServer gives the bench account.
    return "index=" + PercentGbk(DayText(TodayIndex(stored))) + "%25&yq=" + PercentGbk("东院") +
           "&yw=" + PercentGbk("维修中心");
}

std::string Thousands(int n)
{
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it. 1000000 has
        // seven digits, so commas fall before indices 1 and 4, giving 1,000,000.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// The same request answered in-process, without HTTP: how much of the latency is the service.
void BM_SyncAnswerInProcess(benchmark::State& state, Backend backend)
{
    const int stored = static_cast<int>(state.range(0));
    BenchServer server(backend);
    if (!server.Ready() || !Fill(server.Storage(), stored)) {
        state.SkipWithError(("could not set up the storage: " + server.Error()).c_str());
        return;
    }
    // The Service is built straight on the storage and the server is never started, so no socket
    // is involved. The Authorization value carries the same credentials the HTTP benchmarks send.
    Service service(server.Storage());
    ServiceRequest request;
    request.method = "GET";
    request.path = "/dtzx/sjtb.php";
    request.query = SyncQuery(stored);
    request.authorization = kBenchAuthorization;
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ServiceReply reply = service.Handle(request);
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(reply.body.data());
    }
    // With 100 iterations, Percentile's index is 0.99 × 99 + 0.5 = 98.51, truncated to 98: the
    // second-slowest of the hundred samples.
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    Summary::Get().Record("sync in-process p99 ms, " + Thousands(stored) + " stored", backend,
                          Percentile(latencies, 0.99));
}

void BM_SyncRequest(benchmark::State& state, Backend backend)
{
    const int stored = static_cast<int>(state.range(0));
    BenchServer server(backend);
    // Taken after the constructor, so fill_s covers filling and starting the server but not
    // creating the database.
    const auto fillStart = std::chrono::steady_clock::now();
    if (!server.Ready() || !Fill(server.Storage(), stored) || !server.Start()) {
        state.SkipWithError(("could not set up the service: " + server.Error()).c_str());
        return;
    }
    const double fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count();
    httplib::Client client("127.0.0.1", server.Port());
    // One kept-alive connection serves every iteration, so only the first timed request pays for
    // connecting.
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true); // as libcurl, the workstations' engine, does
    client.set_basic_auth(kBenchAccount, kBenchPassword);
    const std::string url = "/dtzx/sjtb.php?" + SyncQuery(stored);
    std::vector<double> latencies;
    std::size_t records = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto res = client.Get(url.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (!res || res->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
        // Only the last reply's count outlives the loop, and every '<' in the body is counted as a
        // separator.
        records = static_cast<std::size_t>(std::count(res->body.begin(), res->body.end(), '<'));
        latencies.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        benchmark::DoNotOptimize(res->body.data());
    }
    state.counters["p50_ms"] = Percentile(latencies, 0.50);
    // With 300 iterations, p50 is sorted sample 150 (0.5 × 299 + 0.5) and p99 is sample 296.
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["records"] = static_cast<double>(records + 1); // n records, n - 1 "<br>"
    state.counters["fill_s"] = fillSeconds;
    const std::string at = ", " + Thousands(stored) + " stored";
    Summary::Get().Record("sync p50 ms" + at, backend, Percentile(latencies, 0.50));
    Summary::Get().Record("sync p99 ms" + at, backend, Percentile(latencies, 0.99));
}

// The same request to a service with 1,000,000 orders stored and to one with 10,000, taking
// turns; the goal is the p99 ratio (the day's orders come from an index, so the store's size
// hardly shows).
void BM_SyncLargeAgainstSmallStore(benchmark::State& state, Backend backend)
{
    constexpr int kSmall = 10000;
    constexpr int kLarge = 1000000;
    BenchServer small(backend);
    BenchServer large(backend);
    const auto fillStart = std::chrono::steady_clock::now();
    if (!small.Ready() || !large.Ready() || !Fill(small.Storage(), kSmall) || !Fill(large.Storage(), kLarge) ||
        !small.Start() || !large.Start()) {
        state.SkipWithError(("could not set up the service: " + small.Error() + large.Error()).c_str());
        return;
    }
    state.counters["fill_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count();
    struct Side
    {
        httplib::Client client;
        std::string url;
        std::vector<double> latencies;
    };
    // Index 0 is the 10,000 store and index 1 the 1,000,000 store. Each asks for its own today:
    // day 60 and day 500.
    Side sides[2] = {{httplib::Client("127.0.0.1", small.Port()), "/dtzx/sjtb.php?" + SyncQuery(kSmall), {}},
                     {httplib::Client("127.0.0.1", large.Port()), "/dtzx/sjtb.php?" + SyncQuery(kLarge), {}}};
    std::size_t records[2] = {0, 0};
    for (Side& side : sides) {
        side.client.set_keep_alive(true);
        side.client.set_tcp_nodelay(true); // as libcurl, the workstations' engine, does
        side.client.set_basic_auth(kBenchAccount, kBenchPassword);
    }
    for (auto _ : state) {
        // The two sides alternate within each iteration, so whatever else the machine does falls
        // on both alike.
        for (int i = 0; i < 2; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto res = sides[i].client.Get(sides[i].url.c_str());
            const auto end = std::chrono::steady_clock::now();
            if (!res || res->status != 200) {
                state.SkipWithError("request failed");
                return;
            }
            records[i] = static_cast<std::size_t>(std::count(res->body.begin(), res->body.end(), '<')) + 1;
            sides[i].latencies.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    // Both stores hold kToday orders on their own today, so equal counts in the last replies show
    // both answered a full day.
    if (records[0] != records[1]) {
        state.SkipWithError("the two stores answered different days");
        return;
    }
    state.counters["records"] = static_cast<double>(records[1]);
    for (int i = 0; i < 2; ++i) {
        const std::string at = ", " + Thousands(i == 0 ? kSmall : kLarge) + " stored";
        Summary::Get().Record("sync p50 ms" + at, backend, Percentile(sides[i].latencies, 0.50));
        Summary::Get().Record("sync p99 ms" + at, backend, Percentile(sides[i].latencies, 0.99));
    }
    // The large store's p99 goes in as the measured value and the small store's as the reference,
    // with a goal ratio of at most 1.2.
    lanjie::bench::Report(state, {std::string("server synchronisation p99, 1,000,000 orders stored, ") +
                                      BackendLabel(backend) + " (reference: the same request with 10,000 stored)",
                                  "ms", Percentile(sides[1].latencies, 0.99), Percentile(sides[0].latencies, 0.99),
                                  lanjie::bench::Goal::RatioAtMost(1.2)});
}

BENCHMARK_CAPTURE(BM_SyncAnswerInProcess, sqlite, Backend::Sqlite)
    ->Arg(100000)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SyncAnswerInProcess, postgresql, Backend::Postgres)
    ->Arg(100000)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
// UseRealTime reports wall-clock time, since the work runs on the server's threads rather than the
// benchmark thread.
BENCHMARK_CAPTURE(BM_SyncRequest, sqlite, Backend::Sqlite)
    ->Arg(100000)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncRequest, postgresql, Backend::Postgres)
    ->Arg(100000)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// No Arg, as both sizes are fixed inside. 1,000 iterations send 2,000 requests, 1,000 to each
// store.
BENCHMARK_CAPTURE(BM_SyncLargeAgainstSmallStore, sqlite, Backend::Sqlite)
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncLargeAgainstSmallStore, postgresql, Backend::Postgres)
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace lanjie::server::bench

LANJIE_SERVER_BENCHMARK_MAIN();
