#include "app/SubsystemHooks.h"

#include "app/AboutWindow.h"
#include "core/AppContext.h"
#include "display/DisplayLink.h"
#include "gateway/Gateway.h"
#include "gateway/Webhook.h"
#include "orders/Completion.h"
#include "consumables/ConsumablesWindow.h"
#include "dispatch/DispatchWindow.h"
#include "history/HistoryWindow.h"
#include "intake/IntakeWindow.h"
#include "reflists/ItemAddWindow.h"
#include "reflists/LocationAddWindow.h"
#include "performance/PerformanceWindow.h"
#include "reflists/PersonnelWindow.h"
#include "settlement/SettlementWindow.h"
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
    // Messaging gateway and the group-bot webhooks.
    if (Gateway* gateway = ctx.gateway) {
        h.menuActions[MenuAction::GatewayLogin] = [gateway] { gateway->StartLogin(); };
        h.gatewayPoll = [gateway] { gateway->OnStartTimerTick(); };
        h.gatewayReceive = [gateway] { gateway->OnSyncTimerTick(); };
        h.gatewayPictureClicked = [gateway] { gateway->OnPictureBoxClicked(); };
        h.gatewayLogout = [gateway] { gateway->Logout(); };
    }
    h.sendDispatchNotice = [&ctx](const Text& message) {
        if (ctx.gateway)
            ctx.gateway->SendDispatchMessage(message);
        PostWebhookNotices(ctx.config, message, ctx.workers);
    };
}

} // namespace lanjie
