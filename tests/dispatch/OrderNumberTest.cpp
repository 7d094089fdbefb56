/*
 * Checks MakeOrderNumber against a table. The number starts with the first letter of the campus
 * name's reading, followed by the date as four-digit year, two-digit month and two-digit day, and
 * then the unpadded sequence. A campus that is empty or starts with a digit or a Latin letter gets
 * no prefix.
 */
#include "dispatch/OrderNumber.h"

#include <gtest/gtest.h>

using namespace lanjie;

TEST(OrderNumber, InitialOfCampusThenDateThenSequence)
{
    struct Case
    {
        const char* campus;
        LocalTime date;
        long long sequence;
        const char* expected;
    };
    const Case cases[] = {
        {"东院", {2024, 1, 5}, 3, "D202401053"},
        {"东院", {2024, 3, 9}, 12, "D2024030912"},
        {"北院区", {2024, 12, 31}, 105, "B20241231105"},
        {"长安院区", {2025, 10, 1}, 1, "Z202510011"}, // 长 reads zhǎng first
        {"", {2024, 1, 5}, 3, "202401053"},           // local login: no campus
        {"1号院", {2024, 1, 5}, 3, "202401053"},      // no reading, no prefix
        {"East", {2024, 1, 5}, 3, "202401053"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeOrderNumber(Text::FromUtf8(c.campus), c.date, c.sequence), Text::Ascii(c.expected)) << c.campus;
    }
}
