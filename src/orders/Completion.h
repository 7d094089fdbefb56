#pragma once
// Completion of the picked order ("完成" on the side toolbar): the row gets the grid's default
// background and its completion time, today's day file is saved, the completion is reported to
// the web service (local login too) and the prompt sound plays.
//
// The routine holds the order store lock like every other writer of the grid. Without it a
// completion could interleave with a dispatch or synchronisation and one of the two changes
// would be lost from the day file; held across the report, a synchronisation waiting for the lock
// downloads only after the service knows of the completion, so the row doesn't turn yellow again.

#include "web/Text.h"

#include <functional>

class QWidget;

namespace lanjie {

struct AppContext;

// An order number other than empty or "0".
bool HasOrderNumber(const Text& orderNumber);

// Window thread: for an order without number shows the warning "该任务，未派工\r\n请先派工！！！"
// and returns false; otherwise starts the completion of the selected order row on an order
// worker, which calls `closeToolbar` (any thread) when done, and returns true.
bool StartCompletion(AppContext& ctx, std::function<void()> closeToolbar, QWidget* parent = nullptr);

// The completion of one row (order worker).
void RunCompletion(AppContext& ctx, int row);

} // namespace lanjie
