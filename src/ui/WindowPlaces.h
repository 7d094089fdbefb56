#pragma once
// Tool windows open where the operator expects them and come back where they were left.
//
// The first time on a workstation a window opens centred on the main window (on the screen when
// there is none), and never over the intake window of a live caller: it then moves beside it.
// From then on it opens where the operator last left it, with its size when it can be resized and
// maximised when it was, as long as that place is still on a screen (a monitor unplugged since
// sends it back to the default place). The place is kept per window in the system configuration
// file of the workstation (section 窗口) when the window is hidden or closed.

class QWidget;

namespace lanjie {

class ConfigFiles;

// Places `window` (not shown yet) and remembers its place under `name` from now on.
void PlaceAndRemember(QWidget* window, ConfigFiles& config, const char* name);

} // namespace lanjie
