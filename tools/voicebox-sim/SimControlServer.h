#pragma once
// The listening side of the control socket: a thread that serves its connections side by side,
// each with a short deadline, reads one command line from each and writes back what the handler
// answers. The handler runs for one line at a time.

#include <functional>
#include <string>
#include <thread>

namespace qnvsim {

class SimControlServer
{
public:
    using Handler = std::function<std::string(const std::string& line)>;

    SimControlServer(std::string path, Handler handler);
    ~SimControlServer(); // stops listening and removes the socket file
    SimControlServer(const SimControlServer&) = delete;
    SimControlServer& operator=(const SimControlServer&) = delete;

    // false when the socket cannot be made (another simulator already listens there, a
    // folder that is not private, ...); error says why.
    bool Start(std::string& error);
    const std::string& Path() const { return m_path; }

private:
    struct Client;
    void Run();
    // Reads or writes what the client is ready for; false when done with it.
    bool Step(Client& client, short revents);

    std::string m_path;
    Handler m_handler;
    int m_listen = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace qnvsim
