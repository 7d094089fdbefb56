#pragma once
// A real lanjie-server in-process for the program's tests: SQLite in a temporary folder, HTTP on
// a free loopback port. It can be stopped and started again over the same database, which is
// what an outage of the department's service looks like to the program.

#include "Commands.h"
#include "Password.h"
#include "SqliteStorage.h"
#include "WebServer.h"
#include "common/TempDir.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace lanjie::test {

class LocalService
{
public:
    // `prepare` is done to the database file before the service first opens it (seed data put
    // there by the service's own commands, say).
    explicit LocalService(const std::function<void(const std::filesystem::path& database)>& prepare = {})
    {
        if (prepare)
            prepare(Database());
        Start();
    }
    ~LocalService() { Stop(); }
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // For the constructor: the service's demo data (`lanjie-server seed-demo`), every demo
    // account with the password "demo".
    static void SeedDemo(const std::filesystem::path& database)
    {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        if (server::RunCommand({"seed-demo", "--password", "demo", "--db", database.string()}, in, out, err) != 0)
            throw std::runtime_error("seed-demo failed: " + err.str());
    }

    // Opens the database and serves on a free port (another one after each Stop).
    void Start()
    {
        std::string error;
        m_storage = server::SqliteStorage::Open(Database(), &error);
        if (!m_storage)
            throw std::runtime_error("cannot open the test database: " + error);
        m_server = std::make_unique<server::WebServer>(*m_storage);
        const int port = m_server->Bind("127.0.0.1", 0);
        if (port <= 0)
            throw std::runtime_error("cannot bind a loopback port");
        m_server->Start();
        m_port = port;
    }
    // Stops serving and closes the database: nobody listens on the port any more.
    void Stop()
    {
        m_port = 0;
        if (m_server)
            m_server->Stop();
        m_server.reset();
        m_storage.reset();
    }

    // 0 while stopped. Any thread.
    int Port() const { return m_port; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::filesystem::path Database() const { return m_dir / "service.db"; }
    server::Storage& Storage() { return *m_storage; }
    server::WebServer& Web() { return *m_server; }

    // Texts are UTF-8 here, as the service stores them.
    void AddUser(const std::string& account, const std::string& password, const std::string& name, int level,
                 const std::string& campus, const std::string& unit, const std::string& technician = "")
    {
        server::User user;
        user.account = account;
        user.name = name;
        user.passwordHash = server::HashPassword(password, 1000);
        user.level = level;
        user.campus = campus;
        user.unit = unit;
        user.technician = technician;
        m_storage->AddUser(user);
    }
    // An order as a workstation of the campus and unit takes it.
    server::WriteResult AddOrder(const std::string& callTime, const std::string& department, const std::string& phone,
                                 const std::string& location, const std::string& content,
                                 const std::string& campus = "东院", const std::string& unit = "维修中心")
    {
        server::Order order;
        order.callTime = callTime;
        order.department = department;
        order.phone = phone;
        order.location = location;
        order.content = content;
        order.campus = campus;
        order.unit = unit;
        return m_storage->AddOrder(order);
    }

private:
    TempDir m_dir;
    std::unique_ptr<server::SqliteStorage> m_storage;
    std::unique_ptr<server::WebServer> m_server;
    std::atomic<int> m_port{0};
};

} // namespace lanjie::test
