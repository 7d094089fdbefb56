// Honest synchronisations while the service is abused, each against the same synchronisations
// with nobody abusing it, the two taking turns in blocks:
//
// - 8 clients of a view-only account send the heaviest requests any account may send (the
//   fullest day, the busiest technician's month, the caller with the most open orders), with
//   1,000,000 orders stored (LANJIE_BENCH_ORDERS sets another count, for a quick run), on both
//   backends;
// - 1,100 connections from 40 loopback addresses that drip their headers and never finish;
// - failing logins from 40 fresh loopback addresses each turn, every one a full password hash.
//
// Goal: the honest p99 stays under 100 ms (the row's limit is what the unattacked p99 leaves of it).

#include "Service.h"
#include "bench_server_common.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

namespace lanjie::server::bench {
namespace {

// This limit is used both in the label and, through ReportTurns, as an added budget. For example,
// a quiet p99 of 12 ms lets the abused p99 add at most 88 ms.
constexpr double kGoalMs = 100;
// This is also the smallest order count that StoredOrders accepts from the environment, so there
// is always at least one full day.
constexpr int kOrdersPerDay = 2000;
constexpr int kTechnicians = 20;
constexpr int kPhones = 500;
// With 4 rounds of 60 synchronisations, each kind collects 240 samples.
constexpr int kRounds = 4; // unattacked and attacked blocks, taking turns
constexpr int kSyncsPerBlock = 60;

// An unset, unparsable (atol gives 0) or too-small value falls back to 1,000,000 orders.
int StoredOrders()
{
    if (const char* text = std::getenv("LANJIE_BENCH_ORDERS")) {
        const long n = std::atol(text);
        if (n >= kOrdersPerDay)
            return static_cast<int>(n);
    }
    return 1000000;
}

// The technician names cycle through 技师0 to 技师19.
std::string Technician(int i)
{
    return "技师" + std::to_string(i % kTechnicians);
}

// `stored` orders of 东院 / 维修中心 (one in five of 电工班), kOrdersPerDay a day; the last day is
// "today". Returns the index of today.
int Fill(Storage& storage, int stored)
{
    // For example, 1,000,000 orders make 500 days, and today is index 499.
    const int days = std::max(1, stored / kOrdersPerDay);
    constexpr int kBatch = 50000;
    // Orders are written in batches of 50,000, so no single AddOrders call holds the whole set.
    for (int from = 0; from < stored; from += kBatch) {
        std::vector<Order> orders;
        orders.reserve(kBatch);
        for (int i = from; i < std::min(stored, from + kBatch); ++i) {
            Order o;
            // Orders past the last full day are clamped onto it. For example, 5,000 orders make 2
            // days, and day 1 gets orders 2000 to 4999.
            const int day = std::min(days - 1, i / kOrdersPerDay);
            // Spreading i × 37 modulo 86400 puts the call times over the seconds of the day.
            o.callTime = TimeText(day, (i * 37) % 86400);
            o.department = "东十病区";
            o.phone = std::to_string(8000 + i % kPhones);
            o.location = std::to_string(i % 40) + "床";
            o.content = "水龙头漏水，请尽快处理";
            o.campus = "东院";
            // One in five orders goes to 电工班, except on today, where every row stays 维修中心.
            o.unit = i % 5 == 4 && day != days - 1 ? "电工班" : "维修中心";
            // This gives a third of the orders undispatched (i % 3 == 0), a third dispatched and
            // open, and a third completed.
            if (i % 3 != 0) {
                o.technician = Technician(i);
                o.dispatchTime = o.callTime;
                o.orderNumber = "D" + std::to_string(i);
            }
            if (i % 3 == 2)
                o.completionTime = o.dispatchTime;
            orders.push_back(std::move(o));
        }
        // Any batch that fails makes the whole fill return -1, which the callers treat as a failed
        // setup.
        if (storage.AddOrders(orders) != WriteResult::Done)
            return -1;
    }
    return days - 1;
}

std::string SyncUrl(int day)
{
    // The day text is followed by an encoded '%' (%25), and the campus and unit are GBK
    // percent-encoded.
    return "/dtzx/sjtb.php?index=" + PercentGbk(DayText(day)) + "%25&yq=" + PercentGbk("东院") +
           "&yw=" + PercentGbk("维修中心");
}

// The month of a day as 2024年M月 (DayText's months of 28 days).
std::string MonthText(int day)
{
    const std::string text = DayText(day);
    // The function keeps the text up to and including the first 月, dropping the day part.
    return text.substr(0, text.find("月") + std::string("月").size());
}

// Honest synchronisations in blocks, taking turns with `attack` switched off and on; the p99 of
// each kind.
struct Turns
{
    // Milliseconds of each honest synchronisation made while the abuse flag was off.
    std::vector<double> quiet;
    // Milliseconds of each honest synchronisation made while the abuse flag was on.
    std::vector<double> abused;
    // Set when an honest request gets no response or a status other than 200.
    bool failed = false;
};

// The function uses a single keep-alive client on the bench account. In each round it runs a quiet
// block and then an abused block; before the abused block it calls beforeAttack and then sets the
// flag.
Turns TakeTurns(int port, const std::string& url, std::atomic<bool>& attack,
                const std::function<void()>& beforeAttack = {})
{
    Turns turns;
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60);
    client.set_basic_auth(kBenchAccount, kBenchPassword);
    for (int round = 0; round < kRounds && !turns.failed; ++round) {
        for (const bool abused : {false, true}) {
            // The hook runs before the flag is set. The slow-connection benchmark uses it to open
            // its connections first, and the failing-logins one uses it to move on to fresh
            // addresses.
            if (abused && beforeAttack)
                beforeAttack();
            attack = abused;
            // Give the attack a moment to reach its full weight.
            std::this_thread::sleep_for(std::chrono::milliseconds(abused ? 500 : 100));
            for (int i = 0; i < kSyncsPerBlock; ++i) {
                const auto start = std::chrono::steady_clock::now();
                auto res = client.Get(url.c_str());
                const auto end = std::chrono::steady_clock::now();
                // A failure ends the current block, and no further round starts. The remaining
                // block of the current round still runs.
                if (!res || res->status != 200) {
                    turns.failed = true;
                    break;
                }
                (abused ? turns.abused : turns.quiet)
                    .push_back(std::chrono::duration<double, std::milli>(end - start).count());
            }
            // The flag is cleared after every block, so the abuse never overlaps the next quiet
            // block.
            attack = false;
        }
    }
    return turns;
}

void ReportTurns(benchmark::State& state, const std::string& measure, const Turns& turns)
{
    // The quiet p99 acts as the reference, and the goal's budget is what it leaves of kGoalMs, so
    // the abused p99 must stay under 100 ms in total.
    const double quiet = Percentile(turns.quiet, 0.99);
    const double abused = Percentile(turns.abused, 0.99);
    state.counters["quiet_p99_ms"] = quiet;
    state.counters["abused_p99_ms"] = abused;
    state.counters["abused_p50_ms"] = Percentile(turns.abused, 0.50);
    lanjie::bench::Report(state, {measure + " (reference: the same synchronisations unattacked; goal: under " +
                                      std::to_string(static_cast<int>(kGoalMs)) + " ms)",
                                  "ms", abused, quiet, lanjie::bench::Goal::AddedAtMost(kGoalMs - quiet)});
}

// This is standard Base64 with '=' padding, used here for the Basic authorization header. For
// example, "ab" gives v = 0x616200, the indices 24, 22 and 8, and so "YWI=".
std::string Base64(const std::string& in)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= static_cast<unsigned char>(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// A TCP connection from a given loopback address; -1 when it cannot be made.
int ConnectFrom(const std::string& from, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval timeout{10, 0};
    // The 10 s send and receive time-outs keep a thread from blocking for good on a connection the
    // server stops serving.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void BM_SyncWhileEightClientsSendTheHeaviestRequests(benchmark::State& state, Backend backend)
{
    const int stored = StoredOrders();
    BenchServer server(backend);
    int today = -1;
    // `today` is set inside the condition. If any step fails (server readiness, fill, viewer
    // account, start), the benchmark is skipped with the server's error.
    if (!server.Ready() || (today = Fill(server.Storage(), stored)) < 0 ||
        server.Storage().AddUser({"viewer", "viewer", HashPassword("viewer", 1000), 1, "东院", "维修中心", ""}) !=
            WriteResult::Done ||
        !server.Start()) {
        state.SkipWithError(("could not set up the service: " + server.Error()).c_str());
        return;
    }
    // The three URLs are the sync of today, technician 1's month, and phone 8001, which is one of
    // the 500 phones used by Fill.
    const std::vector<std::string> heaviest = {
        SyncUrl(today),
        "/dtzx/jxtj.php?index=" + PercentGbk(Technician(1)) + "&sj=" + PercentGbk(MonthText(today)),
        "/dtzx/Vorna.php?test=a&ks=" + std::to_string(8000 + 1),
    };
    std::atomic<bool> attack{false};
    std::atomic<bool> over{false};
    std::atomic<long> sent{0};
    std::vector<std::thread> attackers;
    // Each of the 8 threads starts at its own offset into the URL list, so the load is spread over
    // all three URLs. While the flag is off, a thread rechecks it every 5 ms.
    for (int a = 0; a < 8; ++a) {
        attackers.emplace_back([&, a] {
            httplib::Client client("127.0.0.1", server.Port());
            client.set_keep_alive(true);
            client.set_read_timeout(60);
            client.set_basic_auth("viewer", "viewer");
            // `over` is checked only between requests, so joining can wait for a request in
            // progress, for up to the 60 s read time-out.
            for (std::size_t i = static_cast<std::size_t>(a); !over; ++i) {
                if (!attack) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                client.Get(heaviest[i % heaviest.size()].c_str());
                // The counter goes up whatever the response was.
                ++sent;
            }
        });
    }
    Turns turns;
    // With Iterations(1) the body runs once, so `turns` holds one full set of rounds.
    for (auto _ : state)
        turns = TakeTurns(server.Port(), SyncUrl(today), attack);
    // `over` is set only after the measurement, and every thread is joined before anything is
    // reported.
    over = true;
    for (auto& t : attackers)
        t.join();
    if (turns.failed) {
        state.SkipWithError("an honest synchronisation failed");
        return;
    }
    state.counters["attack_requests"] = static_cast<double>(sent.load());
    state.counters["stored"] = stored;
    ReportTurns(state,
                "server synchronisation p99 while 8 clients send the heaviest requests, " + std::to_string(stored) +
                    " orders stored, " + BackendLabel(backend),
                turns);
}

void BM_SyncWhileSlowConnectionsHoldOn(benchmark::State& state)
{
    BenchServer server(Backend::Sqlite);
    int today = -1;
    // 20,000 orders make 10 days, with today as index 9.
    if (!server.Ready() || (today = Fill(server.Storage(), 20000)) < 0 || !server.Start()) {
        state.SkipWithError(("could not set up the service: " + server.Error()).c_str());
        return;
    }
    constexpr int kSlow = 1100;
    constexpr int kAddresses = 40;
    std::atomic<bool> attack{false};
    std::atomic<bool> over{false};
    std::atomic<int> open{0};
    // One thread keeps every slow connection open and dripping, and opens it again once the
    // server cuts it at its deadline.
    std::thread dripper([&] {
        // One slot is kept per slow connection, and -1 marks a slot with no open socket.
        std::vector<int> fds(kSlow, -1);
        while (!over) {
            int alive = 0;
            for (int i = 0; i < kSlow; ++i) {
                // While the flag is off, every connection is closed, so the quiet blocks run
                // without them.
                if (!attack) {
                    if (fds[i] >= 0)
                        close(fds[i]);
                    fds[i] = -1;
                    continue;
                }
                if (fds[i] < 0) {
                    // Slot i connects from 127.0.3.(1 + i % 40), spreading the 1,100 connections
                    // over 40 addresses, and sends a request that never ends its headers.
                    fds[i] = ConnectFrom("127.0.3." + std::to_string(1 + i % kAddresses), server.Port());
                    if (fds[i] >= 0 &&
                        send(fds[i], "GET /dtzx/sjtb.php HTTP/1.1\r\nHost: a\r\nX-Slow: ", 45, MSG_NOSIGNAL) <= 0) {
                        close(fds[i]);
                        fds[i] = -1;
                    }
                } else if (send(fds[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) {
                    close(fds[i]);
                    fds[i] = -1;
                }
                alive += fds[i] >= 0;
            }
            // The published count is what the wait before each abused block polls, and it is also
            // reported at the end.
            open = alive;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        for (int fd : fds) {
            if (fd >= 0)
                close(fd);
        }
    });
    Turns turns;
    for (auto _ : state) {
        turns = TakeTurns(server.Port(), SyncUrl(today), attack, [&] {
            // The flag is set here, ahead of TakeTurns, so the connections can open first. If not
            // all 1,100 are open within 30 s, the block goes ahead anyway.
            attack = true;
            // Every slow connection is open before the honest ones go.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (open < kSlow && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
    }
    over = true;
    dripper.join();
    if (turns.failed) {
        state.SkipWithError("an honest synchronisation failed");
        return;
    }
    state.counters["slow_connections"] = open.load();
    ReportTurns(state, "server synchronisation p99 while 1,100 connections from 40 addresses drip their headers",
                turns);
}

void BM_SyncWhileLoginsFail(benchmark::State& state)
{
    BenchServer server(Backend::Sqlite);
    int today = -1;
    if (!server.Ready() || (today = Fill(server.Storage(), 20000)) < 0 || !server.Start()) {
        state.SkipWithError(("could not set up the service: " + server.Error()).c_str());
        return;
    }
    constexpr int kAddresses = 40;
    std::atomic<bool> attack{false};
    std::atomic<bool> over{false};
    std::atomic<int> block{0};
    std::atomic<long> sent{0};
    std::vector<std::thread> attackers;
    // Each turn of the attack comes from 40 addresses not seen before, ten failing logins each,
    // so every one of them costs a full password hash.
    for (int a = 0; a < 8; ++a) {
        attackers.emplace_back([&, a] {
            // Thread a takes i = a, a + 8 and so on, so every request uses a new account name,
            // "nobody" followed by i.
            for (long i = a; !over; i += 8) {
                if (!attack) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                const int address = 1 + block * kAddresses + static_cast<int>(i % kAddresses);
                const int fd = ConnectFrom("127.0.4." + std::to_string(address), server.Port());
                // A connection that fails is skipped and not counted.
                if (fd < 0)
                    continue;
                const std::string account = "nobody" + std::to_string(i);
                const std::string request = "GET /dtzx/yzkh.php?index=" + account + " HTTP/1.1\r\nHost: a\r\n" +
                                            "Authorization: Basic " + Base64(account + ":guess") +
                                            "\r\nConnection: close\r\n\r\n";
                send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                char buffer[4096];
                // The reply is read until the server closes the connection, so each login is
                // finished before the thread's next request.
                while (recv(fd, buffer, sizeof buffer, 0) > 0) {
                }
                close(fd);
                ++sent;
            }
        });
    }
    Turns turns;
    for (auto _ : state)
        turns = TakeTurns(server.Port(), SyncUrl(today), attack, [&] { ++block; });
    over = true;
    for (auto& t : attackers)
        t.join();
    if (turns.failed) {
        state.SkipWithError("an honest synchronisation failed");
        return;
    }
    state.counters["failing_logins"] = static_cast<double>(sent.load());
    ReportTurns(state, "server synchronisation p99 while failing logins come from 40 new addresses", turns);
}

// The same benchmark is registered once for each backend, under the names sqlite and postgresql.
BENCHMARK_CAPTURE(BM_SyncWhileEightClientsSendTheHeaviestRequests, sqlite, Backend::Sqlite)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SyncWhileEightClientsSendTheHeaviestRequests, postgresql, Backend::Postgres)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SyncWhileSlowConnectionsHoldOn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncWhileLoginsFail)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace lanjie::server::bench

LANJIE_SERVER_BENCHMARK_MAIN();
