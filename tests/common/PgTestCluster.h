#pragma once
// The throw-away PostgreSQL cluster the tests share (scripts/pg-cluster.sh), and a fresh database
// in it for each test. The cluster is found in this order: LANJIE_PG (set by `pg-cluster.sh run`),
// the description ctest's pg_cluster_start writes (LANJIE_PG_TEST_INFO), or a cluster this
// process starts itself and stops when it ends.

#include "PgStorage.h"
#include "SqliteStorage.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

// Options for a cluster the process starts itself: the tests' need no durability.
#ifndef LANJIE_PG_CLUSTER_OPTIONS
#define LANJIE_PG_CLUSTER_OPTIONS "--fast"
#endif

namespace lanjie::server::test {

class PgTestCluster
{
public:
    // The cluster of this run; throws when none can be had.
    static PgTestCluster& Shared()
    {
        static PgTestCluster cluster;
        if (!cluster.m_error.empty())
            throw std::runtime_error(cluster.m_error);
        return cluster;
    }

    // "host=... port=... user=..." without a database name; Url() the same over TCP with password,
    // as "postgresql://user:password@127.0.0.1:port/".
    const std::string& Conninfo() const { return m_conninfo; }
    const std::string& UrlBase() const { return m_urlBase; }

    // Runs one statement on the maintenance database; false (with the reason in error) on failure.
    bool Execute(const std::string& sql, std::string* error = nullptr) const
    {
        PGconn* conn = PQconnectdb((m_conninfo + " dbname=lanjie").c_str());
        bool ok = PQstatus(conn) == CONNECTION_OK;
        if (ok) {
            PGresult* r = PQexec(conn, sql.c_str());
            ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
        }
        if (!ok && error)
            *error = PQerrorMessage(conn);
        PQfinish(conn);
        return ok;
    }

    ~PgTestCluster()
    {
        if (!m_ownInfo.empty()) {
            const std::string stop = "bash '" + Script() + "' stop '" + m_ownInfo + "' >/dev/null 2>&1";
            [[maybe_unused]] const int rc = std::system(stop.c_str());
        }
    }

private:
    static std::string Script() { return std::string(LANJIE_SOURCE_DIR) + "/scripts/pg-cluster.sh"; }

    static std::map<std::string, std::string> ReadInfo(const std::string& file)
    {
        std::map<std::string, std::string> values;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            values[line.substr(0, eq)] = value;
        }
        return values;
    }

    // The conninfo without its dbname (the cluster's description names the database lanjie).
    static std::string WithoutDbname(std::string conninfo)
    {
        const auto at = conninfo.find(" dbname=");
        if (at != std::string::npos)
            conninfo.erase(at, conninfo.find(' ', at + 1) - at);
        return conninfo;
    }
    static std::string UrlWithoutDb(std::string url) { return url.substr(0, url.rfind('/') + 1); }

    bool Use(const std::string& conninfo, const std::string& url)
    {
        m_conninfo = WithoutDbname(conninfo);
        m_urlBase = UrlWithoutDb(url);
        return !m_conninfo.empty() && Execute("SELECT 1");
    }

    PgTestCluster()
    {
        if (const char* pg = std::getenv("LANJIE_PG"); pg && *pg) {
            const char* url = std::getenv("LANJIE_PG_URL");
            if (!Use(pg, url ? url : ""))
                m_error = "LANJIE_PG names a PostgreSQL cluster that does not answer";
            return;
        }
#ifdef LANJIE_PG_TEST_INFO
        if (std::filesystem::exists(LANJIE_PG_TEST_INFO)) {
            auto info = ReadInfo(LANJIE_PG_TEST_INFO);
            if (Use(info["LANJIE_PG"], info["LANJIE_PG_URL"]))
                return;
        }
#endif
        std::random_device rd;
        m_ownInfo = (std::filesystem::temp_directory_path() /
                     ("lanjie-pg-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()) + ".env"))
                        .string();
        const std::string start = "bash '" + Script() + "' start " LANJIE_PG_CLUSTER_OPTIONS " '" + m_ownInfo + "' >&2";
        if (std::system(start.c_str()) != 0) {
            m_ownInfo.clear();
            m_error = "cannot start a throw-away PostgreSQL cluster (scripts/pg-cluster.sh; is PostgreSQL installed?)";
            return;
        }
        auto info = ReadInfo(m_ownInfo);
        if (!Use(info["LANJIE_PG"], info["LANJIE_PG_URL"]))
            m_error = "the throw-away PostgreSQL cluster does not answer";
    }

    std::string m_conninfo;
    std::string m_urlBase;
    std::string m_ownInfo;
    std::string m_error;
};

// A new, empty database in the shared cluster, dropped at the end of the test.
class PgTestDatabase
{
public:
    PgTestDatabase()
    {
        static std::atomic<int> counter{0};
        std::random_device rd;
        m_name = "lanjie_t" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
                 std::to_string(rd() % 100000);
        std::string error;
        if (!PgTestCluster::Shared().Execute("CREATE DATABASE \"" + m_name + "\"", &error))
            throw std::runtime_error("cannot create a test database: " + error);
    }
    ~PgTestDatabase() { PgTestCluster::Shared().Execute("DROP DATABASE IF EXISTS \"" + m_name + "\" WITH (FORCE)"); }
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    const std::string& Name() const { return m_name; }
    // As a connection string over the cluster's unix socket, and as a URI over TCP with password.
    std::string Conninfo() const { return PgTestCluster::Shared().Conninfo() + " dbname=" + m_name; }
    std::string Uri() const { return PgTestCluster::Shared().UrlBase() + m_name; }

private:
    std::string m_name;
};

enum class Backend { Sqlite, Postgres };

inline const char* BackendText(Backend backend)
{
    return backend == Backend::Sqlite ? "Sqlite" : "Postgres";
}
inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info)
{
    return BackendText(info.param);
}
// A failure says which database it was on, not a number.
inline void PrintTo(Backend backend, std::ostream* os)
{
    *os << BackendText(backend);
}

inline auto AllBackends()
{
    return ::testing::Values(Backend::Sqlite, Backend::Postgres);
}

// A database of the given kind: a SQLite file in folder, or a fresh PostgreSQL database.
class TestDatabase
{
public:
    TestDatabase(Backend backend, const std::filesystem::path& folder) : m_backend(backend)
    {
        if (backend == Backend::Postgres)
            m_pg = std::make_unique<PgTestDatabase>();
        else
            m_file = (folder / "service.db").string();
    }
    // What --db takes: the file, or the postgresql:// URI.
    std::string DbOption() const { return m_pg ? m_pg->Uri() : m_file; }
    std::string Conninfo() const { return m_pg ? m_pg->Conninfo() : std::string(); }
    std::unique_ptr<Storage> Open(std::size_t connections = 32, std::string* error = nullptr) const
    {
        if (m_pg)
            return PgStorage::Open(m_pg->Conninfo(), connections, error);
        return SqliteStorage::Open(m_file, error);
    }
    Backend Kind() const { return m_backend; }

private:
    Backend m_backend;
    std::string m_file;
    std::unique_ptr<PgTestDatabase> m_pg;
};

} // namespace lanjie::server::test
