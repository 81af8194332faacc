// Application, settings, backup and audit commands.
#include "registry.h"

namespace tavrel::commands {

void register_app_commands(Table& t) {
  def<>(t, "startup_timings", {Svc::timings}, guard::none(), {},
        [](Ctx& c) { return c.timings(); });
}

}  // namespace tavrel::commands
