#pragma once
// The dispatch of one order ("确认并派工"), without its window: slip, optional print, yellow row,
// day file, dispatch report, display line, the notices queued and prompt sound, all under the
// order store lock. The chat and webhook notices go out afterwards, on senders of their own.
// The window gathers what the operator chose and runs this on an order worker.

#include "core/PickedOrder.h"
#include "web/Text.h"

#include <functional>

namespace lanjie {

struct AppContext;

// What the technician box shows when no technician is configured; such a dispatch does nothing.
inline constexpr const char* kNoTechnicianUtf8 = "请选择派工师傅！";
// What the operator is told when no order number can be had (see OrderNumber.h).
inline constexpr const char* kNoOrderNumberUtf8 = "网络数据库无法连接，取不到工单号，请稍后再派工！";

struct DispatchRequest
{
    int row = 0;         // the order's grid row when the window opened
    OrderIdentity order; // what that row held when the order was picked
    Text technician;     // the technician box's text
    Text department;     // the window's fields, as the operator left them
    Text location;
    Text content;
    bool print = false;
};

struct DispatchOutcome
{
    bool dispatched = false;   // false: nothing happened (no technician, or the order is gone)
    bool orderChanged = false; // the order is no longer in the grid (a synchronisation moved it out)
    bool noNumber = false;     // the service is away and no spare order number is left
    Text orderNumber;          // the number the order was dispatched with
    Text slip;                 // the slip text (CR LF lines)
};

// Runs on an order worker: holds the order store lock from the technician check until after the
// sound, on every path. The order number is chosen under that lock (OrderNumber.h). The order is found again by its
// identity (it may have moved rows since the pick); when no row holds it any more nothing is done. An empty technician
// (the operator cleared the box) counts as none. `showSlip` receives the slip for the window's slip box (any thread).
DispatchOutcome RunDispatch(AppContext& ctx, const DispatchRequest& request,
                            const std::function<void(const Text& slip)>& showSlip = {});

} // namespace lanjie
