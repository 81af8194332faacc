// Staff and sign-in commands.
#include "registry.h"

namespace tavrel::commands {

void register_staff_commands(Table& t) {
  def<>(t, "sign_out", {Svc::session}, guard::none(), {}, [](Ctx& c) { session::sign_out(c.session()); });
}

}  // namespace tavrel::commands
