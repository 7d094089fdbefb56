#include "app/SubsystemHooks.h"

#include "app/AppContext.h"
#include "orders/IntakeWindow.h"

namespace lanjie {

void InstallSubsystemHooks(AppContext& ctx)
{
    AppHooks& h = ctx.hooks;
    h.openIntake = [&ctx](QWidget* parent, bool modal, int pendingEntry) {
        OpenIntakeWindow(ctx, parent, modal, pendingEntry);
    };
}

} // namespace lanjie
