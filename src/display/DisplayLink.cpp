/*
 * Runs a TCP server on the configured display address and port. Only peers on the allowed list are
 * admitted, and coded messages are forwarded to whichever connection announced itself as the
 * display. When the port is taken, the listen is retried on a repeating timer. Each admitted
 * socket gets short keep-alive timings and handlers for arrival, loss and write progress.
 * OnArrival joins messages cut inside a GBK double-byte character. The message "显示屏" makes its
 * sender the display; other messages are mapped through kRelays and sent to it. Sends from other
 * threads are queued onto the link's thread, and a single-shot timer closes a display that leaves
 * written data unread too long. Every state change goes out as a text and colour through
 * StateChanged.
 */
#include "display/DisplayLink.h"

#include "core/Settings.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <string_view>

namespace lanjie {

namespace {

Q_LOGGING_CATEGORY(lcDisplay, "lanjie.display")

struct Relay
{
    std::string_view code;     // field 0 of the received message
    std::string_view sentCode; // what goes in front of the relayed fields
    std::size_t fields;        // fields after the code that are relayed
};
// Field 0 must equal a code exactly, so "lj00" never matches "lj0". Example: "lj0=A=B=C" matches
// the second entry and goes out as "lj4=A=B"; the third field is dropped.
constexpr std::array<Relay, 5> kRelays{{
    {"lj3", "lj2", 1},
    {"lj0", "lj4", 2},
    {"lj00", "lj5", 1},
    {"lj000", "lj6", 1},
    {"lj0000", "lj7", 1},
}};

// The explicit length converts a view that is not null-terminated.
QString FromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString SettingText(const ConfigFiles& config, const SettingKey& key)
{
    // Trimmed so that spaces around an address or port in the settings do not make them unusable.
    return FromUtf8(ReadSetting(config, key).ToUtf8()).trimmed();
}

QHostAddress Plain(const QHostAddress& address)
{
    // A dual-stack listener reports IPv4 clients as ::ffff:a.b.c.d.
    bool isV4 = false;
    // toIPv4Address also accepts an IPv4-mapped IPv6 address, so both forms compare equal after
    // this.
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// Keep-alive with short timings, and a limit for data the display leaves unacknowledged: a
// display that lost its power is noticed within kDeadAfterSeconds either way.
void WatchForDeath(QTcpSocket& socket, int idle, int interval, int probes)
{
    // Keep-alive must be on for the TCP-level timings below to matter.
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket.socketDescriptor();
    // Without a descriptor the socket keeps the system's keep-alive timings.
    if (fd < 0)
        return;
    // Example: idle 10, interval 5 and 3 probes give 25 s, so unread data is given the same 25000
    // ms that keep-alive needs to declare the peer dead.
    const unsigned int unacknowledgedMs = static_cast<unsigned int>(idle + interval * probes) * 1000u;
    const int fdi = static_cast<int>(fd);
    // The first refused option stops the rest; the ones already set stay.
    if (setsockopt(fdi, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        setsockopt(fdi, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
        setsockopt(fdi, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0 ||
        setsockopt(fdi, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs, sizeof unacknowledgedMs) != 0)
        qCWarning(lcDisplay) << "display link: keep-alive timings not taken; a dead display is noticed later";
}

} // namespace

// Returns the length of the longest prefix that ends on a whole character, counting a byte from
// 0x81 to 0xFE as a lead that takes the next byte with it. Example: for the three bytes 41 B0 A1
// it returns 3, and for 41 B0 it returns 1.
qsizetype WholeGbkLength(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x81 && b <= 0xFE) {
            if (i + 1 == n)
                return i;
            i += 2;
        } else {
            ++i;
        }
    }
    return n;
}

DisplayState DisplayConnectedState()
{
    // Blue for connected, red for every other state.
    return {QStringLiteral("显示屏已连接"), QColor(0, 0, 255)};
}

DisplayState DisplayDisconnectedState()
{
    return {QStringLiteral("显示屏未连接"), QColor(255, 0, 0)};
}

DisplayState DisplayPortInUseState()
{
    return {QStringLiteral("显示屏端口被占用"), QColor(255, 0, 0)};
}

DisplayState DisplayRefusedState(const QString& address)
{
    return {QStringLiteral("显示屏 %1 未授权").arg(address), QColor(255, 0, 0)};
}

Text RelayFor(const Text& message)
{
    const std::vector<Text> fields = message.Split(Text::Ascii("="));
    if (fields.empty())
        return {};
    for (const Relay& relay : kRelays) {
        if (fields[0] != Text::Ascii(relay.code))
            continue;
        // Too few fields for the matched code gives an empty text, and nothing is sent.
        if (fields.size() < relay.fields + 1)
            return {};
        Text out = Text::Ascii(relay.sentCode);
        for (std::size_t i = 1; i <= relay.fields; ++i)
            out += Text::Ascii("=") + fields[i];
        return out;
    }
    // An unknown code gives an empty text, so nothing is relayed.
    return {};
}

DisplayLink::DisplayLink(const ConfigFiles& config, int sendWaitMs, QObject* parent, int listenRetryMs)
    : QObject(parent), m_config(config), m_server(new QTcpServer(this)), m_sendWait(new QTimer(this)),
      m_listenRetry(new QTimer(this))
{
    // The listen retry repeats at its interval until stopped; the send wait is single-shot.
    m_listenRetry->setInterval(listenRetryMs);
    connect(m_listenRetry, &QTimer::timeout, this, [this] { TryListen(false); });
    m_sendWait->setSingleShot(true);
    m_sendWait->setInterval(sendWaitMs);
    connect(m_sendWait, &QTimer::timeout, this, &DisplayLink::OnSendWaitOver);
    connect(m_server, &QTcpServer::newConnection, this, &DisplayLink::OnNewConnection);
}

DisplayLink::~DisplayLink()
{
    // The connections go while the link is still whole, and tell nobody: there is no label to
    // turn red any more.
    blockSignals(true);
    // The accepted sockets are the server's children and go with it while signals are blocked.
    delete m_server;
    m_server = nullptr;
}

bool DisplayLink::Listen()
{
    return TryListen(true);
}

bool DisplayLink::TryListen(bool firstTry)
{
    // Re-read on each try, so a setting changed while retrying is picked up.
    const QString addressText = SettingText(m_config, setting::kDisplayAddress);
    const QString portText = SettingText(m_config, setting::kDisplayPort);
    const QHostAddress address(addressText);
    bool portOk = false;
    const uint port = portText.toUInt(&portOk);
    // A bad address or port is not retried: retrying would read the same settings again.
    if (address.isNull() || !portOk || port > 65535) {
        qCWarning(lcDisplay).noquote() << "display link not started: listen address" << addressText << "or port"
                                       << portText << "is not usable";
        m_listenRetry->stop();
        return false;
    }
    if (m_server->listen(address, static_cast<quint16>(port))) {
        // Only a retry that succeeds changes the label from "port in use" to "not connected".
        if (!firstTry) {
            m_listenRetry->stop();
            qCInfo(lcDisplay).noquote() << "display link listening on" << addressText << "port" << portText
                                        << "after all";
            Emit(DisplayDisconnectedState());
        }
        return true;
    }
    const bool inUse = m_server->serverError() == QAbstractSocket::AddressInUseError;
    // While the port stays busy the warning is logged on the first try only, not on every retry.
    if (firstTry || !inUse)
        qCWarning(lcDisplay).noquote() << "display link not started on" << addressText << "port" << portText << ":"
                                       << m_server->errorString() << (inUse ? "- trying again" : "");
    if (inUse) {
        // Often the copy of the program that just ended, or one still ending: the port comes free.
        if (!m_listenRetry->isActive())
            m_listenRetry->start();
        Emit(DisplayPortInUseState());
    } else {
        // Other listen errors end the retrying.
        m_listenRetry->stop();
    }
    return false;
}

void DisplayLink::SetKeepAlive(int idleSeconds, int intervalSeconds, int probes)
{
    // The timings apply to connections accepted from now on; current sockets keep theirs.
    m_keepIdle = idleSeconds;
    m_keepInterval = intervalSeconds;
    m_keepProbes = probes;
}

bool DisplayLink::IsRetrying() const
{
    return m_listenRetry->isActive();
}

void DisplayLink::Close()
{
    m_listenRetry->stop();
    m_sendWait->stop();
    // Nobody is left to tell: this is the program's end.
    const QSignalBlocker quiet(this);
    m_server->close();
    for (QTcpSocket* socket : m_server->findChildren<QTcpSocket*>()) {
        // Marked before abort, so OnGone, reached through the socket's own signals, neither emits
        // a state nor deletes the socket.
        socket->setProperty("gone", true);
        socket->abort();
    }
    m_display = nullptr;
}

bool DisplayLink::IsListening() const
{
    return m_server->isListening();
}

quint16 DisplayLink::Port() const
{
    // 0 when not listening.
    return m_server->isListening() ? m_server->serverPort() : 0;
}

void DisplayLink::SendToDisplay(const Text& text)
{
    // The bytes are copied now, so the queued send does not depend on `text` living on.
    QByteArray bytes(text.Bytes().data(), static_cast<qsizetype>(text.Size()));
    if (QThread::currentThread() == thread()) {
        Send(bytes);
        return;
    }
    // The sockets belong to the link's thread; a link gone by then drops the send.
    QMetaObject::invokeMethod(
        this, [this, bytes] { Send(bytes); }, Qt::QueuedConnection);
}

void DisplayLink::Send(const QByteArray& bytes)
{
    // Without a connected display, or with nothing to send, the bytes are dropped.
    if (!m_display || m_display->state() != QAbstractSocket::ConnectedState || bytes.isEmpty())
        return;
    m_display->write(bytes);
    // A running wait is not restarted by a further send; only write progress (bytesWritten)
    // restarts it.
    if (m_display->bytesToWrite() > 0 && !m_sendWait->isActive())
        m_sendWait->start();
}

void DisplayLink::OnSendWaitOver()
{
    if (!m_display || m_display->bytesToWrite() == 0)
        return;
    qCWarning(lcDisplay).noquote() << "the display at" << m_display->peerAddress().toString() << "port"
                                   << m_display->peerPort() << "took no data for" << m_sendWait->interval()
                                   << "ms; connection closed";
    // abort can already reach OnGone through the socket's signals; the "gone" mark makes the
    // direct call below do nothing in that case.
    QTcpSocket* display = m_display;
    display->abort();
    OnGone(display);
}

bool DisplayLink::IsAllowed(const QTcpSocket& socket) const
{
    const QHostAddress peer = Plain(socket.peerAddress());
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    // Read again for each connection; entries are separated by ASCII or full-width commas or
    // whitespace. An empty list admits no one.
    const QStringList allowed = SettingText(m_config, setting::kDisplayAllowed).split(separators, Qt::SkipEmptyParts);
    for (const QString& entry : allowed) {
        const QHostAddress address(entry);
        // Entries that do not parse as an address are skipped.
        if (!address.isNull() && Plain(address).isEqual(peer))
            return true;
    }
    return false;
}

void DisplayLink::OnNewConnection()
{
    // One newConnection signal can stand for several pending connections; all are taken here.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!IsAllowed(*socket)) {
            const QString address = Plain(socket->peerAddress()).toString();
            qCWarning(lcDisplay).noquote() << "display link: connection from" << address
                                           << "refused (not in the allowed addresses, [显示屏] 允许)";
            // Most often the display itself on its own machine, not yet added to the list. While a
            // display is connected the label stays its own.
            if (!m_display || m_display->state() != QAbstractSocket::ConnectedState)
                Emit(DisplayRefusedState(address));
            socket->abort();
            // Deleted later, not now, since this runs inside the server's signal.
            socket->deleteLater();
            continue;
        }
        WatchForDeath(*socket, m_keepIdle, m_keepInterval, m_keepProbes);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnArrival(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnGone(socket); });
        // A keep-alive or unacknowledged-data time-out ends the connection with an error.
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { OnGone(socket); });
        // Write progress matters only on the current display.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            if (socket != m_display)
                return;
            if (socket->bytesToWrite() == 0)
                m_sendWait->stop();
            else
                m_sendWait->start(); // it is reading: the limit counts from its last progress
        });
    }
}

void DisplayLink::OnArrival(QTcpSocket* socket)
{
    // An arrival that ends inside a double-byte character was cut by the network: it waits for
    // the next arrival and the two are one message.
    const QByteArray data = socket->property("partial").toByteArray() + socket->readAll();
    if (data.isEmpty())
        return;
    // A cut message is held only while it stays under kMaxMessageBytes; past that it is handled as
    // it is.
    if (WholeGbkLength(data) < data.size() && data.size() < kMaxMessageBytes) {
        socket->setProperty("partial", data);
        return;
    }
    socket->setProperty("partial", QByteArray());
    const Text message(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    // The whole message must be exactly "显示屏" in GBK.
    if (message == "显示屏"_gbk) {
        // A different socket becoming the display drops the previous display's pending send wait.
        if (m_display != socket)
            m_sendWait->stop();
        m_display = socket;
        Emit(DisplayConnectedState());
        return;
    }
    // Any admitted sender, the display included, can have a message relayed.
    const Text relay = RelayFor(message);
    if (!relay.Empty())
        SendToDisplay(relay);
}

void DisplayLink::OnGone(QTcpSocket* socket)
{
    // Called once per connection: from its disconnection, or when the send limit closed it.
    if (socket->property("gone").toBool())
        return;
    socket->setProperty("gone", true);
    // Only the loss of the current display changes the state; other connections go quietly.
    if (socket == m_display) {
        m_sendWait->stop();
        Emit(DisplayDisconnectedState());
    }
    // deleteLater, because this runs from the socket's own signals.
    socket->deleteLater();
}

void DisplayLink::Emit(const DisplayState& state)
{
    emit StateChanged(state.text, state.colour);
}

} // namespace lanjie
