#pragma once
// How long a test waits for something that is bound to happen. A machine busy with a parallel
// build may take many times longer than a quiet one, so every wait for a condition uses this one
// deadline: a slow machine makes a test slower, never red. ctest stops a test after 120 s, so a
// test can wait out this deadline a few times and still report its own failure.
//
// Checks that something does NOT happen keep their own short pause: a slow machine can only make
// those pass more easily, never fail.
//
// No Qt here: the web service's tests use it too (QTest::qWaitFor takes kPatienceMs).

#include <chrono>
#include <thread>

namespace lanjie::test {

inline constexpr std::chrono::milliseconds kPatience{30000};
inline constexpr int kPatienceMs = static_cast<int>(kPatience.count());
inline constexpr int kPatienceSeconds = static_cast<int>(kPatience.count() / 1000);

// Asks `done` every few milliseconds until it holds or `patience` is over; whether it held.
template <typename Done> bool WaitUntil(Done&& done, std::chrono::milliseconds patience = kPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace lanjie::test
