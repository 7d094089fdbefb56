#pragma once
// Clock port: the local time every time text is made from. Tests set the time.

#include "web/DateTimeText.h"

#include <mutex>

namespace lanjie {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual LocalTime Now() const = 0;
    Text NowText() const { return DateTimeText(Now()); }
};

class SystemClock final : public Clock
{
public:
    LocalTime Now() const override;
};

// Settable clock for tests; safe to read from workers while a test changes it.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(LocalTime t = {2024, 3, 9, 8, 5, 7, 0}) : m_now(t) {}
    LocalTime Now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void Set(const LocalTime& t)
    {
        std::lock_guard lock(m_mutex);
        m_now = t;
    }

private:
    mutable std::mutex m_mutex;
    LocalTime m_now;
};

} // namespace lanjie
