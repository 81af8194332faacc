// Commands the front end's shell calls: start-up timings, the first-render
// report and the native print hook.
#include <cstdio>
#include <ctime>
#include <fstream>

#include "commands/registry.h"

namespace tavrel::commands {

static std::string local_time_text() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void register_shell_commands(Table& t) {
  def<>(t, "startup_timings", {Svc::timings}, guard::none(), {}, [](Ctx& c) { return c.timings(); });

  def<uint64_t>(t, "record_first_render", {Svc::app, Svc::timings}, guard::none(), {"firstRenderMs"},
                [](Ctx& c, uint64_t first_render_ms) {
                  const auto& tm = c.timings();
                  std::string line = local_time_text() + " db_open=" + std::to_string(tm.db_open_ms) +
                                     "ms backend_ready=" + std::to_string(tm.backend_ready_ms) +
                                     "ms first_render=" + std::to_string(first_render_ms) + "ms";
                  std::fprintf(stderr, "\n[startup] %s\n", line.c_str());
                  auto dir = app_path_resolver(c.app());
                  // The log is a convenience: failing to write it fails nothing.
                  std::ofstream log(dir / "startup.log", std::ios::app);
                  if (log) log << line << "\n";
                });

  def<>(t, "native_print", {Svc::webviewWindow}, guard::none(), {}, [](Ctx&) -> int64_t {
    throw AppError::message("native_print is only implemented on macOS");
  });
}

}  // namespace tavrel::commands
