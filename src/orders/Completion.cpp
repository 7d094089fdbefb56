#include "orders/Completion.h"

#include "core/AppContext.h"
#include "orders/DayFile.h"
#include "orders/ServiceOutbox.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/SoundPlayer.h"

#include <mutex>

namespace lanjie {

namespace {

void ShowRefusal(AppContext& ctx, QWidget* parent, CompletionOutcome outcome)
{
    if (outcome == CompletionOutcome::OrderChanged)
        ctx.messages.Show(parent, QStringLiteral("提示"), QString::fromUtf8(kOrderChangedUtf8), MessageIcon::Warning);
    else if (outcome == CompletionOutcome::AlreadyCompleted)
        ctx.messages.Show(parent, QStringLiteral("警告"), QStringLiteral("该任务已完成"), MessageIcon::Warning);
}

} // namespace

bool HasOrderNumber(const Text& orderNumber)
{
    return !orderNumber.Empty() && orderNumber != Text::Ascii("0");
}

bool IsCompleted(const Text& completionTime)
{
    return !completionTime.Empty() && completionTime != "未完成"_gbk;
}

bool StartCompletion(AppContext& ctx, std::function<void()> closeToolbar, QWidget* parent)
{
    const PickedOrder pick = CurrentPick(ctx);
    // The header row (its 单号 column reads "单号") is no order.
    if (pick.row < 1) {
        ctx.messages.Show(parent, QStringLiteral("警告"), QStringLiteral("该任务，未派工\r\n请先派工！！！"),
                          MessageIcon::Warning);
        return false;
    }
    const int row = FindOrderRow(ctx.orders, pick.identity, pick.row);
    if (row < 0) {
        ShowRefusal(ctx, parent, CompletionOutcome::OrderChanged);
        return false;
    }
    if (!HasOrderNumber(ctx.orders.CellText(row, 9))) {
        ctx.messages.Show(parent, QStringLiteral("警告"), QStringLiteral("该任务，未派工\r\n请先派工！！！"),
                          MessageIcon::Warning);
        return false;
    }
    if (IsCompleted(ctx.orders.CellText(row, 8))) {
        ShowRefusal(ctx, parent, CompletionOutcome::AlreadyCompleted);
        return false;
    }
    ctx.workers.Start([&ctx, row, order = pick.identity, closeToolbar = std::move(closeToolbar)] {
        // Told after the lock is released: the operator's answer must not hold up other routines.
        ShowRefusal(ctx, nullptr, RunCompletion(ctx, row, order));
        if (closeToolbar)
            closeToolbar();
    });
    return true;
}

CompletionOutcome RunCompletion(AppContext& ctx, int likelyRow, const OrderIdentity& order)
{
    std::lock_guard lock(ctx.orders.Lock());
    OrderStore& store = ctx.orders;
    // Looked at again under the lock: a synchronisation or another completion may have run since
    // the button was pressed.
    const int row = FindOrderRow(store, order, likelyRow);
    if (row < 0)
        return CompletionOutcome::OrderChanged;
    if (IsCompleted(store.CellText(row, 8)))
        return CompletionOutcome::AlreadyCompleted;
    SetOrderStateColour(store, row, OrderState::Completed);
    store.SetCellText(row, 8, ctx.clock.NowText());
    ApplyOrderRowTextStyle(store, ctx.mainWindow.lastRowIndex);
    dayfile::SaveToday(store, ctx.programFolder, ctx.clock);
    // Reported under local login too, through the outbox: a report the service does not take is
    // sent again, after the order's upload when that still waits.
    SubmitToService(ctx, web_service::CompletionReportRequest(ctx.clock.NowText(), store.CellText(row, 9),
                                                              ctx.login.unit, ReportedOrderOfRow(store, row)));
    ctx.sound.Play(ctx.programFolder / "提示音.MP3");
    return CompletionOutcome::Completed;
}

} // namespace lanjie
