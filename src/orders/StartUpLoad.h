#pragma once
// The start-up load of today's orders, without the main window: under the order store lock,
// today's day file is loaded into the grid (current cell on the last row) or, when there is
// none yet, the day-file folder is made; the last row is noted and the prompt sound played.

#include <QString>

namespace lanjie {

struct AppContext;

// Runs on an order worker. Returns the warning about a damaged day file for the operator
// (empty when there is nothing to tell); it is shown after the lock is released, so that the
// operator's answer holds up no other routine.
QString RunStartUpLoad(AppContext& ctx);

} // namespace lanjie
