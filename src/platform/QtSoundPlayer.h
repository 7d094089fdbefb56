#pragma once
// Sound player on QMediaPlayer (QSoundEffect hangs without an audio device). The player lives on
// the thread that made this object (the window thread); calls from other threads are queued to
// it. A missing file, or no audio device, is silence.

#include "platform/SoundPlayer.h"

#include <QObject>

class QAudioOutput;
class QMediaPlayer;

namespace lanjie {

class QtSoundPlayer final : public QObject, public SoundPlayer
{
    Q_OBJECT

public:
    explicit QtSoundPlayer(QObject* parent = nullptr);
    ~QtSoundPlayer() override;

    void Play(const std::filesystem::path& file) override;
    void Stop() override;

private:
    void PlayHere(const QString& file);
    void StopHere();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};

} // namespace lanjie
