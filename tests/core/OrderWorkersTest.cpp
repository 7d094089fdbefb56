// Work on a worker, the result on the window thread, and nothing for a window that has gone.
#include "core/OrderWorkers.h"

#include "common/Patience.h"

#include <QTest>
#include <QThread>
#include <QObject>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace lanjie;
using lanjie::test::kPatience;
using lanjie::test::kPatienceMs;

TEST(OrderWorkers, ResultReachesTheWindowOnItsThread)
{
    OrderWorkers workers;
    QObject window; // stands for a window: only its life matters here
    std::atomic<bool> jobOnWorker{false};
    QThread* doneThread = nullptr;
    int delivered = 0;
    // StartThen runs the first callable on a thread other than the application's main thread, then
    // passes its return value to the last callable on the thread of the object given.
    workers.StartThen(
        [&jobOnWorker] {
            jobOnWorker = QThread::currentThread() != QCoreApplication::instance()->thread();
            return 42;
        },
        &window,
        [&](int result) {
            doneThread = QThread::currentThread();
            delivered = result;
        });
    // qWaitFor keeps the event loop running, which lets the result be delivered. The check for a
    // non-zero value works only because the job returns 42.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered != 0; }, kPatienceMs));
    EXPECT_TRUE(jobOnWorker);
    EXPECT_EQ(doneThread, window.thread());
    EXPECT_EQ(delivered, 42);

    // A job without a result.
    bool ran = false;
    // A job that returns nothing is paired with a callback that takes no argument.
    workers.StartThen([] {}, &window, [&ran] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, kPatienceMs));
}

TEST(OrderWorkers, AWindowClosedMeanwhileGetsNothingAndTheWorkStillCounts)
{
    OrderWorkers workers;
    auto window = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    bool called = false;
    workers.StartThen(
        [&release] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::string("rows");
        },
        window.get(), [&called](std::string) { called = true; });
    // The window is destroyed while the job is still blocked, so the result has no one to reach.
    window.reset();
    // WaitAll gives up after the timeout and returns false while the job is still running.
    EXPECT_FALSE(workers.WaitAll(std::chrono::milliseconds(20))) << "the worker is counted while it runs";
    release = true;
    ASSERT_TRUE(workers.WaitAll(kPatience));
    // Events are processed and waited on so that any delivery already queued would have run before
    // called is checked.
    QCoreApplication::processEvents();
    QTest::qWait(20);
    EXPECT_FALSE(called);
}
