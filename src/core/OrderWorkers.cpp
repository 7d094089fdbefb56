#include "core/OrderWorkers.h"

#include "core/Log.h"

#include <exception>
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
        } catch (const std::exception& e) {
            // A failed action is a value the job reports itself; an escaped exception is a fault
            // the administrator has to see, but it must not end the process.
            qCWarning(lcOrders) << "an order worker ended with an exception:" << e.what();
        } catch (...) {
            qCWarning(lcOrders) << "an order worker ended with an unknown exception";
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
