#pragma once
// The one time format of every order time, every time sent to the web service and every
// day-file and recording name: 2024年3月9日8时5分7秒 (no leading zeros, hour 0..23). At exactly
// midnight the text is the date part alone, ending with 日.

#include "web/Text.h"

namespace lanjie {

struct LocalTime
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

Text DateTimeText(const LocalTime& t);
// Everything before the first 日 (the whole text when there is none).
Text DatePart(const Text& dateTimeText);

} // namespace lanjie
