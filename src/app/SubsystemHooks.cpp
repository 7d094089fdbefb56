#include "app/SubsystemHooks.h"

#include "app/AboutWindow.h"
#include "core/AppContext.h"
#include "orders/Completion.h"
#include "orders/DispatchWindow.h"
#include "orders/HistoryWindow.h"
#include "orders/IntakeWindow.h"
#include "orders/ItemAddWindow.h"
#include "orders/LocationAddWindow.h"
#include "orders/PersonnelWindow.h"
#include "orders/Synchronisation.h"
#include "telephony/ForwardingWindow.h"
#include "telephony/PhoneButtons.h"
#include "telephony/VoiceBox.h"
#include "telephony/VoicemailWindow.h"

#include <memory>

namespace lanjie {

void InstallSubsystemHooks(AppContext& ctx)
{
    AppHooks& h = ctx.hooks;

    // Order intake.
    h.openIntake = [&ctx](QWidget* parent, bool modal, int pendingEntry) {
        OpenIntakeWindow(ctx, parent, modal, pendingEntry);
    };

    // History window (menu group 1): non-modal, no parent.
    h.menuActions[{1, 0}] = [&ctx] { HistoryWindow::Open(ctx); };
    // Dispatch, completion and synchronisation. The print choice is remembered from one dispatch
    // window to the next for as long as the program runs.
    auto printChoice = std::make_shared<bool>(false);
    h.openDispatch = [&ctx, printChoice] { DispatchWindow::Open(ctx, *printChoice); };
    h.completeOrder = [&ctx](std::function<void()> closeToolbar) {
        return StartCompletion(ctx, std::move(closeToolbar));
    };
    auto synchronisation = std::make_shared<Synchronisation>(ctx);
    h.synchronise = [synchronisation] { synchronisation->Run(); };

    // Reference lists and the about window (menu group 3).
    h.menuActions[{3, 0}] = [&ctx] { ItemAddWindow::Open(ctx.config, ctx.messages); };
    h.menuActions[{3, 1}] = [&ctx] { PersonnelWindow::Open(ctx.config, ctx.messages); };
    h.menuActions[{3, 2}] = [&ctx] { LocationAddWindow::Open(ctx.config, ctx.messages); };
    h.menuActions[{3, 6}] = [&ctx] { AboutWindow::Open(ctx.programFolder); };

    // Voice box.
    if (ctx.voiceBox) {
        VoiceBox* box = ctx.voiceBox;
        h.openVoiceBox = [box] { box->OpenVoiceBox(); };
        h.closeVoiceBox = [box] { box->CloseVoiceBox(); };
        h.hangUp = [box] { box->SetHook(0, 0); };
    }

    // Voicemail window, night-duty forwarding and the side toolbar's 电话 (menu group 3).
    h.openVoicemail = [&ctx](QWidget* parent) { VoicemailWindow::Open(ctx, parent); };
    h.menuActions[{3, 4}] = [&ctx] { VoicemailWindow::Open(ctx, nullptr); };
    h.menuActions[{3, 3}] = [&ctx] { ForwardingWindow::Open(ctx); };
    h.callTechnician = [&ctx] { CallTechnician(ctx); };
}

} // namespace lanjie
