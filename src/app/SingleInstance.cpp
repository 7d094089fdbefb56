#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace lanjie {

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");
constexpr int kConnectMs = 2000;
} // namespace

SingleInstance::SingleInstance(const std::filesystem::path& programFolder, QObject* parent)
    : QObject(parent), m_folder(programFolder)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::SocketName(const std::filesystem::path& programFolder)
{
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(programFolder, ec);
    if (ec)
        canonical = programFolder;
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(canonical.string()), QCryptographicHash::Sha256);
    return QStringLiteral("lanjie-") + QString::fromLatin1(hash.toHex().left(24));
}

bool SingleInstance::Acquire()
{
    m_lock = std::make_unique<QLockFile>(QString::fromStdString((m_folder / kLockFileName).string()));
    // Only a lock whose process is gone is stale, however long a day's run has held it.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError)
            return false;
        // The folder does not take the file (read-only, for example): nothing to share a day
        // file in either, so this copy runs unguarded rather than not at all.
    }
    Listen();
    return true;
}

void SingleInstance::Listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = SocketName(m_folder);
    if (!m_server->listen(name)) {
        // Left behind by a copy that died; we hold the lock, so it is nobody's now.
        QLocalServer::removeServer(name);
        m_server->listen(name);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(kShow.trimmed()))
                    emit ShowRequested();
            });
        }
    });
}

bool SingleInstance::AskFirstToShow()
{
    QLocalSocket socket;
    socket.connectToServer(SocketName(m_folder));
    if (!socket.waitForConnected(kConnectMs))
        return false;
    socket.write(kShow);
    // No answer is awaited: the first copy may be this very thread (it cannot answer a wait).
    const bool sent = socket.waitForBytesWritten(kConnectMs);
    socket.disconnectFromServer();
    return sent;
}

} // namespace lanjie
