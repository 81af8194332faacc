// Commands the front end's shell calls: start-up timings, first render, print.
#include "registry.h"

namespace tavrel::commands {

void register_shell_commands(Table& t) { (void)t; }

}  // namespace tavrel::commands
