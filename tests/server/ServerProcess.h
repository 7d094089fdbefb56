/*
 * Runs the built lanjie-server as a child process. Start spawns `serve` with the given arguments
 * plus a loopback --listen address and sends its standard output to a file. It then polls HTTP
 * until the program answers. Signal, Wait and the destructor stop the child and reap it. FreePort
 * supplies the port by letting the kernel pick one and then releasing it.
 */
#pragma once
// The built lanjie-server program as a child process: started with arguments, its standard
// output in a file, stopped by a signal.

#include "common/Patience.h"

#include <httplib.h>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lanjie::server::test {

// Binds to port 0 so the kernel picks an unused loopback port, reads that port back with
// getsockname, and closes the socket. Returns -1 if bind or getsockname fails.
inline int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(s);
    return port;
}

inline std::string ServerProgram()
{
    return std::string(LANJIE_BIN_DIR) + "/lanjie-server";
}

class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess()
    {
        // Sends SIGKILL and then waits, so a test that never stopped the program leaves no running
        // or unreaped child behind.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // `lanjie-server serve ARGS --listen 127.0.0.1:PORT`, standard output to outputFile.
    bool Start(std::vector<std::string> args, int port, const std::string& outputFile = "/dev/null")
    {
        args.insert(args.begin(), {ServerProgram(), "serve"});
        args.push_back("--listen");
        args.push_back("127.0.0.1:" + std::to_string(port));
        // argv points into the strings of args, which stay alive until posix_spawn has returned.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Uses O_APPEND with O_CREAT, so runs that share an output file add to it rather than
        // overwrite it.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            m_pid = -1;
            return false;
        }
        m_port = port;
        return WaitReady();
    }

    // True once the program answers HTTP.
    bool WaitReady() const
    {
        httplib::Client client("127.0.0.1", m_port);
        client.set_connection_timeout(1);
        // Any reply counts, whatever its status; the request only has to reach the server.
        return lanjie::test::WaitUntil([&] { return static_cast<bool>(client.Get("/nothing")); });
    }

    void Signal(int sig) const
    {
        if (m_pid > 0)
            kill(m_pid, sig);
    }

    // The exit code, or 128 + the signal that ended it.
    int Wait()
    {
        if (m_pid <= 0)
            return -1;
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // A program ended by SIGTERM (15) gives 143. m_pid is reset first, so Signal and the
        // destructor no longer act on the reaped pid.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace lanjie::server::test
