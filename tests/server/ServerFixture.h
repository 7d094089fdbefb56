#pragma once
// A real lanjie-server in-process: on a fresh SQLite file or a fresh PostgreSQL database (the
// fixture runs each test on both), HTTP on a free loopback port, and a plain HTTP client that
// encodes values the way the workstations do.

#include "Password.h"
#include "SqliteStorage.h"
#include "WebServer.h"
#include "common/FormText.h"
#include "common/Patience.h"
#include "common/PgTestCluster.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lanjie::server::test {

class TempFolder
{
public:
    TempFolder()
    {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() / ("lanjie-server-test-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

using lanjie::test::PercentAll;

std::string Gbk(const std::string& utf8);
std::string FromGbk(const std::string& gbk);

// "k=v&..." with each value's GBK bytes (the order requests) or UTF-8 bytes (settlement and
// consumables) percent-encoded.
inline std::string GbkForm(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string out;
    for (const auto& [k, v] : pairs)
        out += (out.empty() ? "" : "&") + k + "=" + PercentAll(Gbk(v));
    return out;
}

inline std::string Utf8Form(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string out;
    for (const auto& [k, v] : pairs)
        out += (out.empty() ? "" : "&") + k + "=" + PercentAll(v);
    return out;
}

// "Basic ..." for an account and password given as the bytes the workstation sends (GBK).
std::string BasicHeader(const std::string& gbkAccount, const std::string& gbkPassword);

// An operator with full rights of 东院 / 维修中心 (account "op", password "pw"), for tests that
// speak HTTP by hand, and its header line ("Authorization: Basic ...\r\n").
void AddTestOperator(Storage& storage);
std::string TestOperatorLine();

class ServerTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        std::string error;
        m_db = std::make_unique<TestDatabase>(GetParam(), m_folder.Path());
        m_storage = m_db->Open(32, &error);
        ASSERT_TRUE(m_storage) << error;
        m_server = std::make_unique<WebServer>(*m_storage);
        m_port = m_server->Bind("127.0.0.1", 0);
        ASSERT_GT(m_port, 0);
        m_server->Start();
        // Requests go out as an operator of 东院 / 维修中心 unless a test says otherwise.
        ActAs("东院", "维修中心");
    }

    // An account for tests (a low iteration count keeps them fast; the scheme is the same).
    void AddAccount(const std::string& account, const std::string& password, int level, const std::string& campus,
                    const std::string& unit, const std::string& technician = "")
    {
        ASSERT_EQ(m_storage->AddUser({account, account, HashPassword(password, 1000), level, campus, unit, technician}),
                  WriteResult::Done);
    }
    // The requests that follow carry this account's credentials (empty: none).
    void UseAccount(const std::string& account, const std::string& password)
    {
        m_authorization = account.empty() ? std::string() : BasicHeader(Gbk(account), Gbk(password));
    }
    // The requests that follow come from an operator with full rights of this campus and unit.
    void ActAs(const std::string& campus, const std::string& unit)
    {
        const std::string account = "op-" + campus + "-" + unit;
        if (!m_storage->FindUser(account))
            AddAccount(account, "pw", kLevelFullRights, campus, unit);
        UseAccount(account, "pw");
    }
    httplib::Headers WithCredentials(httplib::Headers headers) const
    {
        if (!m_authorization.empty() && !headers.count("Authorization"))
            headers.emplace("Authorization", m_authorization);
        return headers;
    }
    void TearDown() override
    {
        if (m_server)
            m_server->Stop();
    }

    // For one request: an operator of another campus or unit, then back to the account before.
    class AsOperatorOf
    {
    public:
        AsOperatorOf(ServerTest& test, const std::string& campus, const std::string& unit)
            : m_test(test), m_before(test.m_authorization)
        {
            if (campus != "东院" || unit != "维修中心")
                m_test.ActAs(campus, unit);
        }
        ~AsOperatorOf() { m_test.m_authorization = m_before; }
        AsOperatorOf(const AsOperatorOf&) = delete;
        AsOperatorOf& operator=(const AsOperatorOf&) = delete;

    private:
        ServerTest& m_test;
        std::string m_before;
    };

    std::unique_ptr<httplib::Client> NewClient() const
    {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
        client->set_connection_timeout(5);
        client->set_read_timeout(lanjie::test::kPatienceSeconds);
        client->set_tcp_nodelay(true);
        return client;
    }

    // Status and body of a GET with the given query (already encoded).
    std::pair<int, std::string> GetQuery(const std::string& path, const std::string& query,
                                         const httplib::Headers& headers = {}) const
    {
        auto res = NewClient()->Get((path + (query.empty() ? "" : "?" + query)).c_str(), WithCredentials(headers));
        if (!res)
            return {-1, ""};
        return {res->status, res->body};
    }

    std::pair<int, std::string> PostForm(const std::string& path, const std::string& body) const
    {
        auto res = NewClient()->Post(path.c_str(), WithCredentials({}), body, "application/x-www-form-urlencoded");
        if (!res)
            return {-1, ""};
        return {res->status, res->body};
    }

    std::string Get(const std::string& path, const std::vector<std::pair<std::string, std::string>>& gbkValues) const
    {
        return GetQuery(path, GbkForm(gbkValues)).second;
    }

    std::string Settle(const std::vector<std::pair<std::string, std::string>>& utf8Values) const
    {
        return PostForm("/peijian/qiandanapi.php", Utf8Form(utf8Values)).second;
    }

    // As an operator of the campus and unit, as that unit's workstation would.
    std::string CreateOrder(const std::string& callTime, const std::string& phone, const std::string& content,
                            const std::string& campus = "东院", const std::string& unit = "维修中心")
    {
        const AsOperatorOf as(*this, campus, unit);
        return Get("/dtzx/scjc.php", {{"q", callTime},
                                      {"w", "东十病区"},
                                      {"e", phone},
                                      {"r", "12床"},
                                      {"t", content},
                                      {"yq", campus},
                                      {"ks", unit}});
    }

    std::string Sync(const std::string& date, const std::string& campus = "东院", const std::string& unit = "维修中心")
    {
        const AsOperatorOf as(*this, campus, unit);
        return Get("/dtzx/sjtb.php", {{"index", date + "日%"}, {"yq", campus}, {"yw", unit}});
    }

    TempFolder m_folder;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<WebServer> m_server;
    int m_port = 0;
    std::string m_authorization;
};

std::vector<std::string> SplitText(const std::string& text, const std::string& separator);

} // namespace lanjie::server::test
