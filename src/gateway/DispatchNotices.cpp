/*
 * Delivers each dispatch's notice to the chat and to every webhook without holding the caller.
 * Queue and QueueTo only append under one mutex, and Push starts one sender thread per target key
 * on first use. Each thread's Run sends the head of its queue with the lock released and pops it
 * only on success; a failure stalls the target until Push or RetryChat clears the flag. Cancel
 * sets the stop and cancel flags that senders and sends watch, and Stop then joins the threads;
 * Run notifies m_settled after each attempt for WaitSettled.
 */
#include "gateway/DispatchNotices.h"

#include "core/ConfigFiles.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "gateway/Gateway.h"
#include "gateway/Webhook.h"
#include "web/WebText.h"

#include <chrono>

namespace lanjie {

namespace {

const QString kChatKey = QStringLiteral("chat");

// Builds from the byte count rather than a terminator, so embedded nul bytes are kept.
QString FromStd(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

DispatchNotices::DispatchNotices(const ConfigFiles& config, Gateway* gateway, QObject* parent)
    : QObject(parent), m_config(config), m_gateway(gateway)
{
}

DispatchNotices::~DispatchNotices()
{
    Stop();
}

void DispatchNotices::Queue(const Text& message)
{
    // Before any start command the chat gets nothing; after one, a notice is kept while the session
    // is gone, for the chat the next start command names.
    if (m_gateway && m_gateway->ServiceStarted()) {
        // The lambda copies the pointer, not this, and asks the gateway for its chat only when the
        // notice goes out.
        Gateway* gateway = m_gateway;
        // The chat is whichever the last start command named when the notice goes out.
        Push(kChatKey, QStringLiteral("微信"), message, [gateway](const Text& text, const std::atomic<bool>&) {
            return ChatSendResultText(gateway->SendDispatchMessage(text));
        });
    }
    const std::vector<Text> urls = WebhookUrls(m_config);
    if (urls.empty())
        return;
    const Text format = ReadSetting(m_config, setting::kNoticeFormat);
    const std::string caBundle = ExtraCaBundle(m_config);
    for (const Text& url : urls) {
        // One key per URL, so each webhook gets its own thread and queue; a URL listed twice puts
        // both copies into the same queue.
        const QString key = QStringLiteral("webhook ") + FromStd(url.ToUtf8());
        Push(key, FromStd(WebhookWhere(url)), message,
             [url, format, caBundle](const Text& text, const std::atomic<bool>& cancel) {
                 return FromStd(PostWebhook(url, WebhookBody(text, format), caBundle, &cancel));
             });
    }
}

void DispatchNotices::QueueTo(const QString& target, const Text& message, NoticeSend send)
{
    Push(target, target, message, std::move(send));
}

void DispatchNotices::Push(const QString& key, const QString& name, const Text& message, NoticeSend send)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
        qCWarning(lcWeb).noquote() << "dispatch notice to" << name << "not sent: the program is closing";
        return;
    }
    // The new thread's Run starts by taking m_mutex, so it cannot see the Target before this Push
    // has filled in send and queue.
    std::unique_ptr<Target>& slot = m_targets[key];
    if (!slot) {
        slot = std::make_unique<Target>();
        slot->name = name;
        Target* target = slot.get();
        target->thread = std::thread([this, target] { Run(*target); });
    }
    Target& target = *slot;
    // The newest way to send (the settings may have changed) serves the kept ones too.
    target.send = std::move(send);
    target.queue.push_back(message);
    // Trims only while stalled and not mid-send, so a head being sent is never dropped under its
    // sender. For example, with 100 kept, the 101st push drops the oldest and 100 remain.
    if (target.stalled && !target.sending && target.queue.size() > static_cast<std::size_t>(kMaxKeptNotices)) {
        target.queue.pop_front();
        qCWarning(lcWeb).noquote() << "dispatch notice to" << name << "given up: more than" << kMaxKeptNotices
                                   << "waiting";
    }
    // A new notice is a reason to try the kept ones again.
    target.stalled = false;
    target.wake.notify_all();
}

void DispatchNotices::RetryChat()
{
    std::lock_guard lock(m_mutex);
    auto it = m_targets.find(kChatKey);
    if (it == m_targets.end())
        return;
    it->second->stalled = false;
    it->second->wake.notify_all();
}

void DispatchNotices::Run(Target& target)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Wakes for a stop, or for a non-empty queue that is not stalled; a spurious wake-up
        // rechecks the predicate.
        target.wake.wait(lock, [&] { return m_stopping || (!target.queue.empty() && !target.stalled); });
        if (m_stopping)
            return;
        // Copies the head and the sender so Push may change both while the lock is released; the
        // head stays queued, so a failed notice stays first.
        const Text message = target.queue.front();
        const NoticeSend send = target.send;
        target.sending = true;
        lock.unlock();
        const QString failure = send(message, m_cancel);
        lock.lock();
        target.sending = false;
        // After a stop the message stays in the queue, sent or not, and the thread ends.
        if (m_stopping) {
            m_settled.notify_all();
            return;
        }
        if (failure.isEmpty()) {
            target.queue.pop_front();
            // The delivered message follows only once the whole backlog after a failure has
            // drained.
            if (target.hadFailure && target.queue.empty()) {
                target.hadFailure = false;
                emit StatusText(QStringLiteral("派工通知已补发（%1）").arg(target.name));
            }
        } else {
            // The count includes the failed head.
            target.stalled = true;
            target.hadFailure = true;
            const int kept = static_cast<int>(target.queue.size());
            qCWarning(lcWeb).noquote() << "dispatch notice to" << target.name << "failed:" << failure << "-" << kept
                                       << "kept for the next try";
            emit StatusAlert(
                QStringLiteral("派工通知未送达（%1：%2），%3条待补发").arg(target.name, failure).arg(kept));
        }
        m_settled.notify_all();
    }
}

void DispatchNotices::Cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_stopping = true;
            // Sends under way read m_cancel without the lock, so they can give up before the stop
            // reaches Run.
            m_cancel = true;
            for (auto& [key, target] : m_targets) {
                const auto waiting = target->queue.size();
                if (waiting > 0)
                    qCWarning(lcWeb).noquote() << waiting << "dispatch notice(s) to" << target->name
                                               << "not delivered: the program is closing";
                target->wake.notify_all();
            }
        }
    }
    // WaitSettled, once stopped, counts only sends under way, so this wake-up lets it recheck.
    m_settled.notify_all();
}

void DispatchNotices::Stop()
{
    Cancel();
    // Threads are moved out under the lock and joined without it, because each Run needs m_mutex
    // to see the stop and return.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [key, target] : m_targets)
            if (target->thread.joinable())
                threads.push_back(std::move(target->thread));
    }
    // A request under way gives up within about a second.
    for (std::thread& thread : threads)
        thread.join();
}

int DispatchNotices::Waiting() const
{
    std::lock_guard lock(m_mutex);
    int waiting = 0;
    for (const auto& [key, target] : m_targets)
        waiting += static_cast<int>(target->queue.size());
    return waiting;
}

bool DispatchNotices::WaitSettled(int msec) const
{
    std::unique_lock lock(m_mutex);
    // On timeout, wait_for returns the predicate's final value.
    return m_settled.wait_for(lock, std::chrono::milliseconds(msec), [this] {
        for (const auto& [key, target] : m_targets)
            if (target->sending || (!m_stopping && !target->queue.empty() && !target->stalled))
                return false;
        return true;
    });
}

} // namespace lanjie
