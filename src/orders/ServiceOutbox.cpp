/*
 * Sends the outbox's kept requests to the web service in order and decides the fate of each reply.
 * SubmitToService stores a request with a fresh key and starts a pass. SendOutbox holds the outbox
 * turn while it sends entries from the front: it removes those that are delivered or given up, and
 * stops at the first one to keep, whose retry delay the outbox records. ResendOutboxWhenDue starts
 * a pass on a worker once a retry is due. WaitingNote formats the waiting count for display.
 */
#include "orders/ServiceOutbox.h"

#include "core/AppContext.h"
#include "core/Log.h"
#include "core/Outbox.h"
#include "orders/WebService.h"
#include "platform/GbkQt.h"

#include <QUuid>

namespace lanjie {

namespace {

Text PathOf(const Text& pathAndQuery)
{
    const long long at = pathAndQuery.Find(Text("?"));
    // A Find result below 1 leaves the whole text as the path.
    return at >= 1 ? pathAndQuery.Left(static_cast<std::size_t>(at - 1)) : pathAndQuery;
}

QString StatusName(const KeptRequestReply& reply)
{
    // A status of 0 or below means no HTTP status came back.
    return reply.status > 0 ? QString::number(reply.status) : QStringLiteral("no answer");
}

} // namespace

OutboxVerdict JudgeReply(const Text& pathAndQuery, const KeptRequestReply& reply, int refusalsBefore)
{
    if (reply.outcome == RequestOutcome::Answered)
        return OutboxVerdict::Delivered;
    const long long s = reply.status;
    // An unreachable service, or an authentication, timeout, rate-limit or server error, is
    // treated as passing, so the request is kept for another try.
    if (reply.outcome == RequestOutcome::Unreachable || s == 401 || s == 403 || s == 408 || s == 429 || s >= 500)
        return OutboxVerdict::Keep;
    if (s == 404) {
        // A 404 for this path is always kept and never counts toward giving up.
        if (PathOf(pathAndQuery) == Text("/dtzx/scjc.php"))
            return OutboxVerdict::Keep;
        // Other 404s are kept until the refusal that brings the count to kNotFoundRefusals, which
        // gives up; any other status gives up at once.
        return refusalsBefore + 1 >= kNotFoundRefusals ? OutboxVerdict::GiveUp : OutboxVerdict::Keep;
    }
    return OutboxVerdict::GiveUp;
}

Text WithWriteKey(const Text& pathAndQuery)
{
    // Id128 gives 32 hex digits with no braces or hyphens, so each submission carries a key of its
    // own, joined to the existing query with &.
    const QByteArray key = QUuid::createUuid().toByteArray(QUuid::Id128);
    return pathAndQuery + Text("&key=") + Text(key.toStdString());
}

void SubmitToService(AppContext& ctx, const Text& pathAndQuery)
{
    // The request is stored first, so it stays waiting even when this send does not reach it.
    ctx.outbox.Add(WithWriteKey(pathAndQuery));
    SendOutbox(ctx, false);
}

int SendOutbox(AppContext& ctx, bool waitForTurn)
{
    bool wait = waitForTurn;
    for (;;) {
        {
            // With wait false the call returns at once when another pass holds the turn; only a
            // caller that asks for it waits.
            std::unique_lock turn = ctx.outbox.TakeTurn(wait);
            if (!turn.owns_lock())
                return ctx.outbox.WaitingCount(); // the running pass sends what was added
            const WebService web(ctx.config, &ctx.network);
            // Entries are sent from the front one at a time, so requests leave in the order they
            // were added.
            while (const auto entry = ctx.outbox.Front()) {
                const KeptRequestReply reply = web.SendKept(entry->pathAndQuery);
                const QString path = Gbk::toQString(PathOf(entry->pathAndQuery));
                const OutboxVerdict verdict = JudgeReply(entry->pathAndQuery, reply, entry->refusals);
                if (verdict == OutboxVerdict::Delivered) {
                    ctx.outbox.Remove(entry->id);
                    if (entry->carried)
                        qCInfo(lcWeb).noquote()
                            << QStringLiteral("waiting request %1 from an earlier run taken by the web service")
                                   .arg(path);
                    else if (entry->attempts > 0)
                        qCInfo(lcWeb).noquote()
                            << QStringLiteral("waiting request %1 taken by the web service after %2 attempts")
                                   .arg(path)
                                   .arg(entry->attempts + 1);
                    continue;
                }
                if (verdict == OutboxVerdict::GiveUp) {
                    // The refused request is copied to the refused file before it is removed, so
                    // it stays on disk.
                    ctx.outbox.KeepRefused(entry->pathAndQuery, reply.status);
                    ctx.outbox.Remove(entry->id);
                    qCWarning(lcWeb).noquote()
                        << QStringLiteral(
                               "request %1 refused by the web service for good (%2); given up and kept in %3")
                               .arg(path, StatusName(reply),
                                    QString::fromStdString(Outbox::RefusedFilePath(ctx.programFolder).string()));
                    emit ctx.events.StatusText(QStringLiteral("一条记录被网络数据库拒收，已存入待上传-被拒绝.txt"),
                                               QColor(255, 0, 0));
                    continue;
                }
                // The pass stops at the first kept request so later ones never overtake it; the
                // returned delay only feeds the log.
                const auto delay = ctx.outbox.Failed(entry->id, reply.outcome == RequestOutcome::Refused);
                qCWarning(lcWeb).noquote()
                    << QStringLiteral(
                           "request %1 not taken by the web service (%2), kept with %3 waiting; next attempt in %4 s")
                           .arg(path, StatusName(reply))
                           .arg(ctx.outbox.WaitingCount())
                           .arg(delay.count());
                return ctx.outbox.WaitingCount();
            }
        }
        // A request added while this pass ended found the turn taken: look once more.
        if (ctx.outbox.WaitingCount() == 0)
            return 0;
        // Later rounds never wait, because a pass already running would send what remains.
        wait = false;
    }
}

void ResendOutboxWhenDue(AppContext& ctx)
{
    // The send runs on a worker and does not wait for the turn, so a pass already running is left
    // to finish on its own.
    if (ctx.outbox.DueForRetry())
        ctx.workers.Start([&ctx] { SendOutbox(ctx, false); });
}

QString WaitingNote(int waiting)
{
    // A count of zero or below gives an empty note.
    return waiting > 0 ? QStringLiteral("待上传 %1 条").arg(waiting) : QString();
}

} // namespace lanjie
