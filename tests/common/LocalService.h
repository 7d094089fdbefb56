#pragma once
// A real lanjie-server in-process for the program's tests: SQLite in a temporary folder, HTTP on
// a free loopback port.

#include "Password.h"
#include "SqliteStorage.h"
#include "WebServer.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace lanjie::test {

class LocalService
{
public:
    LocalService()
    {
        std::string error;
        m_storage = server::SqliteStorage::Open(m_dir / "service.db", &error);
        if (!m_storage)
            throw std::runtime_error("cannot open the test database: " + error);
        m_server = std::make_unique<server::WebServer>(*m_storage);
        m_port = m_server->Bind("127.0.0.1", 0);
        if (m_port <= 0)
            throw std::runtime_error("cannot bind a loopback port");
        m_server->Start();
    }
    ~LocalService() { m_server->Stop(); }

    int Port() const { return m_port; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    server::Storage& Storage() { return *m_storage; }

    // Texts are UTF-8 here, as the service stores them.
    void AddUser(const std::string& account, const std::string& password, const std::string& name, int level,
                 const std::string& campus, const std::string& unit)
    {
        server::User user;
        user.account = account;
        user.name = name;
        user.passwordHash = server::HashPassword(password, 1000);
        user.level = level;
        user.campus = campus;
        user.unit = unit;
        m_storage->AddUser(user);
    }

private:
    TempDir m_dir;
    std::unique_ptr<server::SqliteStorage> m_storage;
    std::unique_ptr<server::WebServer> m_server;
    int m_port = 0;
};

} // namespace lanjie::test
