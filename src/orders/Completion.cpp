#include "orders/Completion.h"

#include "app/AppContext.h"
#include "orders/DayFile.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/SoundPlayer.h"

#include <mutex>

namespace lanjie {

bool HasOrderNumber(const Text& orderNumber)
{
    return !orderNumber.Empty() && orderNumber != Text::Ascii("0");
}

bool StartCompletion(AppContext& ctx, std::function<void()> closeToolbar, QWidget* parent)
{
    const int row = ctx.mainWindow.selectedOrderRow;
    // The header row (its 单号 column reads "单号") and rows gone since the pick are no orders.
    const bool isOrder = row >= 1 && row < ctx.orders.RowCount();
    if (!isOrder || !HasOrderNumber(ctx.orders.CellText(row, 9))) {
        ctx.messages.Show(parent, QStringLiteral("警告"), QStringLiteral("该任务，未派工\r\n请先派工！！！"),
                          MessageIcon::Warning);
        return false;
    }
    ctx.workers.Start([&ctx, row, closeToolbar = std::move(closeToolbar)] {
        RunCompletion(ctx, row);
        if (closeToolbar)
            closeToolbar();
    });
    return true;
}

void RunCompletion(AppContext& ctx, int row)
{
    std::lock_guard lock(ctx.orders.Lock());
    OrderStore& store = ctx.orders;
    SetOrderStateColour(store, row, OrderState::Completed);
    store.SetCellText(row, 8, ctx.clock.NowText());
    ApplyOrderRowTextStyle(store, ctx.mainWindow.lastRowIndex);
    dayfile::SaveToday(store, ctx.programFolder, ctx.clock);
    // Reported under local login too; a failed report is not repeated.
    WebService(ctx.config, &ctx.network).ReportCompletion(ctx.clock.NowText(), store.CellText(row, 9), ctx.login.unit);
    ctx.sound.Play(ctx.programFolder / "提示音.MP3");
}

} // namespace lanjie
