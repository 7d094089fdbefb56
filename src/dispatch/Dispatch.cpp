#include "dispatch/Dispatch.h"

#include "core/AppContext.h"
#include "dispatch/DispatchSlip.h"
#include "dispatch/OrderNumber.h"
#include "orders/DayFile.h"
#include "orders/ServiceOutbox.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "platform/GbkQt.h"
#include "platform/Printer.h"
#include "platform/SoundPlayer.h"

#include <mutex>

namespace lanjie {

DispatchOutcome RunDispatch(AppContext& ctx, const DispatchRequest& request,
                            const std::function<void(const Text& slip)>& showSlip)
{
    DispatchOutcome outcome;
    std::lock_guard lock(ctx.orders.Lock());
    if (request.technician.Empty() || request.technician == Text::FromUtf8(kNoTechnicianUtf8))
        return outcome;
    OrderStore& store = ctx.orders;
    const int row = FindOrderRow(store, request.order, request.row);
    if (row < 0) {
        outcome.orderChanged = true;
        return outcome;
    }
    const OrderNumberChoice number = ChooseOrderNumber(ctx, store, row);
    if (number.source == OrderNumberSource::None) {
        outcome.noNumber = true;
        return outcome;
    }
    outcome.orderNumber = number.number;

    // Each time text is taken when its step comes, as the slip, the grid and the report each
    // record their own moment.
    const DispatchDetails details{number.number,      request.technician, ctx.clock.NowText(),
                                  request.department, request.location,   request.content};
    outcome.slip = DispatchSlipText(details);
    if (showSlip)
        showSlip(outcome.slip);

    if (request.print) {
        // Printing problems are the printer's; the dispatch goes on either way.
        ctx.printer.Print(
            SlipPrintJob(outcome.slip, SlipFont(), QStringLiteral("派工单 ") + Gbk::toQString(number.number)));
    }

    SetOrderStateColour(store, row, OrderState::Dispatched);
    store.SetCellText(row, 6, request.technician);
    store.SetCellText(row, 7, ctx.clock.NowText());
    store.SetCellText(row, 9, number.number);
    ApplyOrderRowTextStyle(store, ctx.mainWindow.lastRowIndex);
    dayfile::SaveToday(store, ctx.programFolder, ctx.clock);

    if (!ctx.login.localLogin) {
        // The service finds the order by its call time and, among orders of the same second, by
        // the order's own fields as the grid holds them; the reply is not read.
        // Through the outbox: behind the order's upload when that still waits.
        SubmitToService(ctx, web_service::DispatchReportRequest(request.technician, ctx.clock.NowText(),
                                                                store.CellText(row, 1), number.number, ctx.login.unit,
                                                                ReportedOrderOfRow(store, row)));
    }
    if (ctx.hooks.sendToDisplay)
        ctx.hooks.sendToDisplay(DisplayMessage(request.technician, request.department, request.content));
    // The chat that started the service and the group bots: only queued here, in dispatch order;
    // they go out after the lock is released, and a dead peer holds up nothing.
    if (ctx.hooks.sendDispatchNotice)
        ctx.hooks.sendDispatchNotice(DispatchMessage({number.number, request.technician, ctx.clock.NowText(),
                                                      request.department, request.location, request.content}));
    ctx.sound.Play(ctx.programFolder / "提示音.MP3");
    outcome.dispatched = true;
    return outcome;
}

} // namespace lanjie
