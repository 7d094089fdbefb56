#pragma once
// The link to the department's LED display: a TCP server that the display and other local
// clients connect to. The display announces itself with "显示屏"; from then on it gets a line for
// every dispatch, and the relay codes other clients send in are passed on to it under new codes:
//
//   lj3=X -> lj2=X    lj0=A=B -> lj4=A=B    lj00=X -> lj5=X    lj000=X -> lj6=X    lj0000=X -> lj7=X
//
// Messages are GBK bytes without terminator or line end; each arrival of data is one message. An
// arrival that ends inside a double-byte character is not a whole message: it waits for the next
// arrival on that connection, and the two are read as one.
// Fields after the ones a relay names are dropped; a relay without the fields it needs ("lj3",
// "lj0=A") and any other code are ignored.
//
// The display is the connection (address and port) that last announced itself, so two clients
// on one machine cannot take each other's role; its disconnection turns the label red, another
// client's changes nothing. Only addresses in [显示屏] 允许 may connect (read at each
// connection); any other connection is closed at once and logged, because whoever connects can
// put text on the department's display. While no display is connected the label shows the
// refusal ("显示屏 10.1.2.3 未授权"): most often it is the display itself, not yet allowed.
//
// A display that loses power says nothing: TCP keep-alive probes every connection after
// kKeepAliveIdleSeconds of quiet, and a display that answers none of them (or leaves sent data
// unacknowledged that long) is gone within kDeadAfterSeconds; the label turns red.
//
// A port that another program holds at start-up is tried again every kListenRetryMs until the
// link gets it; the label says "显示屏端口被占用" meanwhile. Close lets the port go (the program's
// end does so before it frees the folder's lock).
//
// A send that the display has not taken within the wait limit (5000 ms) closes its connection:
// the stream cannot skip half a message, and a display that stopped reading is gone anyway.
//
// Lives on the window thread; SendToDisplay may be called from any thread (the send is queued to
// the link's thread).

#include "web/Text.h"

#include <QByteArray>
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
DisplayState DisplayConnectedState();                     // blue "显示屏已连接"
DisplayState DisplayDisconnectedState();                  // red "显示屏未连接"
DisplayState DisplayPortInUseState();                     // red "显示屏端口被占用"
DisplayState DisplayRefusedState(const QString& address); // red "显示屏 <address> 未授权"

// The length of `bytes` that ends on a whole GBK character: all of it, or one byte less when the
// last byte starts a double-byte character.
qsizetype WholeGbkLength(const QByteArray& bytes);

// The relay for one received message (not the announcement): the text to send to the display,
// or empty when the message is not a relay or lacks the fields its relay needs.
Text RelayFor(const Text& message);

class DisplayLink final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSendWaitMs = 5000;
    static constexpr int kListenRetryMs = 3000;
    static constexpr int kKeepAliveIdleSeconds = 10;
    static constexpr int kKeepAliveIntervalSeconds = 5;
    static constexpr int kKeepAliveProbes = 3;
    static constexpr int kDeadAfterSeconds = 25; // idle + interval x probes, and the unacknowledged-data limit
    // An arrival cut inside a character waits for the rest up to this size; beyond it is read as it is.
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;

    explicit DisplayLink(const ConfigFiles& config, int sendWaitMs = kSendWaitMs, QObject* parent = nullptr,
                         int listenRetryMs = kListenRetryMs);
    ~DisplayLink() override;

    // Listens on [显示屏] 地址 and 端口. False when it cannot: a port already in use shows on the
    // label and is tried again every kListenRetryMs; anything else is logged; the program runs on
    // either way.
    bool Listen();
    bool IsListening() const;
    // Trying again for a port in use.
    bool IsRetrying() const;
    // Other keep-alive timings for the connections to come (tests): seconds of quiet before the
    // first probe, seconds between probes, probes unanswered before the connection is dead.
    void SetKeepAlive(int idleSeconds, int intervalSeconds, int probes);
    // Stops listening and trying, closes every connection; the port is free when this returns.
    void Close();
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
    // Listen without telling the label anything but a port in use.
    bool TryListen(bool firstTry);

    const ConfigFiles& m_config;
    QTcpServer* m_server = nullptr;
    QPointer<QTcpSocket> m_display;
    QTimer* m_sendWait = nullptr;
    QTimer* m_listenRetry = nullptr;
    int m_keepIdle = kKeepAliveIdleSeconds;
    int m_keepInterval = kKeepAliveIntervalSeconds;
    int m_keepProbes = kKeepAliveProbes;
};

} // namespace lanjie
