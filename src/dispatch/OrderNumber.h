#pragma once
// The order number given to an order when it is dispatched: the pinyin initial of the campus's
// first character, the date as yyyymmdd and the order's row index, e.g. 东院, 9 March 2024,
// row 12 -> D2024030912. An empty campus, or one whose first character has no pinyin reading,
// gives no prefix, so the number starts with the year.

#include "web/DateTimeText.h"
#include "web/Text.h"

namespace lanjie {

Text MakeOrderNumber(const Text& campus, const LocalTime& date, int row);

} // namespace lanjie
