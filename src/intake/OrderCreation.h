#pragma once
// The creation of one order ("确定并下单"), without its window: under the order store lock a red
// row is appended, the caller's pending entry removed, today's day file saved, the order uploaded
// (not under local login) and the prompt sound played, in that order. The intake window gathers
// what the operator typed and runs this on an order worker.

#include "web/Text.h"

namespace lanjie {

struct AppContext;

struct NewOrder
{
    Text department;
    Text caller;
    Text location;
    Text content;
};

// Runs on an order worker (it waits for the lock and for the upload). `pendingEntry` identifies
// the pending-call entry the order was taken for (0: none, "手动添加"). Returns the new row.
int RunOrderCreation(AppContext& ctx, const NewOrder& order, int pendingEntry);

} // namespace lanjie
