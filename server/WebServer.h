#pragma once
// The HTTP side of the service: cpp-httplib on one address, every path handed to Service.

#include "Service.h"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace lanjie::server {

struct ServerOptions
{
    std::size_t maxBodyBytes = 64 * 1024; // forms are a few hundred bytes; anything larger is refused
    std::size_t threads = 32;             // connections served at once (workstations keep theirs open)
};

class WebServer
{
public:
    explicit WebServer(Storage& storage, ServerOptions options = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds the address; port 0 picks a free one. Returns the port, or -1.
    int Bind(const std::string& host, int port);
    // Serves until Stop(); returns false when the server could not run.
    bool Run();
    // Serves on a thread of its own (tests, benchmarks).
    void Start();
    void Stop();
    Service& Handler() { return m_service; }

private:
    Service m_service;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_thread;
};

// "127.0.0.1:8080" -> host and port; false when malformed.
bool SplitListenAddress(const std::string& address, std::string& host, int& port);

} // namespace lanjie::server
