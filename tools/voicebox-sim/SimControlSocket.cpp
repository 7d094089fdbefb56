/*
 * Gives both ends of the control socket a shared socket path, checks the socket's folder before
 * the server binds there, and lets a client send one command line and collect the whole reply.
 * DefaultSocketPath picks the path when none is given. SendCommand writes one line, then reads
 * until the server closes the connection, so the reply needs no length or terminator of its own.
 */
#include "SimControlSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qnvsim {

// Order of choice: $LANJIE_PHONE_SOCKET, then $XDG_RUNTIME_DIR, then a per-user folder under /tmp.
// For example, uid 1000 with neither variable set gives /tmp/lanjie-phone-1000/lanjie-phone.sock.
std::string DefaultSocketPath()
{
    if (const char* explicitPath = std::getenv("LANJIE_PHONE_SOCKET"); explicitPath && *explicitPath)
        return explicitPath;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/lanjie-phone.sock";
    return "/tmp/lanjie-phone-" + std::to_string(getuid()) + "/lanjie-phone.sock";
}

bool PrepareSocketFolder(const std::string& socketPath, std::string& error)
{
    const auto slash = socketPath.rfind('/');
    // A bare name, or a path directly under "/" (slash at index 0), has no folder to check.
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string folder = socketPath.substr(0, slash);
    struct stat st
    {
    };
    if (stat(folder.c_str(), &st) != 0) {
        // Only the last folder level is created, with mode 0700, so its parent must already exist.
        // A folder made here is accepted without the checks below.
        if (mkdir(folder.c_str(), 0700) != 0) {
            error = "cannot create " + folder + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    // A shared folder such as /tmp itself is fine only with the sticky bit (nobody can replace
    // our socket); a folder of someone else, or one others can write to freely, is not.
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A folder owned by root is allowed, so /tmp passes when its sticky bit is set.
    if (st.st_uid != getuid() && st.st_uid != 0) {
        error = folder + " belongs to another user";
        return false;
    }
    if (othersWrite && !(st.st_mode & S_ISVTX)) {
        error = folder + " is writable by other users";
        return false;
    }
    return true;
}

bool SendCommand(const std::string& socketPath, const std::string& line, std::string& reply, std::string& error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path plus its NUL.
    if (socketPath.size() >= sizeof(addr.sun_path)) {
        error = "socket path too long: " + socketPath;
        return false;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        error = "no voice box simulator at " + socketPath + " (" + std::strerror(errno) +
                "); is the program running with the simulator library?";
        close(fd);
        return false;
    }
    // The newline marks the end of the line for the server, which reads only one command per
    // connection.
    std::string out = line + "\n";
    std::size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            error = std::string("send: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    reply.clear();
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Each read waits up to 15 seconds. A close (recv returning 0) or a failed read ends the
        // loop and returns true with whatever reply has arrived.
        const int ready = poll(&p, 1, 15000);
        if (ready == 0) {
            error = "the simulator did not answer";
            close(fd);
            return false;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

} // namespace qnvsim
