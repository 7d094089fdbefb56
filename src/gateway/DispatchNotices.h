#pragma once
// The notices of a dispatch: the message to the chat that started the service and to every
// group-bot webhook ([通知] 网址). A dispatch only queues them (it holds the order store lock and
// must not wait for a peer); each target has a sender thread of its own that posts its notices
// one after the other, in the order the dispatches queued them.
//
// A notice that fails (no answer, a refusal, the chat logged out) is kept: it stays at the head
// of its target's queue, the status line says so in red and the log names the target. The
// target's next notice, or for the chat a new login, tries the kept ones again first, so the
// order holds. At most kMaxKeptNotices wait per target; beyond that the oldest is given up (and
// logged).
//
// Closing gives up at once: requests under way are cancelled, and what still waits is logged as
// not delivered. Nothing here holds the window thread or the exit.

#include "web/Text.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lanjie {

class ConfigFiles;
class Gateway;

inline constexpr int kMaxKeptNotices = 100;

// How one attempt went: "" when the target took the notice, else why not (for the status line).
using NoticeSend = std::function<QString(const Text& message, const std::atomic<bool>& cancel)>;

class DispatchNotices final : public QObject
{
    Q_OBJECT

public:
    // `gateway` may be null (no chat); it must outlive this object.
    DispatchNotices(const ConfigFiles& config, Gateway* gateway, QObject* parent = nullptr);
    ~DispatchNotices() override;

    // Any thread; returns at once. The chat gets the message once a start command has named a
    // chat (it goes to the chat named last); every configured webhook gets it.
    void Queue(const Text& message);
    // A target of its own (tests, benchmarks): its notices go through `send`.
    void QueueTo(const QString& target, const Text& message, NoticeSend send);
    // Kept notices of the chat are tried again (a start command named the chat).
    void RetryChat();
    // Cancels what is under way, drops (and logs) what waits; later notices are dropped and logged
    // too. Returns at once.
    void Cancel();
    // Cancel, then waits for the senders to end (a request under way gives up within a second).
    void Stop();

    // Notices not yet delivered, kept ones included, over all targets.
    int Waiting() const;
    // Waits until nothing is being sent and every queue is empty or kept (or, once stopped, until
    // nothing is being sent); true when so.
    bool WaitSettled(int msec) const;

signals:
    // Status line texts: a notice kept after a failure (red), kept notices delivered after all.
    void StatusAlert(const QString& text);
    void StatusText(const QString& text);

private:
    struct Target
    {
        QString name;
        NoticeSend send;
        std::deque<Text> queue;
        bool stalled = false; // the head failed; wait for a reason to try again
        bool sending = false;
        bool hadFailure = false;
        std::condition_variable wake;
        std::thread thread;
    };

    void Push(const QString& key, const QString& name, const Text& message, NoticeSend send);
    void Run(Target& target);

    const ConfigFiles& m_config;
    Gateway* m_gateway;
    std::atomic<bool> m_cancel{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_settled;
    bool m_stopping = false;
    std::map<QString, std::unique_ptr<Target>> m_targets;
};

} // namespace lanjie
