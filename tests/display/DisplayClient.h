#pragma once
// A client of the display link on a real loopback socket: the LED display or any other local
// program. Everything it receives is kept in order; the test's event loop does the work.

#include "common/Patience.h"
#include "display/DisplayLink.h"
#include "web/Text.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <sys/ioctl.h>

#include <memory>
#include <string>

namespace lanjie::test {

class DisplayClient
{
public:
    // Connects from `from` (a second loopback address stands for another machine).
    explicit DisplayClient(const DisplayLink& link, const QString& from = QStringLiteral("127.0.0.1")) : m_link(link)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QHostAddress::LocalHost, link.Port());
        m_connected = m_socket.waitForConnected(kPatienceMs);
    }

    bool Connected() const { return m_connected; }
    // Sends one message (UTF-8 source text as GBK) and lets the link handle it as its own arrival
    // before anything else is sent: the link takes each arrival of data for one message, so two
    // sends must not reach it together however slow the machine is.
    void Send(const std::string& utf8) { SendBytes(QByteArray::fromStdString(Text::FromUtf8(utf8).Bytes())); }
    void SendBytes(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(kPatienceMs);
        (void)QTest::qWaitFor([this] { return LinkHasReadAll(); }, kPatienceMs);
    }
    void Announce() { Send("显示屏"); }

    // Waits until at least `bytes` bytes have arrived (or the time is up); everything that came.
    QByteArray WaitFor(qsizetype bytes, int ms = kPatienceMs)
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
    bool WaitClosed(int ms = kPatienceMs)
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
    // The link's end of this connection has taken every byte sent (or the connection is gone).
    // Loopback hands written bytes to the other end at once, so what is not in the link's socket
    // yet is in the kernel's queue of that socket.
    bool LinkHasReadAll() const
    {
        if (m_closed || m_socket.state() != QAbstractSocket::ConnectedState)
            return true;
        for (const QTcpSocket* end : m_link.findChildren<QTcpSocket*>()) {
            if (end->peerPort() != m_socket.localPort() ||
                !end->peerAddress().isEqual(m_socket.localAddress(), QHostAddress::TolerantConversion))
                continue;
            int queued = 0;
            if (end->socketDescriptor() >= 0)
                ::ioctl(static_cast<int>(end->socketDescriptor()), FIONREAD, &queued);
            return end->bytesAvailable() == 0 && queued == 0;
        }
        return false; // not accepted yet
    }

    const DisplayLink& m_link;
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_connected = false;
    bool m_closed = false;
};

} // namespace lanjie::test
