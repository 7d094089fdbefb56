// lanjie-display: plays the department's LED display, or one of the local clients, against the
// program's display link.
//
//   lanjie-display [--host H] [--port P]                  connects, announces "显示屏" and prints
//                                                        every message it receives, one line each
//   lanjie-display [--host H] [--port P] send "lj3=文字"  connects as a plain client and sends one
//                                                        message (a relay)
//
// Messages travel as GBK bytes without terminator; each arrival is one message. An arrival that
// ends inside a double-byte character keeps that byte for the next one, so a character the network
// cut in two prints whole. The host defaults to 127.0.0.1 and the port to 6688, the program's
// defaults.

#include "web/Encoding.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

constexpr int kConnectWaitMs = 5000;
// How long `send` waits to see whether the program closed the connection at once (an address it
// does not allow) before it counts the message as delivered.
constexpr int kRefusalWaitMs = 300;

void Usage()
{
    std::fputs("usage: lanjie-display [--host HOST] [--port PORT]            act as the display\n"
               "       lanjie-display [--host HOST] [--port PORT] send TEXT  send one message (e.g. \"lj3=文字\")\n",
               stderr);
}

void Fail(const QString& message)
{
    std::fprintf(stderr, "lanjie-display: %s\n", message.toLocal8Bit().constData());
}

QByteArray ToGbk(const QString& text, bool& ok)
{
    const std::u16string utf16(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    const std::string gbk = lanjie::encoding::EncodeGbk(utf16);
    ok = lanjie::encoding::DecodeGbk(gbk) == utf16;
    return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

QString FromGbk(const QByteArray& bytes)
{
    const std::u16string utf16 =
        lanjie::encoding::DecodeGbk(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

// The length of bytes that ends on a whole GBK character: one byte less when the last byte starts
// a double-byte character.
qsizetype WholeLength(const QByteArray& bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x81 && b <= 0xFE) {
            if (i + 1 == bytes.size())
                return i;
            i += 2;
        } else {
            ++i;
        }
    }
    return bytes.size();
}

bool Connect(QTcpSocket& socket, const QString& host, quint16 port)
{
    socket.connectToHost(host, port);
    if (socket.waitForConnected(kConnectWaitMs))
        return true;
    Fail(QStringLiteral("cannot connect to %1 port %2: %3").arg(host).arg(port).arg(socket.errorString()));
    return false;
}

int SendOne(const QString& host, quint16 port, const QString& text)
{
    bool ok = false;
    const QByteArray bytes = ToGbk(text, ok);
    if (!ok) {
        Fail(QStringLiteral("the text holds characters that GBK cannot carry"));
        return 2;
    }
    if (bytes.isEmpty()) {
        Fail(QStringLiteral("nothing to send"));
        return 2;
    }
    QTcpSocket socket;
    if (!Connect(socket, host, port))
        return 1;
    socket.write(bytes);
    if (!socket.waitForBytesWritten(kConnectWaitMs) && socket.bytesToWrite() > 0) {
        Fail(QStringLiteral("sending failed: %1").arg(socket.errorString()));
        return 1;
    }
    if (socket.waitForDisconnected(kRefusalWaitMs) || socket.state() != QAbstractSocket::ConnectedState) {
        Fail(QStringLiteral("the program closed the connection (is this address in [显示屏] 允许?)"));
        return 1;
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectWaitMs);
    return 0;
}

int ActAsDisplay(QCoreApplication& app, const QString& host, quint16 port)
{
    QTcpSocket socket;
    if (!Connect(socket, host, port))
        return 1;
    bool ok = false;
    socket.write(ToGbk(QStringLiteral("显示屏"), ok));
    std::fprintf(stderr, "lanjie-display: connected to %s port %u, announced as the display\n",
                 host.toLocal8Bit().constData(), static_cast<unsigned>(port));
    QByteArray partial;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&socket, &partial] {
        QByteArray data = partial + socket.readAll();
        const qsizetype whole = WholeLength(data);
        partial = data.mid(whole);
        data.truncate(whole);
        if (data.isEmpty())
            return;
        const QString message = FromGbk(data);
        std::fprintf(stdout, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    int code = 0;
    QObject::connect(&socket, &QTcpSocket::disconnected, &app, [&app] {
        Fail(QStringLiteral("the program closed the connection"));
        app.exit(0);
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &app, [&socket, &app, &code](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            return; // the disconnection says so
        Fail(socket.errorString());
        code = 1;
        app.exit(1);
    });
    const int loop = app.exec();
    return code != 0 ? code : loop;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 6688;
    while (!args.isEmpty() && args.front().startsWith(QStringLiteral("--"))) {
        const QString option = args.takeFirst();
        if (option == QStringLiteral("--help")) {
            Usage();
            return 0;
        }
        if (args.isEmpty() || (option != QStringLiteral("--host") && option != QStringLiteral("--port"))) {
            Usage();
            return 2;
        }
        const QString value = args.takeFirst();
        if (option == QStringLiteral("--host")) {
            host = value;
            continue;
        }
        bool ok = false;
        const uint number = value.toUInt(&ok);
        if (!ok || number == 0 || number > 65535) {
            Fail(QStringLiteral("not a port: %1").arg(value));
            return 2;
        }
        port = static_cast<quint16>(number);
    }
    if (args.isEmpty())
        return ActAsDisplay(app, host, port);
    if (args.size() == 2 && args.front() == QStringLiteral("send"))
        return SendOne(host, port, args.back());
    Usage();
    return 2;
}
