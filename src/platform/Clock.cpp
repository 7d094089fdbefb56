/*
 * Reads the machine's local date and time and passes every field, down to milliseconds, into
 * LocalTime.
 */
#include "platform/Clock.h"

#include <QDateTime>

namespace lanjie {

LocalTime SystemClock::Now() const
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

} // namespace lanjie
