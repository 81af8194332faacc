// Service reminder commands: the customers area guards each (deleting also
// the delete action); the due count needs only a sign-in. One call into the
// reminders module each, arguments passed on unchanged.
#include "commands/registry.h"
#include "diary/reminders.h"

namespace tavrel::commands {

void register_reminder_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};
  const Guard area = guard::area("customers");

  def<NewReminder>(t, "create_reminder", both, area, {"input"},
                   [](Ctx& c, NewReminder input) { return reminders::create_reminder(c.db(), input); });

  def<int64_t, NewReminder>(
      t, "update_reminder", both, area, {"id", "input"},
      [](Ctx& c, int64_t id, NewReminder input) { reminders::update_reminder(c.db(), id, input); });

  def<int64_t>(t, "delete_reminder", both, guard::action("customers", "delete"), {"id"},
               [](Ctx& c, int64_t id) { reminders::delete_reminder(c.db(), id); });

  def<int64_t, std::string>(
      t, "set_reminder_status", both, area, {"id", "status"},
      [](Ctx& c, int64_t id, std::string status) { reminders::set_reminder_status(c.db(), id, status); });

  def_read<int64_t>(t, "list_customer_reminders", both, area, {"customerId"}, [](Ctx& c, int64_t customer_id) {
    return reminders::list_customer_reminders(c.db(), customer_id);
  });

  def_read<>(t, "list_open_reminders", both, area, {}, [](Ctx& c) { return reminders::list_open_reminders(c.db()); });

  def_read<>(t, "reminders_due_count", both, guard::signed_in(), {},
             [](Ctx& c) { return reminders::reminders_due_count(c.db()); });
}

}  // namespace tavrel::commands
