// HttpRequest against the client library used directly.
// Goal: 1,000 sequential GETs of a 2 KB page from a loopback server through HttpRequest take at
// most 1.3 times as long as the same loop written directly on the client library (compare the
// two "per_request_us" counters), and memory stays flat across the run ("rss_growth_kb" near 0).
#include "web/HttpRequest.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "BenchTable.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace lanjie;

namespace {

// One thread, one connection at a time, the same 2 KB page for every request; keeps nothing.
class PageServer
{
public:
    // The sin_port field stays zero, so bind lets the kernel pick a free loopback port, and
    // getsockname reads it back into addr for the URL. The thread starts last, once m_reply,
    // m_listen and m_url are all set, because Loop reads them.
    PageServer()
    {
        std::string body(2048, 'x');
        // The Content-Length of 2048 has to match the body's size, and the benchmarks check for
        // exactly that size. Because of "Connection: close", each request ends its connection, so
        // every request opens a new one.
        m_reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2048\r\nConnection: close\r\n\r\n" + body;
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 128);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/page";
        m_thread = std::thread([this] { Loop(); });
    }
    ~PageServer()
    {
        // Loop sees the flag only between polls, so join can wait up to about 50 ms plus the time
        // to finish any connection in progress.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    const std::string& Url() const { return m_url; }

private:
    void Loop()
    {
        char buf[8192];
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 50 ms poll time-out is what lets Loop recheck m_stop instead of blocking in
            // accept for good.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string head;
            // The loop reads only until the end of the headers, which is enough because a GET
            // carries no body. If the peer closes or recv fails, the loop breaks and the reply is
            // still sent.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            ::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            // The loop drains until the client closes its side, so the socket is never closed with
            // unread data, which on Linux can reset the connection and cut off the reply.
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
            ::close(fd);
        }
    }

    std::string m_reply;
    std::string m_url;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The second field of /proc/self/statm is the resident page count, which is scaled to KB. For
// example, 3000 pages of 4096 bytes give 3000 × 4 = 12000 KB. The result is 0 if the file cannot
// be opened or parsed.
long ResidentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// This is the libcurl write callback. Returning size × count tells libcurl that every byte was
// taken, and any other value would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

constexpr int kRequests = 1000;

double PerRequestMicroseconds(std::chrono::steady_clock::time_point start, benchmark::IterationCount iterations)
{
    auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    // The elapsed time is spread over every request of every iteration. For example, 2.5 s over 1
    // iteration × 1000 requests gives 2500 µs each.
    return elapsed / static_cast<double>(iterations * kRequests);
}

void BM_HttpRequestGet(benchmark::State& state)
{
    PageServer server;
    const Text url(server.Url());
    // This request is made before the clock starts, so its one-off start-up cost is not timed.
    HttpRequest(url); // warm up: library start, first allocations
    long rssBefore = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            Text page = HttpRequest(url);
            if (page.Size() != 2048)
                state.SkipWithError("wrong page");
            // Memory is sampled after 100 requests, so the growth counter leaves out early
            // allocations and measures only the rest of the run.
            if (i == 100)
                rssBefore = ResidentKb();
        }
    }
    state.counters["per_request_us"] = PerRequestMicroseconds(start, state.iterations());
    state.counters["rss_growth_kb"] = static_cast<double>(ResidentKb() - rssBefore);
}
BENCHMARK(BM_HttpRequestGet)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CurlDirectGet(benchmark::State& state)
{
    PageServer server;
    // curl_global_init has to come before the first curl_easy_init.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    long rssBefore = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            CURL* h = curl_easy_init();
            std::string page;
            curl_easy_setopt(h, CURLOPT_URL, server.Url().c_str());
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &page);
            // CURLOPT_NOSIGNAL stops libcurl from using signals for its time-outs, which matters
            // in a process that also runs the server thread.
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
            curl_easy_perform(h);
            curl_easy_cleanup(h);
            // A wrong size marks the run as failed, but the loop keeps going so the timing still
            // covers all 1000 requests.
            if (page.size() != 2048)
                state.SkipWithError("wrong page");
            if (i == 100)
                rssBefore = ResidentKb();
        }
    }
    state.counters["per_request_us"] = PerRequestMicroseconds(start, state.iterations());
    state.counters["rss_growth_kb"] = static_cast<double>(ResidentKb() - rssBefore);
}
BENCHMARK(BM_CurlDirectGet)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

LANJIE_BENCHMARK_MAIN()
