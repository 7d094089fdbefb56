/*
 * Writes a LocalTime as the shared date-time text, its numbers joined by GBK unit characters, and
 * cuts such a text back to its date part by finding its 日.
 */
#include "web/DateTimeText.h"

namespace lanjie {

Text DateTimeText(const LocalTime& t)
{
    Text out = Text::Number(t.year) + "年"_gbk + Text::Number(t.month) + "月"_gbk + Text::Number(t.day) + "日"_gbk;
    // Milliseconds never appear, and only a time of exactly 0:00:00 drops the time part.
    if (t.hour == 0 && t.minute == 0 && t.second == 0)
        return out;
    return out + Text::Number(t.hour) + "时"_gbk + Text::Number(t.minute) + "分"_gbk + Text::Number(t.second) +
           "秒"_gbk;
}

Text DatePart(const Text& dateTimeText)
{
    auto pos = dateTimeText.Find("日"_gbk);
    if (pos == -1)
        return dateTimeText;
    return dateTimeText.Left(static_cast<std::size_t>(pos - 1));
}

} // namespace lanjie
