#pragma once
// Order workers: one thread per action (start-up load, creation, dispatch, completion,
// synchronisation, ...), never reused. The threads are counted so that closing the program can
// wait for them (bounded) and no day-file save is cut short.

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace lanjie {

// Runs fn() on the window thread if `window` still exists then; callable from any thread. A
// window closed (and deleted) in the meantime gets nothing.
template <typename W, typename Fn> void PostToWindow(QPointer<W> window, Fn fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [window = std::move(window), fn = std::move(fn)]() mutable {
            if (window)
                fn();
        },
        Qt::QueuedConnection);
}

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
    // Runs the job on a new counted worker, then done(result) (or done() for a job without a
    // result) on the window thread if `window` still exists. The worker never touches the
    // window; `done` may.
    template <typename Job, typename Done> void StartThen(Job job, QObject* window, Done done)
    {
        Start([job = std::move(job), window = QPointer<QObject>(window), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Job&>>) {
                job();
                PostToWindow(std::move(window), std::move(done));
            } else {
                PostToWindow(std::move(window),
                             [done = std::move(done), result = job()]() mutable { done(std::move(result)); });
            }
        });
    }
    // True when no worker is running any more before the time is up.
    bool WaitAll(std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    int m_running = 0;
};

} // namespace lanjie
