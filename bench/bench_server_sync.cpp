// Synchronisation with 100,000 orders stored, 2,000 of them today: latency of one sjtb request
// over loopback (goal: p99 <= 20 ms).

#include "Service.h"
#include "bench_server_common.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

namespace lanjie::server::bench {
namespace {

constexpr int kOrders = 100000;
constexpr int kToday = 2000;
constexpr int kToDay = 60; // the day index of "today"

std::vector<Order> MakeOrders()
{
    std::vector<Order> orders;
    orders.reserve(kOrders);
    for (int i = 0; i < kOrders; ++i) {
        Order o;
        const bool today = i < kToday;
        // The other 98,000 spread over the 60 days before, and some over another unit.
        const int day = today ? kToDay : i % kToDay;
        o.callTime = TimeText(day, (i * 37) % 86400);
        o.department = "东十病区";
        o.phone = std::to_string(8000 + i % 500);
        o.location = std::to_string(i % 40) + "床";
        o.content = "水龙头漏水，请尽快处理";
        o.campus = "东院";
        o.unit = i % 5 == 4 && !today ? "电工班" : "维修中心";
        if (i % 3 != 0) {
            o.technician = "张师傅";
            o.dispatchTime = TimeText(day, (i * 37) % 86400);
            o.orderNumber = "D" + std::to_string(i);
        }
        if (i % 3 == 2)
            o.completionTime = o.dispatchTime;
        orders.push_back(std::move(o));
    }
    return orders;
}

// The same request answered in-process, without HTTP: how much of the latency is the service.
void BM_SyncAnswerInProcess(benchmark::State& state)
{
    BenchServer server;
    if (server.Storage().AddOrders(MakeOrders()) != WriteResult::Done) {
        state.SkipWithError("could not set up the storage");
        return;
    }
    Service service(server.Storage());
    ServiceRequest request;
    request.method = "GET";
    request.path = "/dtzx/sjtb.php";
    request.query =
        "index=" + PercentGbk(DayText(kToDay)) + "%25&yq=" + PercentGbk("东院") + "&yw=" + PercentGbk("维修中心");
    for (auto _ : state) {
        ServiceReply reply = service.Handle(request);
        benchmark::DoNotOptimize(reply.body.data());
    }
}
BENCHMARK(BM_SyncAnswerInProcess)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_SyncRequest(benchmark::State& state)
{
    BenchServer server;
    if (server.Storage().AddOrders(MakeOrders()) != WriteResult::Done || !server.Start()) {
        state.SkipWithError("could not set up the service");
        return;
    }
    httplib::Client client("127.0.0.1", server.Port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true); // as libcurl, the workstations' engine, does
    const std::string url = "/dtzx/sjtb.php?index=" + PercentGbk(DayText(kToDay)) + "%25&yq=" + PercentGbk("东院") +
                            "&yw=" + PercentGbk("维修中心");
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
        records = static_cast<std::size_t>(std::count(res->body.begin(), res->body.end(), '<'));
        latencies.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        benchmark::DoNotOptimize(res->body.data());
    }
    state.counters["p50_ms"] = Percentile(latencies, 0.50);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["goal_p99_ms"] = 20;
    state.counters["records"] = static_cast<double>(records + 1); // n records, n - 1 "<br>"
}
BENCHMARK(BM_SyncRequest)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace lanjie::server::bench

BENCHMARK_MAIN();
