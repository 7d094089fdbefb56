#include "app/SubsystemHooks.h"

#include "app/AboutWindow.h"
#include "consumables/ConsumablesWindow.h"
#include "core/AppContext.h"
#include "dispatch/DispatchWindow.h"
#include "display/DisplayLink.h"
#include "gateway/DispatchNotices.h"
#include "gateway/Gateway.h"
#include "history/HistoryWindow.h"
#include "intake/IntakeWindow.h"
#include "orders/Completion.h"
#include "orders/Synchronisation.h"
#include "performance/PerformanceWindow.h"
#include "reflists/ItemAddWindow.h"
#include "reflists/LocationAddWindow.h"
#include "reflists/PersonnelWindow.h"
#include "settlement/SettlementWindow.h"
#include "telephony/ForwardingWindow.h"
#include "telephony/PhoneButtons.h"
#include "telephony/VoiceBox.h"
#include "telephony/VoicemailWindow.h"

#include <memory>

namespace lanjie {

std::shared_ptr<DispatchNotices> InstallSubsystemHooks(AppContext& ctx)
{
    AppHooks& h = ctx.hooks;

    // Order intake.
    h.openIntake = [&ctx](QWidget* parent, bool modal, int pendingEntry) {
        OpenIntakeWindow(ctx, parent, modal, pendingEntry);
    };

    // History window: non-modal, no parent.
    h.menuActions[MenuAction::History] = [&ctx] { HistoryWindow::Open(ctx); };
    // Dispatch, completion and synchronisation. The print choice is remembered from one dispatch
    // window to the next for as long as the program runs.
    auto printChoice = std::make_shared<bool>(false);
    h.openDispatch = [&ctx, printChoice] { DispatchWindow::Open(ctx, *printChoice); };
    h.completeOrder = [&ctx](std::function<void()> closeToolbar) {
        return StartCompletion(ctx, std::move(closeToolbar));
    };
    auto synchronisation = std::make_shared<Synchronisation>(ctx);
    h.synchronise = [synchronisation] { synchronisation->Run(); };

    // Settlement window: the last reply outlives the window, for as long as the program runs.
    auto settlementCache = std::make_shared<SettlementCache>();
    h.menuActions[MenuAction::Settlement] = [&ctx, settlementCache] { SettlementWindow::Open(ctx, *settlementCache); };

    // Reference lists and the about window.
    h.menuActions[MenuAction::ItemAdd] = [&ctx] { ItemAddWindow::Open(ctx.config, ctx.messages); };
    h.menuActions[MenuAction::Personnel] = [&ctx] { PersonnelWindow::Open(ctx.config, ctx.messages); };
    h.menuActions[MenuAction::Locations] = [&ctx] { LocationAddWindow::Open(ctx.config, ctx.messages); };
    h.menuActions[MenuAction::About] = [&ctx] { AboutWindow::Open(ctx.programFolder); };

    // Consumables catalogue and performance rating: non-modal, no parent.
    h.menuActions[MenuAction::Consumables] = [&ctx] { ConsumablesWindow::Open(ctx); };
    h.menuActions[MenuAction::Performance] = [&ctx] { PerformanceWindow::Open(ctx); };

    // Voice box.
    if (ctx.voiceBox) {
        VoiceBox* box = ctx.voiceBox;
        h.openVoiceBox = [box] { box->OpenVoiceBox(); };
        h.closeVoiceBox = [box] { box->CloseVoiceBox(); };
        h.hangUp = [box] { box->SetHook(0, 0); };
    }

    // Voicemail window, night-duty forwarding and the side toolbar's 电话.
    h.openVoicemail = [&ctx](QWidget* parent) { VoicemailWindow::Open(ctx, parent); };
    h.menuActions[MenuAction::Voicemail] = [&ctx] { VoicemailWindow::Open(ctx, nullptr); };
    h.menuActions[MenuAction::Forwarding] = [&ctx] { ForwardingWindow::Open(ctx); };
    h.callTechnician = [&ctx] { CallTechnician(ctx); };

    // LED display.
    if (ctx.display) {
        DisplayLink* link = ctx.display;
        h.sendToDisplay = [link](const Text& text) { link->SendToDisplay(text); };
    }
    // Messaging gateway and the group-bot webhooks. The notices of a dispatch are queued and go
    // out on senders of their own; the close gives them up together with the gateway's requests.
    auto notices = std::make_shared<DispatchNotices>(ctx.config, ctx.gateway);
    Gateway* gateway = ctx.gateway;
    if (gateway) {
        h.menuActions[MenuAction::GatewayLogin] = [gateway] { gateway->StartLogin(); };
        h.gatewayPoll = [gateway] { gateway->OnStartTimerTick(); };
        h.gatewayReceive = [gateway] { gateway->OnSyncTimerTick(); };
        h.gatewayPictureClicked = [gateway] { gateway->OnPictureBoxClicked(); };
        // A chat named by a start command: the chat's kept notices are tried again.
        QObject::connect(gateway, &Gateway::ChatReady, notices.get(), &DispatchNotices::RetryChat);
    }
    h.gatewayLogout = [gateway, notices] {
        // Everything under way gives up at once; the logout has its own short bound meanwhile.
        if (gateway)
            gateway->Shutdown();
        notices->Cancel();
        if (gateway)
            gateway->Logout();
        notices->Stop();
    };
    h.sendDispatchNotice = [notices](const Text& message) { notices->Queue(message); };
    return notices;
}

} // namespace lanjie
