#include "display/DisplayLink.h"

#include "core/Settings.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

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
constexpr std::array<Relay, 5> kRelays{{
    {"lj3", "lj2", 1},
    {"lj0", "lj4", 2},
    {"lj00", "lj5", 1},
    {"lj000", "lj6", 1},
    {"lj0000", "lj7", 1},
}};

QString FromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString SettingText(const ConfigFiles& config, const SettingKey& key)
{
    return FromUtf8(ReadSetting(config, key).ToUtf8()).trimmed();
}

QHostAddress Plain(const QHostAddress& address)
{
    // A dual-stack listener reports IPv4 clients as ::ffff:a.b.c.d.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

DisplayState DisplayConnectedState()
{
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

Text RelayFor(const Text& message)
{
    const std::vector<Text> fields = message.Split(Text::Ascii("="));
    if (fields.empty())
        return {};
    for (const Relay& relay : kRelays) {
        if (fields[0] != Text::Ascii(relay.code))
            continue;
        if (fields.size() < relay.fields + 1)
            return {};
        Text out = Text::Ascii(relay.sentCode);
        for (std::size_t i = 1; i <= relay.fields; ++i)
            out += Text::Ascii("=") + fields[i];
        return out;
    }
    return {};
}

DisplayLink::DisplayLink(const ConfigFiles& config, int sendWaitMs, QObject* parent)
    : QObject(parent), m_config(config), m_server(new QTcpServer(this)), m_sendWait(new QTimer(this))
{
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
    delete m_server;
    m_server = nullptr;
}

bool DisplayLink::Listen()
{
    const QString addressText = SettingText(m_config, setting::kDisplayAddress);
    const QString portText = SettingText(m_config, setting::kDisplayPort);
    const QHostAddress address(addressText);
    bool portOk = false;
    const uint port = portText.toUInt(&portOk);
    if (address.isNull() || !portOk || port > 65535) {
        qCWarning(lcDisplay).noquote() << "display link not started: listen address" << addressText << "or port"
                                       << portText << "is not usable";
        return false;
    }
    if (m_server->listen(address, static_cast<quint16>(port)))
        return true;
    qCWarning(lcDisplay).noquote() << "display link not started on" << addressText << "port" << portText << ":"
                                   << m_server->errorString();
    if (m_server->serverError() == QAbstractSocket::AddressInUseError)
        Emit(DisplayPortInUseState());
    return false;
}

bool DisplayLink::IsListening() const
{
    return m_server->isListening();
}

quint16 DisplayLink::Port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

void DisplayLink::SendToDisplay(const Text& text)
{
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
    if (!m_display || m_display->state() != QAbstractSocket::ConnectedState || bytes.isEmpty())
        return;
    m_display->write(bytes);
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
    QTcpSocket* display = m_display;
    display->abort();
    OnGone(display);
}

bool DisplayLink::IsAllowed(const QTcpSocket& socket) const
{
    const QHostAddress peer = Plain(socket.peerAddress());
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    const QStringList allowed = SettingText(m_config, setting::kDisplayAllowed).split(separators, Qt::SkipEmptyParts);
    for (const QString& entry : allowed) {
        const QHostAddress address(entry);
        if (!address.isNull() && Plain(address).isEqual(peer))
            return true;
    }
    return false;
}

void DisplayLink::OnNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!IsAllowed(*socket)) {
            qCWarning(lcDisplay).noquote() << "display link: connection from" << socket->peerAddress().toString()
                                           << "refused (not in the allowed addresses)";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnArrival(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnGone(socket); });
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
    const QByteArray data = socket->readAll();
    if (data.isEmpty())
        return;
    const Text message(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    if (message == "显示屏"_gbk) {
        if (m_display != socket)
            m_sendWait->stop();
        m_display = socket;
        Emit(DisplayConnectedState());
        return;
    }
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
    if (socket == m_display) {
        m_sendWait->stop();
        Emit(DisplayDisconnectedState());
    }
    socket->deleteLater();
}

void DisplayLink::Emit(const DisplayState& state)
{
    emit StateChanged(state.text, state.colour);
}

} // namespace lanjie
