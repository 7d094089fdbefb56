/*
 * Runs password checks on a small pool of lower-priority threads behind a bounded queue. Run puts
 * a job that lives on its caller's stack into the shared deque and sleeps until a worker marks it
 * done. m_pending counts jobs that are queued or running, and new ones are refused once it reaches
 * the limit.
 */
#include "PasswordChecks.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace lanjie::server {

PasswordChecks::PasswordChecks(std::size_t threads, std::size_t waiting) : m_waiting(std::max<std::size_t>(waiting, 1))
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency() / 2);
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Work(); });
}

PasswordChecks::~PasswordChecks()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_queued.notify_all();
    for (auto& t : m_threads)
        t.join();
}

std::optional<bool> PasswordChecks::Run(const std::function<bool()>& check)
{
    Job job;
    job.check = &check;
    std::unique_lock lock(m_lock);
    if (m_pending >= m_waiting || m_stopping)
        return std::nullopt;
    ++m_pending;
    m_jobs.push_back(&job);
    m_queued.notify_one();
    // The job stays valid for the worker because Run returns only after done is set.
    m_finished.wait(lock, [&job] { return job.done; });
    return job.outcome;
}

void PasswordChecks::Work()
{
    // Below the request workers: under a flood of logins the other requests still get the CPU.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    std::unique_lock lock(m_lock);
    while (true) {
        m_queued.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
        // A worker stops only once the queue is empty, so jobs queued before shutdown still run.
        if (m_jobs.empty())
            return;
        Job* job = m_jobs.front();
        m_jobs.pop_front();
        lock.unlock();
        bool outcome = false;
        try {
            outcome = (*job->check)();
        } catch (...) {
            outcome = false;
        }
        lock.lock();
        job->outcome = outcome;
        job->done = true;
        --m_pending;
        // notify_all is used because every waiting caller shares this condition and checks only
        // its own job.
        m_finished.notify_all();
    }
}

} // namespace lanjie::server
