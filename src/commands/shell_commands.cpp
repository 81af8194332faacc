// Commands the front end's shell calls: start-up timings, the first-render
// report and the native print hook.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "commands/registry.h"
#include "core/local_time.h"

namespace tavrel::commands {

// Appends one line to the log, creating it readable by the user alone.
// The log is a convenience: failing to write it fails nothing.
static void append_line(const std::filesystem::path& file, const std::string& line) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void register_shell_commands(Table& t) {
  def<>(t, "startup_timings", {Svc::timings}, guard::none(), {}, [](Ctx& c) { return c.timings(); });

  def<uint64_t>(t, "record_first_render", {Svc::app, Svc::timings}, guard::none(), {"firstRenderMs"},
                [](Ctx& c, uint64_t first_render_ms) {
                  const auto& tm = c.timings();
                  std::string line = local_time_text("%Y-%m-%d %H:%M:%S") + " db_open=" + std::to_string(tm.db_open_ms) +
                                     "ms backend_ready=" + std::to_string(tm.backend_ready_ms) +
                                     "ms first_render=" + std::to_string(first_render_ms) + "ms";
                  std::fprintf(stderr, "\n[startup] %s\n", line.c_str());
                  append_line(app_path_resolver(c.app()) / "startup.log", line);
                });

  def<>(t, "native_print", {Svc::webviewWindow}, guard::none(), {}, [](Ctx&) -> int64_t {
    throw AppError::message("native_print is only implemented on macOS");
  });
}

}  // namespace tavrel::commands
