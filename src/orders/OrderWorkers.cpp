#include "orders/OrderWorkers.h"

#include <thread>

namespace lanjie {

OrderWorkers::~OrderWorkers()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_running == 0; });
}

void OrderWorkers::Start(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    std::thread([this, job = std::move(job)]() mutable {
        try {
            job();
        } catch (...) {
            // A failed action is a value the job reports itself; an escaped exception is dropped.
        }
        // Free what the job captured before it counts as finished: WaitAll's callers may tear
        // those things down next.
        job = nullptr;
        std::lock_guard lock(m_mutex);
        --m_running;
        m_done.notify_all();
    }).detach();
}

bool OrderWorkers::WaitAll(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_done.wait_for(lock, timeout, [this] { return m_running == 0; });
}

int OrderWorkers::Running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

} // namespace lanjie
