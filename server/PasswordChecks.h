#pragma once
// Password hashes are checked on a few threads of their own, never on the request workers that
// answer everything else. A check is slow on purpose (tens of milliseconds of CPU), so a burst of
// logins, honest or not, would otherwise take every worker and every core while synchronisations
// wait. The checking threads run at a lower priority, and only so many checks may wait for them:
// a login beyond that is told to come back later instead of holding a request worker.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lanjie::server {

class PasswordChecks
{
public:
    // threads 0: one per two cores, at least one. waiting: the most checks queued or running.
    PasswordChecks(std::size_t threads, std::size_t waiting);
    ~PasswordChecks();
    PasswordChecks(const PasswordChecks&) = delete;
    PasswordChecks& operator=(const PasswordChecks&) = delete;

    // Runs the check on a checking thread and waits for its outcome; nothing when too many
    // checks wait already (the check is not run).
    std::optional<bool> Run(const std::function<bool()>& check);

private:
    struct Job
    {
        const std::function<bool()>* check = nullptr;
        bool done = false;
        bool outcome = false;
    };
    void Work();

    std::size_t m_waiting;
    std::mutex m_lock;
    std::condition_variable m_queued;
    std::condition_variable m_finished;
    std::deque<Job*> m_jobs;
    std::size_t m_pending = 0; // queued or running
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace lanjie::server
