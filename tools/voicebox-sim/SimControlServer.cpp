#include "SimControlServer.h"

#include "SimControlSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace qnvsim {

SimControlServer::SimControlServer(std::string path, Handler handler)
    : m_path(std::move(path)), m_handler(std::move(handler))
{
}

SimControlServer::~SimControlServer()
{
    if (m_thread.joinable()) {
        const char stop = 'x';
        [[maybe_unused]] auto n = write(m_wakePipe[1], &stop, 1);
        m_thread.join();
    }
    if (m_listen >= 0) {
        close(m_listen);
        unlink(m_path.c_str());
    }
    for (int fd : m_wakePipe)
        if (fd >= 0)
            close(fd);
}

bool SimControlServer::Start(std::string& error)
{
    if (!PrepareSocketFolder(m_path, error))
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (m_path.size() >= sizeof(addr.sun_path)) {
        error = "socket path too long: " + m_path;
        return false;
    }
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);

    // A socket file left by a simulator that died is taken over; a live one is not.
    std::string reply;
    std::string ignored;
    if (SendCommand(m_path, "ping", reply, ignored)) {
        error = "another voice box simulator already listens at " + m_path;
        return false;
    }
    struct stat st
    {
    };
    if (lstat(m_path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = m_path + " exists and is not a socket";
            return false;
        }
        unlink(m_path.c_str());
    }

    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const mode_t old = umask(0177); // the socket file is the user's alone
    const int bound = bind(m_listen, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    umask(old);
    if (bound != 0 || listen(m_listen, 4) != 0) {
        error = "cannot listen at " + m_path + ": " + std::strerror(errno);
        close(m_listen);
        m_listen = -1;
        return false;
    }
    if (pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

namespace {

// A client has this long, from its connection on, to send its line and take the reply; one that
// is slower is dropped, and never holds up the others.
constexpr int kClientDeadlineMs = 2000;
// Connections served at the same time; more wait in the listen queue.
constexpr std::size_t kMaxClients = 16;

using Clock = std::chrono::steady_clock;

} // namespace

struct SimControlServer::Client
{
    int fd = -1;
    Clock::time_point deadline;
    std::string line;
    std::string reply;
    std::size_t sent = 0;
    bool answered = false; // the line is complete and the reply under way
};

void SimControlServer::Run()
{
    std::vector<Client> clients;
    auto drop = [&clients](std::size_t i) {
        close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_wakePipe[0], POLLIN, 0});
        fds.push_back({clients.size() < kMaxClients ? m_listen : -1, POLLIN, 0});
        int timeout = -1;
        const auto now = Clock::now();
        for (const Client& c : clients) {
            fds.push_back({c.fd, static_cast<short>(c.answered ? POLLOUT : POLLIN), 0});
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
            const int wait = static_cast<int>(std::max<long long>(0, left)) + 1;
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        // Clients first (the indexes in fds match the list as it was polled), newest last.
        for (std::size_t i = clients.size(); i-- > 0;) {
            Client& c = clients[i];
            const short revents = fds[i + 2].revents;
            if (revents && !Step(c, revents)) {
                drop(i);
                continue;
            }
            if (Clock::now() >= c.deadline)
                drop(i);
        }
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            // Only the user running the simulator may drive it, even if the socket's folder is shared.
            ucred peer{};
            socklen_t len = sizeof(peer);
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
                close(fd);
                continue;
            }
            clients.push_back({fd, Clock::now() + std::chrono::milliseconds(kClientDeadlineMs), {}, {}, 0, false});
        }
    }
    for (const Client& c : clients)
        close(c.fd);
}

bool SimControlServer::Step(Client& c, short revents)
{
    if (!c.answered) {
        if (!(revents & POLLIN))
            return false; // hung up or failed before its line was complete
        char buffer[512];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0)
            return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        const std::string_view got(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        const auto nl = got.find('\n');
        c.line.append(got.substr(0, nl));
        if (c.line.size() > kMaxCommandLength) {
            c.reply = "error: command too long\n";
        } else if (nl != std::string_view::npos || n == 0) {
            // A line ended by the client closing its side counts as complete, as it always did.
            if (!c.line.empty() && c.line.back() == '\r')
                c.line.pop_back();
            c.reply = m_handler(c.line); // one line at a time: the device is never driven twice at once
        } else {
            return true;
        }
        c.answered = true;
        // Anything after the first line is not read: one command per connection.
    }
    while (c.sent < c.reply.size()) {
        const ssize_t n = send(c.fd, c.reply.data() + c.sent, c.reply.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        c.sent += static_cast<std::size_t>(n);
    }
    return false; // all sent: done with this client
}

} // namespace qnvsim
