#pragma once
// The state of the network database (the department web service) as the last request to it
// found it: connected after a request the service answered, not connected after one that could
// not connect, timed out or was refused with an error status, and not connected before the
// first request. The web-service client reports every request, from any thread; the main window
// shows the state and follows Changed.

#include <QObject>
#include <atomic>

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

signals:
    // After every request; listeners on another thread get it queued.
    void Changed(bool connected);

private:
    std::atomic<bool> m_connected{false};
};

} // namespace lanjie
