#pragma once
// Shared set-up of the web-service benchmarks: a temporary database (a SQLite file, or a fresh
// database in a PostgreSQL cluster: LANJIE_PG, else a throw-away one the process starts), the real
// server on a free loopback port, encoding helpers matching what the workstations send, and a
// closing table with one column per backend.

#include "BenchTable.h"
#include "Password.h"
#include "WebServer.h"
#include "common/PgTestCluster.h"
#include "web/Text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace lanjie::server::bench {

using test::Backend;

// Every request proves who sends it: this account, an operator of 东院 / 维修中心.
inline constexpr const char* kBenchAccount = "bench";
inline constexpr const char* kBenchPassword = "bench";
inline constexpr const char* kBenchAuthorization = "Basic YmVuY2g6YmVuY2g="; // bench:bench

inline std::string PercentGbk(const std::string& utf8)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    const Text gbk = Text::FromUtf8(utf8);
    for (unsigned char c : gbk.Bytes()) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
    return out;
}

inline std::string DayText(int day)
{
    // Days counted from 1 January 2024, as 2024年M月D日 (months of 28 days keep it simple).
    const int month = 1 + (day / 28) % 12;
    const int year = 2024 + day / (28 * 12);
    return std::to_string(year) + "年" + std::to_string(month) + "月" + std::to_string(1 + day % 28) + "日";
}

inline std::string TimeText(int day, int secondOfDay)
{
    return DayText(day) + std::to_string(secondOfDay / 3600) + "时" + std::to_string(secondOfDay / 60 % 60) + "分" +
           std::to_string(secondOfDay % 60) + "秒";
}

class BenchServer
{
public:
    // sessionOptions: PostgreSQL settings for the server's connections ("-c synchronous_commit=off").
    explicit BenchServer(Backend backend = Backend::Sqlite, const std::string& sessionOptions = {})
    {
        std::random_device rd;
        m_folder = std::filesystem::temp_directory_path() / ("lanjie-server-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(m_folder);
        try {
            m_db = std::make_unique<test::TestDatabase>(backend, m_folder);
            if (backend == Backend::Postgres && !sessionOptions.empty())
                m_storage = PgStorage::Open(m_db->Conninfo() + " options='" + sessionOptions + "'", 32, &m_error);
            else
                m_storage = m_db->Open(32, &m_error);
        } catch (const std::exception& e) {
            m_error = e.what();
        }
        // The account every benchmark request goes out under, as a workstation's would.
        if (m_storage && m_storage->AddUser({kBenchAccount, kBenchAccount, HashPassword(kBenchPassword, 1000),
                                             kLevelFullRights, "东院", "维修中心", ""}) != WriteResult::Done) {
            m_error = "the benchmark account could not be stored";
            m_storage.reset();
        }
    }
    ~BenchServer()
    {
        if (m_server)
            m_server->Stop();
        m_server.reset();
        m_storage.reset();
        m_db.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    bool Ready() const { return m_storage != nullptr; }
    const std::string& Error() const { return m_error; }
    bool Start()
    {
        if (!m_storage)
            return false;
        m_server = std::make_unique<WebServer>(*m_storage);
        m_port = m_server->Bind("127.0.0.1", 0);
        if (m_port <= 0)
            return false;
        m_server->Start();
        return true;
    }
    server::Storage& Storage() { return *m_storage; }
    int Port() const { return m_port; }

private:
    std::filesystem::path m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
    std::unique_ptr<server::Storage> m_storage;
    std::unique_ptr<WebServer> m_server;
    std::string m_error;
    int m_port = 0;
};

inline const char* BackendLabel(Backend backend)
{
    return backend == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

// Figures gathered while the benchmarks run, printed at the end as one row per figure and one
// column per backend.
class Summary
{
public:
    static Summary& Get()
    {
        static Summary summary;
        return summary;
    }
    void Record(const std::string& figure, Backend backend, double value)
    {
        Record(figure, BackendLabel(backend), value);
    }
    // A column of its own, for a variant of a backend.
    void Record(const std::string& figure, const std::string& column, double value)
    {
        std::lock_guard lock(m_lock);
        if (!m_values.count(figure))
            m_order.push_back(figure);
        if (std::find(m_columns.begin(), m_columns.end(), column) == m_columns.end())
            m_columns.push_back(column);
        m_values[figure][column] = value;
    }
    void Print() const
    {
        if (m_order.empty())
            return;
        std::printf("\n%-52s", "");
        for (const std::string& column : m_columns)
            std::printf(" %*s", Width(column), column.c_str());
        std::printf("\n");
        for (const std::string& figure : m_order) {
            const auto& v = m_values.at(figure);
            std::printf("%-52s", figure.c_str());
            for (const std::string& column : m_columns) {
                if (v.count(column))
                    std::printf(" %*.2f", Width(column), v.at(column));
                else
                    std::printf(" %*s", Width(column), "-");
            }
            std::printf("\n");
        }
    }

private:
    static int Width(const std::string& column) { return std::max(12, static_cast<int>(column.size())); }

    std::mutex m_lock;
    std::vector<std::string> m_order;
    std::vector<std::string> m_columns;
    std::map<std::string, std::map<std::string, double>> m_values;
};

inline double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace lanjie::server::bench

// The benchmarks' main: run them, then print the side-by-side table.
#define LANJIE_SERVER_BENCHMARK_MAIN()                                                                                 \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        const int status = lanjie::bench::RunBenchmarks(argc, argv);                                                   \
        lanjie::server::bench::Summary::Get().Print();                                                                 \
        return status;                                                                                                 \
    }
