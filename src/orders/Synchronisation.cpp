#include "orders/Synchronisation.h"

#include "core/AppContext.h"
#include "orders/DayFile.h"
#include "orders/ServiceOutbox.h"
#include "orders/SpareOrderNumbers.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "platform/SoundPlayer.h"

#include <mutex>

namespace lanjie {

void Synchronisation::Run()
{
    AppContext& ctx = m_ctx;
    std::lock_guard lock(ctx.orders.Lock());

    // What this workstation did goes up first. While any of it still waits, the service's records
    // are not written over the rows: row r of the service may be another order than row r here,
    // and the order here would be lost from the board and the day file.
    const int waiting = SendOutbox(ctx, true);
    RecordsReply reply;
    if (waiting > 0) {
        emit ctx.events.StatusText(WaitingNote(waiting) + QStringLiteral("，暂不同步"), QColor(255, 0, 0));
    } else {
        reply = WebService(ctx.config, &ctx.network)
                    .Synchronise(DatePart(ctx.clock.NowText()), ctx.login.campus, ctx.login.unit);
        // The network state follows the request by itself; a download that failed also says so,
        // since the rows the operator sees were not brought up to date.
        if (reply.outcome != RequestOutcome::Answered)
            emit ctx.events.StatusText(QStringLiteral("同步失败！网络数据库未连接，请点击此处重试...."),
                                       QColor(255, 0, 0));
        else
            TopUpSpareOrderNumbers(ctx); // for dispatches while the service is away
    }
    if (reply.text.Contains("年"_gbk)) {
        // Pieces with fewer than nine fields (the empty one after a trailing "<br>", the lines
        // of an error page) are no records: they neither take a row nor count towards N.
        const std::vector<SyncRecord> records = ParseSyncReply(reply.text);
        // A bar whose maximum is 0 turns into a busy indicator: without records it keeps its own.
        ApplySyncRecords(ctx.orders, records, [this](int i, int n) { SetProgress(i, n); });
        ctx.orders.SetCurrentCell(ctx.orders.RowCount() - 1, 0);
    }
    // The status label lies over the progress bar; the window repaints it with the bar.
    SetProgress(0, m_progressMaximum);
    ctx.sound.Play(ctx.programFolder / "提示音.MP3");
    dayfile::SaveToday(ctx.orders, ctx.programFolder, ctx.clock);
}

void Synchronisation::SetProgress(int value, int maximum)
{
    m_progressMaximum = maximum;
    emit m_ctx.events.ProgressChanged(value, maximum);
}

} // namespace lanjie
