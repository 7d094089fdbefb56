#pragma once
// Completion of the picked order ("完成" on the side toolbar): the row gets the grid's default
// background and its completion time, today's day file is saved, the completion is reported to
// the web service (local login too) and the prompt sound plays.
//
// The routine holds the order store lock like every other writer of the grid. Without it a
// completion could interleave with a dispatch or synchronisation and one of the two changes
// would be lost from the day file; held across the report, a synchronisation waiting for the lock
// downloads only after the service knows of the completion, so the row doesn't turn yellow again.
//
// The order is found again by what its row held when it was picked (a synchronisation may have
// moved it); an order that is gone is left alone and the operator is told to pick again. An order
// already complete is refused: completing it again would overwrite the time it was done.

#include "core/PickedOrder.h"
#include "web/Text.h"

#include <functional>

class QWidget;

namespace lanjie {

struct AppContext;

// An order number other than empty or "0".
bool HasOrderNumber(const Text& orderNumber);
// A completion time in column 8: anything but empty (an order taken here) or "未完成" (the service's
// word for an open order).
bool IsCompleted(const Text& completionTime);

// Window thread: refuses with a message and returns false for an order without number ("该任务，
// 未派工\r\n请先派工！！！"), one no longer in the grid ("该工单已变动，请重新选择") or one already
// complete ("该任务已完成"); otherwise starts the completion of the picked order on an order
// worker, which calls `closeToolbar` (any thread) when done, and returns true.
bool StartCompletion(AppContext& ctx, std::function<void()> closeToolbar, QWidget* parent = nullptr);

enum class CompletionOutcome { Completed, OrderChanged, AlreadyCompleted };

// The completion of one order (order worker), found again under the order store lock.
CompletionOutcome RunCompletion(AppContext& ctx, int likelyRow, const OrderIdentity& order);

} // namespace lanjie
