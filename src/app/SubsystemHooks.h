#pragma once
// Puts the subsystems' routines into the context's hooks: what the main window, its timers, the
// menu and the side toolbar call. One place, so the wiring of the program is readable at once.

#include <memory>

namespace lanjie {

struct AppContext;
class DispatchNotices;

// Returns the senders of the dispatch notices (the hooks keep them too), for the start-up to show
// their reports on the main window.
std::shared_ptr<DispatchNotices> InstallSubsystemHooks(AppContext& ctx);

} // namespace lanjie
