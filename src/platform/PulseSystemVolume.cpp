/*
 * Turns volume commands into pactl argument lists and hands each one to the runner. The default
 * runner starts pactl detached; another runner can be passed in its place. Every command targets
 * the default sink.
 */
#include "platform/PulseSystemVolume.h"

#include <QProcess>

namespace lanjie {

PulseSystemVolume::PulseSystemVolume()
    : PulseSystemVolume([](const QStringList& arguments) {
          // Fixed program and fixed arguments, no shell in between.
          QProcess::startDetached(QStringLiteral("pactl"), arguments);
      })
{
}

PulseSystemVolume::PulseSystemVolume(Runner runner) : m_run(std::move(runner)) {}

void PulseSystemVolume::ToggleMute()
{
    m_run({QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("toggle")});
}

void PulseSystemVolume::VolumeUp()
{
    // Unmuting before the step is what makes volume up also end a mute.
    m_run({QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("0")});
    m_run({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("+2%")});
}

} // namespace lanjie
