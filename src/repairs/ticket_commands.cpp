// Ticket commands: booking a repair in, edits, deletion, the lists, one
// repair with its timeline, the status set, the dashboard counts, notes and
// status changes with the automatic customer notices.
#include "commands/registry.h"
#include "notify/notify.h"
#include "repairs/tickets.h"
#include "settings/config_records.h"

namespace tavrel::commands {

namespace {

// Queues the automatic notice of a ticket event (by SMS to a phone, else by
// e-mail to an address, as the channels that are on allow) and wakes the
// sender, which sends it on its own thread.
// The ticket or its status is already saved, so nothing here may fail the
// command: every failure is dropped.
void automatic_notice(DbState& db, int64_t ticket_id, std::string_view event, bool NotifyConfig::*wanted,
                      const std::optional<std::string>& ready_status = std::nullopt) {
  try {
    const NotifyConfig cfg = notify::load_config(db);
    if (!(cfg.*wanted)) return;
    if (ready_status && !tickets::status_is_ready(db, *ready_status)) return;
    if (notify::queue_automatic_notice(db, cfg, ticket_id, event)) notify::wake_sender();
  } catch (const std::exception&) {
    // A notice that cannot be queued is simply not sent.
  }
}

}  // namespace

void register_ticket_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};
  const Guard repairs = guard::area("repairs");

  def<NewTicket>(t, "create_ticket", both, repairs, {"input"}, [](Ctx& c, NewTicket input) {
    // The creator is whoever is signed in, whatever the caller sent.
    input.created_by = session::current_employee_id(c.session());
    int64_t id = tickets::create_ticket(c.db(), input);
    automatic_notice(c.db(), id, "received", &NotifyConfig::auto_notify_received);
    return id;
  });

  def<int64_t, TicketEdit>(t, "update_ticket", both, repairs, {"id", "edit"},
                           [](Ctx& c, int64_t id, TicketEdit edit) { tickets::update_ticket(c.db(), id, edit); });

  def<int64_t>(t, "delete_ticket", both, guard::action("repairs", "delete"), {"id"},
               [](Ctx& c, int64_t id) { tickets::delete_ticket(c.db(), id); });

  def_read<int64_t>(t, "get_ticket", both, repairs, {"id"},
                    [](Ctx& c, int64_t id) { return tickets::get_ticket(c.db(), id); });

  def_read<std::optional<std::string>, std::optional<std::string>>(
      t, "list_tickets", both, repairs, {"filter", "search"},
      [](Ctx& c, std::optional<std::string> filter, std::optional<std::string> search) {
        return tickets::list_tickets(c.db(), filter, search);
      });

  def_read<int64_t>(t, "list_customer_tickets", both, repairs, {"customerId"},
                    [](Ctx& c, int64_t customer_id) { return tickets::list_customer_tickets(c.db(), customer_id); });

  def_read<>(t, "list_ticket_statuses", {Svc::db}, guard::none(), {},
             [](Ctx& c) { return tickets::list_ticket_statuses(c.db()); });

  def_read<>(t, "dashboard_counts", both, guard::signed_in(), {},
             [](Ctx& c) { return tickets::dashboard_counts(c.db()); });

  def<int64_t, std::string, std::optional<int64_t>>(
      t, "add_ticket_note", both, repairs, {"ticketId", long_text("note", "Note"), "employeeId"},
      [](Ctx& c, int64_t ticket_id, std::string note, std::optional<int64_t> employee_id) {
        tickets::add_ticket_note(c.db(), ticket_id, note, acting_employee(c, employee_id));
      });

  def<int64_t, std::string, std::optional<int64_t>>(
      t, "set_ticket_status", both, repairs, {"ticketId", "statusKey", "employeeId"},
      [](Ctx& c, int64_t ticket_id, std::string status_key, std::optional<int64_t> employee_id) {
        tickets::set_ticket_status(c.db(), ticket_id, status_key, acting_employee(c, employee_id));
        // Also when the ticket already stood in that status: the ready notice goes again.
        automatic_notice(c.db(), ticket_id, "ready", &NotifyConfig::auto_notify_ready, status_key);
      });
}

}  // namespace tavrel::commands
