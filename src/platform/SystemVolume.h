#pragma once
// System volume port: the two commands the call handling sends (mute toggle, volume up).

namespace lanjie {

class SystemVolume
{
public:
    virtual ~SystemVolume() = default;
    virtual void ToggleMute() = 0;
    virtual void VolumeUp() = 0;
};

} // namespace lanjie
