#include "SimControlServer.h"

#include "SimControlSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

void SimControlServer::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                Serve(client);
                close(client);
            }
        }
    }
}

void SimControlServer::Serve(int client)
{
    // Only the user running the simulator may drive it, even if the socket's folder is shared.
    ucred peer{};
    socklen_t len = sizeof(peer);
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid())
        return;

    std::string line;
    char c = 0;
    for (;;) {
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
            return;
        const ssize_t n = recv(client, &c, 1, 0);
        if (n <= 0)
            break;
        if (c == '\n')
            break;
        if (line.size() >= kMaxCommandLength) {
            const std::string tooLong = "error: command too long\n";
            [[maybe_unused]] auto w = send(client, tooLong.data(), tooLong.size(), MSG_NOSIGNAL);
            return;
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::string reply = m_handler(line);
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace qnvsim
