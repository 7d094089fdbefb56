#pragma once
// Process-wide values, made once at start-up and passed by reference to every window and
// routine that needs them. No singletons: tests build one over a temporary folder and fakes.
//
// Members are added by the subsystems as they arrive; keep each group together.

#include "core/AppHooks.h"
#include "core/AttendantSettings.h"
#include "core/ConfigFiles.h"
#include "core/CurrentCaller.h"
#include "core/LoginState.h"
#include "core/OrderEvents.h"
#include "core/OrderStore.h"
#include "core/OrderWorkers.h"
#include "core/Outbox.h"
#include "core/PickedOrder.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace lanjie {

class Clock;
class SoundPlayer;
class MessageBoxes;
class NetworkStatus;
class SystemVolume;
class Printer;
class VoiceBox;
class DisplayLink;
class Gateway;

// Values of the main window that other windows and routines read (and a few write).
struct MainWindowValues
{
    // The grid row last picked with a click in its column 0.
    std::atomic<int> selectedOrderRow{0};
    // What that row held when it was picked (PickOrderRow), so dispatch and completion can find
    // the order again after a synchronisation moved it.
    PickedOrderRecord picked;
    // The grid's last row after the start-up load, and the new row after each order creation.
    std::atomic<int> lastRowIndex{0};
    // Attendant settings (ring count, silence value), read when the main window opens.
    AttendantSettings attendant;
    // The latest caller number: written by the call handling (any thread) and the pending-call list.
    CurrentCaller caller;
};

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
    Printer& printer;

    // Subsystems (added by their owners below this line).

    // Work orders: the order grid's data with the order store lock.
    OrderStore orders{};
    MainWindowValues mainWindow{};
    // What the order routines tell the main window (any thread).
    OrderEvents events{};
    // Routines and windows that subsystems provide to each other (downward only).
    AppHooks hooks{};
    // The voice box; null until the program made one (tests without telephony leave it so).
    VoiceBox* voiceBox = nullptr;
    // The LED display link; null until the program made one.
    DisplayLink* display = nullptr;
    // The messaging gateway; null until the program made one.
    Gateway* gateway = nullptr;
    // Uploads and reports the web service has not taken yet, in order, kept on disk.
    Outbox outbox{programFolder};
    // Last member on purpose: destroyed first, it waits for running workers while everything
    // they use still exists.
    OrderWorkers workers{};
};

} // namespace lanjie
