// Appointment commands: each one area guard (deleting also the delete action)
// and one call into the diary, arguments passed on unchanged.
#include "commands/registry.h"
#include "diary/scheduling.h"

namespace tavrel::commands {

// Registers the seven appointment commands, four that write through def and three that read
// through def_read. A call is checked against its guard, then the lambda hands the arguments to
// the scheduling function of the same name on c.db(). The template types, the argument names and
// the lambda's parameters describe the same list three times, so all three must keep one order.
void register_appointment_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};
  const Guard area = guard::area("appointments");

  def<NewAppointment>(t, "create_appointment", both, area, {"input"},
                      [](Ctx& c, NewAppointment input) { return scheduling::create_appointment(c.db(), input); });

  def<int64_t, NewAppointment>(
      t, "update_appointment", both, area, {"id", "input"},
      [](Ctx& c, int64_t id, NewAppointment input) { scheduling::update_appointment(c.db(), id, input); });

  def<int64_t, std::string>(
      t, "set_appointment_status", both, area, {"id", "status"},
      [](Ctx& c, int64_t id, std::string status) { scheduling::set_appointment_status(c.db(), id, status); });

  def<int64_t>(t, "delete_appointment", both, guard::action("appointments", "delete"), {"id"},
               [](Ctx& c, int64_t id) { scheduling::delete_appointment(c.db(), id); });

  def_read<int64_t>(t, "get_appointment", both, area, {"id"},
                    [](Ctx& c, int64_t id) { return scheduling::get_appointment(c.db(), id); });

  // Both arguments are strings, so a swapped pair would still compile; only the order of the names
  // keeps "from" first.
  def_read<std::string, std::string>(
      t, "list_appointments", both, area, {"from", "to"},
      [](Ctx& c, std::string from, std::string to) { return scheduling::list_appointments(c.db(), from, to); });

  // The argument names are the camelCase keys a caller sends; excludeId is optional and reaches
  // scheduling as none when left out.
  def_read<int64_t, std::string, std::string, std::optional<int64_t>>(
      t, "appointment_conflicts", both, area, {"employeeId", "startAt", "endAt", "excludeId"},
      [](Ctx& c, int64_t employee_id, std::string start, std::string end, std::optional<int64_t> exclude_id) {
        return scheduling::appointment_conflicts(c.db(), employee_id, start, end, exclude_id);
      });
}

}  // namespace tavrel::commands
