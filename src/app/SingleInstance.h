#pragma once
// One copy of the program per program folder. Two copies over one folder would share today's
// day file, and each save of one would drop the other's new orders.
//
// The first copy holds the lock file "lanjie.lock" in the program folder (released when it ends;
// a lock left by a copy that died is taken over) and listens on a local socket named after the
// folder. A second copy finds the lock taken, asks the first over the socket to come to the
// front and ends.

#include <QObject>
#include <filesystem>
#include <memory>

class QLocalServer;
class QLockFile;

namespace lanjie {

class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const std::filesystem::path& programFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder for this copy; false when another copy already has it.
    bool Acquire();
    // From a second copy: asks the first copy to come to the front. False when it could not be
    // reached.
    bool AskFirstToShow();

    static QString SocketName(const std::filesystem::path& programFolder);
    static constexpr const char* kLockFileName = "lanjie.lock";

signals:
    // A second copy was started over the same folder.
    void ShowRequested();

private:
    void Listen();

    std::filesystem::path m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace lanjie
