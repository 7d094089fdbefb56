#pragma once
// Process-wide values, made once at start-up and passed by reference to every window and
// routine that needs them. No singletons: tests build one over a temporary folder and fakes.
//
// Members are added by the subsystems as they arrive; keep each group together.

#include "app/AppHooks.h"
#include "app/ConfigFiles.h"
#include "app/LoginState.h"
#include "orders/OrderStore.h"
#include "orders/OrderWorkers.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace lanjie {

class Clock;
class SoundPlayer;
class MessageBoxes;
class NetworkStatus;
class SystemVolume;

// Values of the main window that other windows and routines read (and a few write).
struct MainWindowValues
{
    // The grid row last picked with a click in its column 0.
    std::atomic<int> selectedOrderRow{0};
    // The grid's last row after the start-up load, and the new row after each order creation.
    std::atomic<int> lastRowIndex{0};
    // Attendant settings, read when the main window opens.
    std::atomic<int> attendantRings{5};
    std::atomic<int> attendantSilence{400};

    // The latest caller number: written by the call handling (any thread) and the pending-call list.
    Text CurrentCaller() const
    {
        std::lock_guard lock(m_callerLock);
        return m_currentCaller;
    }
    void SetCurrentCaller(const Text& number)
    {
        std::lock_guard lock(m_callerLock);
        m_currentCaller = number;
    }

private:
    mutable std::mutex m_callerLock;
    Text m_currentCaller;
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

    // Subsystems (added by their owners below this line).

    // Work orders: the order grid's data with the order store lock.
    OrderStore orders{};
    MainWindowValues mainWindow{};
    // Routines and window services that subsystems provide to each other; any may stay empty.
    AppHooks hooks{};
    // Last member on purpose: destroyed first, it waits for running workers while everything
    // they use still exists.
    OrderWorkers workers{};
};

} // namespace lanjie
