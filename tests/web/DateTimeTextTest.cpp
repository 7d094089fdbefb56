/*
 * Checks that DateTimeText writes a LocalTime as Chinese year-month-day-hour-minute-second text,
 * and that DatePart keeps what comes before the day character 日; text without it comes back
 * unchanged.
 */
#include "web/DateTimeText.h"

#include <gtest/gtest.h>

using namespace lanjie;

TEST(DateTimeText, FormatAndDatePart)
{
    struct Case
    {
        LocalTime t;
        const char* text;
        const char* date;
    };
    // The last two cases differ by one second: exactly midnight drops the time part, while 0:0:1
    // keeps it.
    const Case cases[] = {
        {{2024, 3, 9, 8, 5, 7}, "2024年3月9日8时5分7秒", "2024年3月9"},
        {{2024, 12, 31, 23, 59, 59}, "2024年12月31日23时59分59秒", "2024年12月31"},
        {{2024, 1, 5, 0, 0, 0}, "2024年1月5日", "2024年1月5"},
        {{2024, 1, 5, 0, 0, 1}, "2024年1月5日0时0分1秒", "2024年1月5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTimeText(c.t).ToUtf8(), c.text);
        EXPECT_EQ(DatePart(DateTimeText(c.t)).ToUtf8(), c.date);
    }
    EXPECT_EQ(DatePart(Text::Ascii("no day")), Text::Ascii("no day"));
}
