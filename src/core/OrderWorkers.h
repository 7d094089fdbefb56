#pragma once
// Order workers: one thread per action (start-up load, creation, dispatch, completion,
// synchronisation, ...), never reused. The threads are counted so that closing the program can
// wait for them (bounded) and no day-file save is cut short.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace lanjie {

class OrderWorkers
{
public:
    OrderWorkers() = default;
    OrderWorkers(const OrderWorkers&) = delete;
    OrderWorkers& operator=(const OrderWorkers&) = delete;
    // Waits for every running worker: their jobs may still use what outlives them only until here.
    ~OrderWorkers();

    // Runs the job on a new thread. Exceptions are caught there: none may end the process.
    void Start(std::function<void()> job);
    // True when no worker is running any more before the time is up.
    bool WaitAll(std::chrono::milliseconds timeout);
    int Running() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    int m_running = 0;
};

} // namespace lanjie
