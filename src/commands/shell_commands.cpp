// Commands the front end's shell calls: start-up timings, the first-render
// report and the native print hook (the window's print dialog, set up for the
// paper the page asks for).
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "commands/registry.h"
#include "core/local_time.h"

namespace tavrel::commands {

constexpr double kPaperMinMm = 10;
constexpr double kPaperMaxMm = 2000;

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

// A paper between 10 mm and 2 m a side: a label's or a sheet's, never an error's.
static void check_paper(const PrintPaper& p) {
  for (double side : {p.width_mm, p.height_mm})
    if (!std::isfinite(side) || side < kPaperMinMm || side > kPaperMaxMm)
      throw AppError::message("The paper size must be between 10 and 2000 mm a side.");
}

void register_shell_commands(Table& t) {
  def_read<>(t, "startup_timings", {Svc::timings}, guard::none(), {}, [](Ctx& c) { return c.timings(); });

  def_read<uint64_t>(t, "record_first_render", {Svc::app, Svc::timings}, guard::none(), {"firstRenderMs"},
                     [](Ctx& c, uint64_t first_render_ms) {
                       const auto& tm = c.timings();
                       std::string line = local_time_text("%Y-%m-%d %H:%M:%S") +
                                          " db_open=" + std::to_string(tm.db_open_ms) +
                                          "ms backend_ready=" + std::to_string(tm.backend_ready_ms) +
                                          "ms first_render=" + std::to_string(first_render_ms) + "ms";
                       std::fprintf(stderr, "\n[startup] %s\n", line.c_str());
                       append_line(app_path_resolver(c.app()) / "startup.log", line);
                     });

  // The page hands over the paper it is laid out for; a shell without a print of its own
  // answers the fixed refusal and the page prints by itself.
  def_read<std::optional<PrintPaper>>(t, "native_print", {Svc::webviewWindow}, guard::none(), {"paper"},
                                      [](Ctx& c, std::optional<PrintPaper> paper) {
                                        if (paper) check_paper(*paper);
                                        if (!c.window().print)
                                          throw AppError::message("native_print is only implemented on macOS");
                                        c.window().print(paper);
                                      });
}

}  // namespace tavrel::commands
