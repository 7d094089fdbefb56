/*
 * Plays one sound file at a time through a media player that this object owns. Play and Stop
 * compare the calling thread with the object's own thread. They either act at once or queue the
 * work onto that thread, so only PlayHere and StopHere ever touch the player.
 */
#include "platform/QtSoundPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QThread>
#include <QUrl>

namespace lanjie {

QtSoundPlayer::QtSoundPlayer(QObject* parent) : QObject(parent)
{
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    m_player->setLoops(1);
}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::Play(const std::filesystem::path& file)
{
    std::error_code ec;
    // A missing path, a folder or a filesystem error returns silently; the error_code overload
    // does not throw.
    if (!std::filesystem::is_regular_file(file, ec))
        return;
    const QString name = QString::fromStdString(file.string());
    if (QThread::currentThread() == thread())
        PlayHere(name);
    else
        QMetaObject::invokeMethod(
            this, [this, name] { PlayHere(name); }, Qt::QueuedConnection);
}

void QtSoundPlayer::Stop()
{
    if (QThread::currentThread() == thread())
        StopHere();
    else
        QMetaObject::invokeMethod(
            this, [this] { StopHere(); }, Qt::QueuedConnection);
}

void QtSoundPlayer::PlayHere(const QString& file)
{
    // A new sound replaces the one playing, as the platform's play-once call does.
    m_player->stop();
    m_player->setSource(QUrl::fromLocalFile(file));
    m_player->play();
}

void QtSoundPlayer::StopHere()
{
    m_player->stop();
}

} // namespace lanjie
