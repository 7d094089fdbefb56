#pragma once
// The automatic attendant's two settings (section 智能客服 of 系统配置.ini): the ring at which
// it answers, and the silence value the voice box gets when its channels are set up.
// Loaded by the main window before it opens the voice box; changed by the voicemail window;
// read by the call handling on the window thread and by the voice box set-up.

#include <atomic>

namespace lanjie {

class ConfigFiles;

struct AttendantSettings
{
    std::atomic<int> ringCount{5};
    std::atomic<int> silenceValue{400};
};

// An empty stored value is replaced by the default, written back to the file and used;
// anything else is used as its integer value.
void LoadAttendantSettings(ConfigFiles& config, AttendantSettings& settings);

} // namespace lanjie
