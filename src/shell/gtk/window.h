// The GTK + WebKitGTK window that shows the embedded front end.
#pragma once

#include <functional>

#include "shell/bridge.h"
#include "shell/config.h"
#include "shell/startup.h"

namespace tavrel::shell::gtk {

// Opens the window from the configuration, runs `setup` (the start-up hook)
// once it is on screen, then loads the page and runs the event loop until
// the window is closed.
int run_window(const AppConfig& config, AppState& state, const std::function<Bridge&()>& setup);

}  // namespace tavrel::shell::gtk
