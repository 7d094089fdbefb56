#pragma once
// The system volume commands on Linux, through PulseAudio's `pactl` (also served by PipeWire's
// PulseAudio layer) on the default output. Mute toggles; volume up raises by 2 % and, like the
// Windows command it stands for, ends a mute. The commands run without waiting; a machine
// without pactl or without a sound server simply keeps its volume.

#include "platform/SystemVolume.h"

#include <QStringList>
#include <functional>

namespace lanjie {

class PulseSystemVolume final : public SystemVolume
{
public:
    // Runs one pactl command (arguments only); the default starts it detached.
    using Runner = std::function<void(const QStringList& arguments)>;

    PulseSystemVolume();
    explicit PulseSystemVolume(Runner runner);

    void ToggleMute() override;
    void VolumeUp() override;

private:
    Runner m_run;
};

} // namespace lanjie
