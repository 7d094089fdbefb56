#pragma once
// The automatic attendant's two settings: the ring at which it answers, and the silence value
// the voice box gets when its channels are set up. Loaded (LoadAttendantSettings in Settings)
// by the main window before it opens the voice box; changed by the voicemail window; read by
// the call handling on the window thread and by the voice box set-up.

#include <atomic>

namespace lanjie {

struct AttendantSettings
{
    std::atomic<int> ringCount{5};
    std::atomic<int> silenceValue{400};
};

} // namespace lanjie
