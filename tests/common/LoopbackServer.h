#pragma once
// A raw-socket HTTP server on 127.0.0.1 for tests: it records every request byte for byte and
// answers with whatever the test's handler returns (or never answers, or closes at once).
// Header-only so the tests of other folders can use it too.

#include "common/Patience.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lanjie::test {

struct ServerReply
{
    std::string bytes{};                      // written as they are, then the connection is closed
    bool hang = false;                        // accept the request, never answer (until the server stops)
    std::size_t cutAfter = std::string::npos; // write only this many bytes, then close
};

inline ServerReply HttpReply(const std::string& body, const std::string& statusLine = "200 OK",
                             const std::string& extraHeaders = "")
{
    ServerReply r;
    r.bytes = "HTTP/1.1 " + statusLine + "\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

struct RecordedRequest
{
    std::string raw;  // request head and body exactly as received
    std::string head; // up to and including the blank line
    std::string body;

    std::string RequestLine() const { return head.substr(0, head.find("\r\n")); }
    // Header lines between the request line and the blank line.
    std::vector<std::string> HeaderLines() const
    {
        std::vector<std::string> lines;
        std::size_t pos = head.find("\r\n");
        while (pos != std::string::npos) {
            std::size_t next = head.find("\r\n", pos + 2);
            if (next == std::string::npos || next == pos + 2)
                break;
            lines.push_back(head.substr(pos + 2, next - pos - 2));
            pos = next;
        }
        return lines;
    }
    // The header lines without those the client library adds by itself.
    std::vector<std::string> OwnHeaderLines() const
    {
        auto lines = HeaderLines();
        std::erase_if(
            lines, [](const std::string& l) { return l.starts_with("Host: ") || l.starts_with("Content-Length: "); });
        return lines;
    }
    bool HasHeader(const std::string& line) const
    {
        auto lines = HeaderLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

class LoopbackServer
{
public:
    using Handler = std::function<ServerReply(const RecordedRequest&)>;

    explicit LoopbackServer(Handler handler = {}) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 64);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }

    ~LoopbackServer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_acceptor.join();
        for (auto& t : m_workers)
            t.join();
        ::close(m_listen);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return m_port; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string Authority() const { return "127.0.0.1:" + std::to_string(m_port); }

    void SetHandler(Handler handler)
    {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }

    std::vector<RecordedRequest> Requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    RecordedRequest Last() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests.empty() ? RecordedRequest{} : m_requests.back();
    }
    std::size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }

private:
    bool Stopping()
    {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    void AcceptLoop()
    {
        while (!Stopping()) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::lock_guard lock(m_mutex);
            m_workers.emplace_back([this, fd] { Serve(fd); });
        }
    }

    // Reads one request: the head, then as many body bytes as Content-Length says.
    static bool ReadRequest(int fd, RecordedRequest& req, const std::function<bool()>& stopping)
    {
        std::string data;
        std::size_t headEnd = std::string::npos;
        std::size_t want = 0;
        char buf[4096];
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline && !stopping()) {
            if (headEnd != std::string::npos && data.size() >= headEnd + want)
                break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            data.append(buf, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos) {
                auto e = data.find("\r\n\r\n");
                if (e != std::string::npos) {
                    headEnd = e + 4;
                    std::string lower = data.substr(0, headEnd);
                    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                    auto cl = lower.find("\r\ncontent-length:");
                    if (cl != std::string::npos)
                        want = std::stoul(lower.substr(cl + 17));
                }
            }
        }
        if (headEnd == std::string::npos)
            return false;
        req.raw = data;
        req.head = data.substr(0, headEnd);
        req.body = data.substr(headEnd);
        return true;
    }

    void Serve(int fd)
    {
        RecordedRequest req;
        if (ReadRequest(fd, req, [this] { return Stopping(); })) {
            Handler handler;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(req);
                handler = m_handler;
            }
            ServerReply reply = handler ? handler(req) : HttpReply("ok");
            if (reply.hang) {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping; });
            } else {
                std::string out = reply.bytes.substr(0, reply.cutAfter);
                std::size_t sent = 0;
                while (sent < out.size()) {
                    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += static_cast<std::size_t>(n);
                }
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<RecordedRequest> m_requests;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
};

} // namespace lanjie::test
