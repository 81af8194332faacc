// Application, settings, backup and audit commands.
#include "registry.h"

namespace tavrel::commands {

void register_app_commands(Table& t) {
  (void)t;
}

}  // namespace tavrel::commands
