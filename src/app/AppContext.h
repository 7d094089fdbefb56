#pragma once
// Process-wide values, made once at start-up and passed by reference to every window and
// routine that needs them. No singletons: tests build one over a temporary folder and fakes.
//
// Members are added by the subsystems as they arrive; keep each group together.

#include "app/ConfigFiles.h"
#include "app/LoginState.h"

#include <filesystem>

namespace lanjie {

class Clock;
class SoundPlayer;
class MessageBoxes;
class NetworkStatus;
class SystemVolume;

struct AppContext
{
    std::filesystem::path programFolder;
    ConfigFiles& config;
    LoginState login;

    // Ports.
    Clock& clock;
    SoundPlayer& sound;
    MessageBoxes& messages;
    NetworkStatus& network;
    SystemVolume& volume;

    // Subsystems (added by their owners below this line).
};

} // namespace lanjie
