#pragma once
// The link to the department's LED display: a TCP server that the display and other local
// clients connect to. The display announces itself with "显示屏"; from then on it gets a line for
// every dispatch, and the relay codes other clients send in are passed on to it under new codes:
//
//   lj3=X -> lj2=X    lj0=A=B -> lj4=A=B    lj00=X -> lj5=X    lj000=X -> lj6=X    lj0000=X -> lj7=X
//
// Messages are GBK bytes without terminator or line end; each arrival of data is one message.
// Fields after the ones a relay names are dropped; a relay without the fields it needs ("lj3",
// "lj0=A") and any other code are ignored.
//
// The display is the connection (address and port) that last announced itself, so two clients
// on one machine cannot take each other's role; its disconnection turns the label red, another
// client's changes nothing. Only addresses in [显示屏] 允许 may connect (read at each
// connection); any other connection is closed at once and logged, because whoever connects can
// put text on the department's display.
//
// A send that the display has not taken within the wait limit (5000 ms) closes its connection:
// the stream cannot skip half a message, and a display that stopped reading is gone anyway.
//
// Lives on the window thread; SendToDisplay may be called from any thread (the send is queued to
// the link's thread).

#include "web/Text.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace lanjie {

class ConfigFiles;

// What the display label shows.
struct DisplayState
{
    QString text;
    QColor colour;
};
DisplayState DisplayConnectedState();    // blue "显示屏已连接"
DisplayState DisplayDisconnectedState(); // red "显示屏未连接"
DisplayState DisplayPortInUseState();    // red "显示屏端口被占用"

// The relay for one received message (not the announcement): the text to send to the display,
// or empty when the message is not a relay or lacks the fields its relay needs.
Text RelayFor(const Text& message);

class DisplayLink final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSendWaitMs = 5000;

    explicit DisplayLink(const ConfigFiles& config, int sendWaitMs = kSendWaitMs, QObject* parent = nullptr);
    ~DisplayLink() override;

    // Listens on [显示屏] 地址 and 端口. False when it cannot: a port already in use shows on the
    // label, anything else is logged; the program runs on either way.
    bool Listen();
    bool IsListening() const;
    // The port listened on (0 when not listening); 端口 = 0 picks a free one.
    quint16 Port() const;

    // Sends the text to the display; nothing when no display has announced itself or it has gone.
    // Any thread.
    void SendToDisplay(const Text& text);

signals:
    // The display label's new text and colour.
    void StateChanged(const QString& text, const QColor& colour);

private:
    void OnNewConnection();
    void OnArrival(QTcpSocket* socket);
    void OnGone(QTcpSocket* socket);
    void Send(const QByteArray& bytes);
    void OnSendWaitOver();
    bool IsAllowed(const QTcpSocket& socket) const;
    void Emit(const DisplayState& state);

    const ConfigFiles& m_config;
    QTcpServer* m_server = nullptr;
    QPointer<QTcpSocket> m_display;
    QTimer* m_sendWait = nullptr;
};

} // namespace lanjie
