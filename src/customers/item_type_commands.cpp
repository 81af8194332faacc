// Item type and custom field commands.
#include "customers/presets.h"
#include "commands/registry.h"

namespace tavrel::commands {

void register_item_type_commands(Table& t) {
  def<std::string>(t, "seed_trade_preset", {Svc::db, Svc::session}, guard::owner_or_first_run(), {"preset"},
                   [](Ctx& c, std::string preset) { presets::seed_trade_preset(c.db(), preset); });
}

}  // namespace tavrel::commands
