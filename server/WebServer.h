#pragma once
// The HTTP side of the service: an event-driven server (GNU libmicrohttpd) on one address,
// every request handed whole to Service on a small pool of workers.
//
// No thread waits on an idle or slow connection: one event loop carries every socket, and a
// request is handed to a worker only once it has arrived in full, so a slow database answer
// delays that request alone. Every connection must deliver each whole request within a
// deadline; headers and bodies are bounded whatever the transfer encoding, and refused before
// they are read to the end.

#include "Service.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace lanjie::server {

struct ServerOptions
{
    std::size_t maxBodyBytes = 64 * 1024;   // forms are a few hundred bytes; anything larger is refused
    std::size_t threads = 16;               // requests answered at once (also the PostgreSQL connections)
    std::size_t maxHeaderBytes = 32 * 1024; // the request line and every header together
    std::size_t maxHeaders = 100;
    // From a connection's opening, or the end of its last reply, to the last byte of its next
    // request; an idle connection is closed after it too.
    std::chrono::milliseconds requestDeadline{10000};
    // Connections cost the event loop a descriptor and a little memory each, so the cap sits well
    // above what the per-address share lets a few dozen addresses hold (bounded by the process's
    // descriptor limit).
    std::size_t maxConnections = 4000;
    std::size_t maxConnectionsPerAddress = 32;
};

class WebServer
{
public:
    explicit WebServer(Storage& storage, ServerOptions options = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds the address (never sharing a port another server listens on); port 0 picks a free
    // one. Returns the port, or -1 with the reason in Error().
    int Bind(const std::string& host, int port);
    // Serves until Stop(); returns false when the server could not run.
    bool Run();
    // Serves in the background (tests, benchmarks); false when the server could not run.
    bool Start();
    void Stop();
    const std::string& Error() const;
    // The service behind the server (tests set its clocks).
    Service& Handler();

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// "127.0.0.1:8080" or "[::1]:8080" -> host (without brackets) and port; false when malformed.
bool SplitListenAddress(const std::string& address, std::string& host, int& port);

} // namespace lanjie::server
