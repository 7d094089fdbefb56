#pragma once
// The state of the network database (the department web service) as the last request to it
// found it: connected after a request the service answered, not connected after one that could
// not connect, timed out or was refused with an error status, and not connected before the
// first request. The web-service client reports every request, from any thread; the main window
// shows the state and follows Changed.
//
// It also holds the account the requests go out under: set after a login with the service, kept
// in memory only (never written, never logged), none under local login.

#include "web/Text.h"

#include <QObject>
#include <atomic>
#include <mutex>
#include <utility>

namespace lanjie {

class NetworkStatus final : public QObject
{
    Q_OBJECT

public:
    explicit NetworkStatus(QObject* parent = nullptr) : QObject(parent) {}

    bool IsConnected() const { return m_connected; }
    // After each request to the service (any thread).
    void RequestEnded(bool succeeded)
    {
        m_connected = succeeded;
        emit Changed(succeeded);
    }

    // The account and password every request to the service sends (GBK); empty for none.
    void SetAccount(const Text& account, const Text& password)
    {
        std::lock_guard lock(m_accountLock);
        m_account = account;
        m_password = password;
    }
    std::pair<Text, Text> Account() const
    {
        std::lock_guard lock(m_accountLock);
        return {m_account, m_password};
    }

signals:
    // After every request; listeners on another thread get it queued.
    void Changed(bool connected);

private:
    std::atomic<bool> m_connected{false};
    mutable std::mutex m_accountLock;
    Text m_account;
    Text m_password;
};

} // namespace lanjie
