// Process entry: runs the shell (the window, or the browser host with --serve).
#include "shell/startup.h"

#ifdef TAVREL_WITH_GTK
#include "shell/gtk/window.h"
#endif

int main(int argc, char** argv) {
#ifdef TAVREL_WITH_GTK
  return tavrel::shell::run(argc, argv, tavrel::shell::gtk::run_window);
#else
  return tavrel::shell::run(argc, argv, nullptr);
#endif
}
