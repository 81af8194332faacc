// Process start-up: the run routine and the start-up hook that opens the
// database and registers the states every command looks up.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "shell/bridge.h"
#include "shell/config.h"

namespace tavrel::shell {

// The states the start-up hook registers, in order: the database, the
// session (signed out) and the start-up timings. Pointers in `services`
// stay null until each is registered.
struct AppState {
  std::unique_ptr<DbState> db;
  SessionState session;
  AppHandle app;
  StartupTimings timings;
  CallingWindow window;
  commands::Services services;
  // Run just before the process replaces itself (the browser host hands on
  // its port and token).
  std::function<void()> before_restart;
  // Shows a start-up refusal, or a restart that failed, to the person (the
  // window's message dialog; from any thread); the text also goes to
  // standard error.
  std::function<void(const char* text)> show_refusal;
  // The window's own file chooser, opened in `folder`, for a backup to restore: the file chosen,
  // or none when it was closed without one. Set by the window before `setup` runs; a shell
  // without a window (the browser host) has none.
  std::function<std::optional<std::string>(const std::filesystem::path& folder)> choose_backup;
};

// Whole milliseconds between two instants (the fraction is dropped).
int64_t elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

// The start-up hook. Takes the data folder's lock before anything else
// touches the folder; ends the process with status 1 and "Tavrel is already
// running with this data folder." when another process holds it, and with
// "failed to open database: ..." (and no timing line) when the database
// cannot be opened.
void setup_app(AppState& st, std::chrono::steady_clock::time_point start);

// The window: opens it from the configuration, calls `setup` once it is on
// screen, then loads the page and runs the event loop until it is closed.
using WindowRunner =
    std::function<int(const AppConfig& config, AppState& state, const std::function<Bridge&()>& setup)>;

// The run routine: `tavrel` opens the window, `tavrel --serve [--port N]`
// serves the front end to a browser on 127.0.0.1.
int run(int argc, char** argv, const WindowRunner& window);

}  // namespace tavrel::shell
