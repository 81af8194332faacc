// The GTK + WebKitGTK window that shows the embedded front end.
#include "window.h"

#include <cstdio>

namespace tavrel::shell::gtk {

int run_window(const AppConfig&, AppState&, const std::function<Bridge&()>&) {
  std::fprintf(stderr, "the window is not built yet: start with --serve\n");
  return 2;
}

}  // namespace tavrel::shell::gtk
