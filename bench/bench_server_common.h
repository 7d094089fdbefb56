#pragma once
// Shared set-up of the web-service benchmarks: a temporary database, the real server on a
// free loopback port, and encoding helpers matching what the workstations send.

#include "SqliteStorage.h"
#include "WebServer.h"
#include "web/Text.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace lanjie::server::bench {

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
    BenchServer()
    {
        std::random_device rd;
        m_folder = std::filesystem::temp_directory_path() / ("lanjie-server-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(m_folder);
        m_storage = SqliteStorage::Open(m_folder / "bench.db");
    }
    ~BenchServer()
    {
        if (m_server)
            m_server->Stop();
        m_server.reset();
        m_storage.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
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
    SqliteStorage& Storage() { return *m_storage; }
    int Port() const { return m_port; }

private:
    std::filesystem::path m_folder;
    std::unique_ptr<SqliteStorage> m_storage;
    std::unique_ptr<WebServer> m_server;
    int m_port = 0;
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
