#pragma once
// Routines the subsystems provide to each other through AppContext, so that no subsystem includes
// another's window: open this window, run this routine. Set once at start-up in the program's
// wiring, before any worker runs; read afterwards without a lock. They only point downward:
// what a routine has to tell a window goes through a Qt signal the window connects to.

#include "web/Text.h"

#include <functional>
#include <map>

class QWidget;

namespace lanjie {

class Text;

// What a roll-up menu item does, carried by the item itself, so that inserting a caption never
// shifts another item's action.
enum class MenuAction {
    None,
    Synchronise, // "总记录"
    History,
    Performance,
    Settlement,
    Consumables,
    ItemAdd,
    Personnel,
    Locations,
    Forwarding,
    Voicemail,
    GatewayLogin,
    About,
};

struct AppHooks
{
    // The synchronisation of today's orders; the caller already runs it on an order worker.
    std::function<void()> synchronise;
    // Close request of the main window: the voice box closes.
    std::function<void()> closeVoiceBox;
    // Creation of the main window when the operator has full rights.
    std::function<void()> openVoiceBox;
    // Intake window for the current caller number: non-modal as a child of `parent` (intake
    // timer) or modal without parent (pending-call list); returns when a modal window closed.
    // `pendingEntry` identifies the pending-call entry the window is for (0: none, "手动添加").
    std::function<void(QWidget* parent, bool modal, int pendingEntry)> openIntake;
    // Voicemail window, non-modal, child of `parent` (voicemail timer).
    std::function<void(QWidget* parent)> openVoicemail;
    // Roll-up menu items, other than "总记录" which is the synchronisation; an action without a
    // routine does nothing yet.
    std::map<MenuAction, std::function<void()>> menuActions;
    // Side toolbar buttons. `closeToolbar` closes the toolbar that was used (any thread).
    std::function<void()> openDispatch;
    // True when the completion was started (false: refused, the toolbar stays usable).
    std::function<bool(std::function<void()> closeToolbar)> completeOrder;
    std::function<void()> callTechnician;
    std::function<void()> hangUp;
    // A line for the LED display (any thread); nothing is done with the result.
    std::function<void(const Text& text)> sendToDisplay;
    // Messaging gateway: a tick of its start timer (one login poll) and of its sync timer (the
    // receive loop), a click on the picture box, the close request's logout (which also gives up
    // the dispatch notices still under way).
    std::function<void()> gatewayPoll;
    std::function<void()> gatewayReceive;
    std::function<void()> gatewayPictureClicked;
    std::function<void()> gatewayLogout;
    // A dispatch's message for the chat that started the service and the group-bot webhooks;
    // called on the dispatch's worker after its display line, queues the notices and returns at
    // once (they go out on senders of their own).
    std::function<void(const Text& message)> sendDispatchNotice;
};

} // namespace lanjie
