#pragma once
// Routines the subsystems provide to each other through AppContext, so that no subsystem includes
// another's window. Every hook may be empty; the caller then does nothing.
//
// Set them once at start-up (or when the providing window is made), before any worker runs; they
// are read afterwards without a lock. Hooks marked "any thread" are provided by a window and queue
// their work to the window thread.

#include "web/Text.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <functional>
#include <map>
#include <utility>

class QWidget;

namespace lanjie {

struct AppHooks
{
    // ---- provided by the subsystems, called by the main window and the side toolbar ----------

    // The synchronisation of today's orders; the caller already runs it on an order worker.
    std::function<void()> synchronise;
    // Close request of the main window: messaging gateway logout, then voice box close.
    std::function<void()> gatewayLogout;
    std::function<void()> closeVoiceBox;
    // Creation of the main window when the operator has full rights.
    std::function<void()> openVoiceBox;
    // Intake window for the current caller number: non-modal as a child of `parent` (intake
    // timer) or modal without parent (pending-call list); returns when a modal window closed.
    // `pendingEntry` identifies the pending-call entry the window is for (0: none, "手动添加").
    std::function<void(QWidget* parent, bool modal, int pendingEntry)> openIntake;
    // Voicemail window, non-modal, child of `parent` (voicemail timer).
    std::function<void(QWidget* parent)> openVoicemail;
    // Targets of the messaging gateway's timers.
    std::function<void()> gatewayStartTick;
    std::function<void()> gatewaySyncTick;
    // Roll-up menu items by (group, item), other than "总记录" which is the synchronisation.
    std::map<std::pair<int, int>, std::function<void()>> menuActions;
    // Side toolbar buttons. `closeToolbar` closes the toolbar that was used (any thread).
    std::function<void()> openDispatch;
    // True when the completion was started (false: refused, the toolbar stays usable).
    std::function<bool(std::function<void()> closeToolbar)> completeOrder;
    std::function<void()> callTechnician;
    std::function<void()> hangUp;
    // The two notices of a dispatch besides its report (any thread): the dispatch message to the
    // messaging chat that switched the service on (nothing when none did), and the display line
    // to the LED display. Failures are the sender's; the dispatch goes on.
    std::function<void(const Text& message)> sendChatMessage;
    std::function<void(const Text& message)> sendToDisplay;

    // ---- provided by the main window (any thread) -------------------------------------------

    std::function<void()> showNetworkState;
    // Inserts a caller number at position 1 of the pending-call list (just below "手动添加").
    // Each entry gets an identity of its own, so removing it never hits another caller's entry.
    std::function<void(const QString& number)> insertPendingCall;
    // Removes the entry with that identity, if it is still there.
    std::function<void(int pendingEntry)> removePendingEntry;
    std::function<void()> startIntakeTimer;
    std::function<void()> startVoicemailTimer;
    // Starts (interval > 0) or stops (0) the gateway timers.
    std::function<void(int intervalMs)> setGatewayStartTimer;
    std::function<void(int intervalMs)> setGatewaySyncTimer;
    std::function<void(bool running)> setClockTimerRunning;
    std::function<void(const QString& text)> setClockText;
    std::function<void(int value, int maximum)> setProgress;
    std::function<void(const QString& text, const QColor& colour)> setStatusText;
    std::function<void(const QString& text, const QColor& colour)> setDisplayText;
    // Shows image bytes (PNG, JPEG, GIF) in the picture box; empty bytes clear it.
    std::function<void(const QByteArray& image)> showPicture;
};

} // namespace lanjie
