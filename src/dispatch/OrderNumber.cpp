#include "dispatch/OrderNumber.h"

#include "web/Pinyin.h"

#include <cstdio>

namespace lanjie {

Text MakeOrderNumber(const Text& campus, const LocalTime& date, int row)
{
    std::string number;
    if (const char initial = FirstPinyinInitial(campus); initial != 0)
        number.push_back(initial);
    char digits[32];
    std::snprintf(digits, sizeof(digits), "%04d%02d%02d%d", date.year, date.month, date.day, row);
    number += digits;
    return Text(number);
}

} // namespace lanjie
