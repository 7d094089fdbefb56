#include "orders/StartUpLoad.h"

#include "core/AppContext.h"
#include "orders/DayFile.h"
#include "platform/SoundPlayer.h"

#include <filesystem>
#include <mutex>

namespace lanjie {

QString RunStartUpLoad(AppContext& ctx)
{
    std::filesystem::path today;
    dayfile::LoadResult result;
    {
        std::lock_guard lock(ctx.orders.Lock());
        today = dayfile::TodayPath(ctx.programFolder, ctx.clock);
        std::error_code ec;
        if (std::filesystem::exists(today, ec)) {
            result = dayfile::Load(ctx.orders, today);
            ctx.orders.SetCurrentCell(ctx.orders.RowCount() - 1, 0);
        } else {
            dayfile::CreateFolder(ctx.programFolder);
        }
        ctx.mainWindow.lastRowIndex = ctx.orders.RowCount() - 1;
        ctx.sound.Play(ctx.programFolder / "提示音.MP3");
    }
    // The requests the service had not taken when the program last ended; sent by the
    // synchronisation that follows and by the clock.
    const QString outboxWarning = ctx.outbox.Load();
    const QString warning = dayfile::WarningText(today, result);
    if (outboxWarning.isEmpty())
        return warning;
    return warning.isEmpty() ? outboxWarning : warning + QStringLiteral("\r\n") + outboxWarning;
}

} // namespace lanjie
