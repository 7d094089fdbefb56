#pragma once
// An https server on 127.0.0.1 with the test certificate (tests/data/tls, signed by the test CA):
// "openssl s_server -www", which answers every GET with a status page.

#include "common/Patience.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace lanjie::test {

inline std::string TlsDataFile(const char* name)
{
    return std::string(LANJIE_TEST_DATA) + "/tls/" + name;
}

class TlsTestServer
{
public:
    TlsTestServer()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("openssl"),
                        {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("-cert"), QString::fromStdString(TlsDataFile("server.pem")),
                         QStringLiteral("-key"), QString::fromStdString(TlsDataFile("server.key")),
                         QStringLiteral("-www"), QStringLiteral("-naccept"), QStringLiteral("20")});
        if (!m_process.waitForStarted(kPatienceMs))
            return;
        // It prints "ACCEPT 127.0.0.1:<port>" once it listens.
        QByteArray seen;
        while (m_port == 0 && m_process.waitForReadyRead(kPatienceMs)) {
            seen += m_process.readAll();
            int at = seen.indexOf("ACCEPT 127.0.0.1:");
            int end = at < 0 ? -1 : seen.indexOf('\n', at);
            if (end > 0)
                m_port = seen.mid(at + 17, end - at - 17).trimmed().toInt();
        }
    }
    ~TlsTestServer()
    {
        m_process.kill();
        m_process.waitForFinished(kPatienceMs);
    }

    int Port() const { return m_port; }
    std::string Base() const { return "https://127.0.0.1:" + std::to_string(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace lanjie::test
