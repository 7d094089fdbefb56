#pragma once
// Clock port: the local time every time text is made from. Tests use a settable one.

#include "web/DateTimeText.h"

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

} // namespace lanjie
