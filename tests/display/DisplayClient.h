#pragma once
// A client of the display link on a real loopback socket: the LED display or any other local
// program. Everything it receives is kept in order; the test's event loop does the work.

#include "web/Text.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <string>

namespace lanjie::test {

class DisplayClient
{
public:
    // Connects from `from` (a second loopback address stands for another machine).
    explicit DisplayClient(quint16 port, const QString& from = QStringLiteral("127.0.0.1"))
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_connected = m_socket.waitForConnected(5000);
    }

    bool Connected() const { return m_connected; }
    // Sends one message (UTF-8 source text as GBK) and lets the link handle it as its own arrival
    // before anything else is sent.
    void Send(const std::string& utf8) { SendBytes(QByteArray::fromStdString(Text::FromUtf8(utf8).Bytes())); }
    void SendBytes(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(2000);
        QTest::qWait(30);
    }
    void Announce() { Send("显示屏"); }

    // Waits until at least `bytes` bytes have arrived (or the time is up); everything that came.
    QByteArray WaitFor(qsizetype bytes, int ms = 3000)
    {
        (void)QTest::qWaitFor([&] { return m_received.size() >= bytes; }, ms);
        return m_received;
    }
    // What arrived so far as UTF-8, and forget it.
    std::string TakeUtf8()
    {
        const std::string text = Text(m_received.toStdString()).ToUtf8();
        m_received.clear();
        return text;
    }
    // Waits for `utf8` (exactly that, nothing before or after) and forgets it.
    std::string Expect(const std::string& utf8)
    {
        WaitFor(static_cast<qsizetype>(Text::FromUtf8(utf8).Size()));
        QTest::qWait(20); // anything that should not be there has its chance to arrive too
        return TakeUtf8();
    }
    const QByteArray& Received() const { return m_received; }
    bool WaitClosed(int ms = 3000)
    {
        return QTest::qWaitFor([this] { return m_closed || m_socket.state() == QAbstractSocket::UnconnectedState; },
                               ms);
    }
    void Close()
    {
        m_socket.disconnectFromHost();
        WaitClosed();
    }
    QTcpSocket& Socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_connected = false;
    bool m_closed = false;
};

} // namespace lanjie::test
