#pragma once
// The order number given to an order when it is dispatched: the pinyin initial of the campus's
// first character, the date as yyyymmdd and a decimal sequence, e.g. 东院, 9 March 2024, the
// twelfth number of the day -> D2024030912. An empty campus, or one whose first character has no
// pinyin reading, gives no prefix, so the number starts with the year.
//
// The sequence is handed out by the department web service, one campus and day at a time, so no
// two orders of a campus get one number, whichever workstation dispatches them and however a
// synchronisation sorts the grid:
// - an order dispatched before keeps its number (a second dispatch is the same job);
// - with the service, it hands the number out; while the service cannot be reached, one of the
//   workstation's spare numbers (orders/SpareOrderNumbers.h) is used. With none left, the
//   dispatch waits for the service: a number made up then could be another desk's;
// - under 本地登录 the desk works alone: one above the highest number of the day in its grid;
// - a service that does not hand numbers out (an older one) leaves the row number, as before.

#include "web/DateTimeText.h"
#include "web/Text.h"

namespace lanjie {

struct AppContext;
class OrderStore;

// The number of the campus and date with this sequence.
Text MakeOrderNumber(const Text& campus, const LocalTime& date, long long sequence);

enum class OrderNumberSource {
    Kept,    // the order had one from an earlier dispatch
    Service, // handed out now
    Spare,   // one of the spares, the service being away
    Local,   // 本地登录
    Row,     // the row number, the service handing out none
    None     // the service is away and no spare is left: no dispatch now
};

struct OrderNumberChoice
{
    Text number;
    OrderNumberSource source = OrderNumberSource::None;
};

// The number for dispatching the order in `row`. The caller holds the order store lock, so two
// dispatches of this workstation never take the same spare or local number. Blocks for the
// network.
OrderNumberChoice ChooseOrderNumber(AppContext& ctx, const OrderStore& store, int row);

} // namespace lanjie
