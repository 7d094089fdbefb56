#pragma once
// Puts the subsystems' routines into the context's hooks: what the main window, its timers, the
// menu and the side toolbar call. One place, so the wiring of the program is readable at once.

namespace lanjie {

struct AppContext;

void InstallSubsystemHooks(AppContext& ctx);

} // namespace lanjie
