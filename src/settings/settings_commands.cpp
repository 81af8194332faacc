// Application and settings commands.
#include "commands/registry.h"
#include "settings/settings.h"
#include "settings/settings_records.h"
#include "staff/audit.h"
#include "staff/employees.h"

namespace tavrel::commands {

void register_app_commands(Table& t) {
  def_read<>(t, "app_bootstrap", {Svc::db}, guard::none(), {}, [](Ctx& c) {
    AppBootstrap b;
    // get_settings takes and releases the lock by itself, before the employees are counted, so the
    // two values are not one snapshot.
    b.settings = settings::get_settings(c.db());
    b.employee_count = employees::employee_count(c.db());
    b.app_version = TAVREL_VERSION;  // the build's project version
    return b;
  });

  def_read<>(t, "get_settings", {Svc::db}, guard::none(), {}, [](Ctx& c) { return settings::get_settings(c.db()); });

  // The record replaces the stored one whole: an optional field left out of the call, such as
  // `logo`, is saved as its default.
  def<ShopSettings>(t, "save_settings", {Svc::db, Svc::session}, guard::owner_or_first_run(), {"settings"},
                    [](Ctx& c, ShopSettings s) {
                      settings::save_settings(c.db(), s);
                      // Runs only after the save has returned, so a refused save leaves no entry.
                      audit::record_action(c.db(), c.session(), "update_settings", "settings", std::nullopt, "");
                    });
}

}  // namespace tavrel::commands
