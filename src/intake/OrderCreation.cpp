#include "intake/OrderCreation.h"

#include "core/AppContext.h"
#include "orders/DayFile.h"
#include "orders/ServiceOutbox.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "platform/SoundPlayer.h"

namespace lanjie {

int RunOrderCreation(AppContext& ctx, const NewOrder& order, int pendingEntry)
{
    std::lock_guard lock(ctx.orders.Lock());
    OrderStore& store = ctx.orders;
    const Text callTime = ctx.clock.NowText();
    const int r = AppendOrderRow(store, {callTime, order.department, order.caller, order.location, order.content});
    ctx.mainWindow.lastRowIndex = r;
    if (pendingEntry != 0)
        emit ctx.events.PendingEntryDone(pendingEntry);
    // Saved before the upload: a crash during a slow upload must not lose the order.
    dayfile::SaveToday(store, ctx.programFolder, ctx.clock);
    if (!ctx.login.localLogin) {
        // The upload carries the call time of column 1: the service finds the order by it when
        // the dispatch is reported, so a second passing in between must not change it.
        SubmitToService(ctx, web_service::UploadOrderRequest({callTime, order.department, order.caller, order.location,
                                                              order.content, ctx.login.campus, ctx.login.unit}));
    }
    ctx.sound.Play(ctx.programFolder / "提示音.MP3");
    return r;
}

} // namespace lanjie
