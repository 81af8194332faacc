// Staff, sign-in and audit-log commands.
#include <fmt/format.h>

#include "staff/audit.h"
#include "staff/employees.h"
#include "commands/registry.h"

namespace tavrel::commands {

namespace {

// After a change to an employee: when that employee is signed in, the session
// takes the stored role and permissions, or ends once the employee is
// disabled or deleted.
void follow_signed_in(Ctx& c, int64_t id) {
  // The optional id compares unequal when nobody is signed in, so a signed-out session and a
  // change to somebody else both return before the database is read.
  if (session::current_employee_id(c.session()) != id) return;
  auto e = employees::find_employee(c.db(), id);
  // The row is read again after the change, so the session gets what was stored, not the command's
  // arguments. Without a row, `still_allowed` is false and the session is reset before the empty
  // role and permissions could be used.
  if (e)
    session::follow_employee(c.session(), id, e->active, e->role, e->permissions);
  else
    session::follow_employee(c.session(), id, false, {}, {});
}

}  // namespace

void register_staff_commands(Table& t) {
  // The template arguments, the argument names and the handler's parameters after Ctx run in the
  // same order in each registration, so they must change together.
  const std::vector<Svc> both{Svc::db, Svc::session};

  def<NewEmployee>(t, "create_employee", both, guard::owner_or_first_run(), {"input"}, [](Ctx& c, NewEmployee input) {
    int64_t id = employees::create_employee(c.db(), input);
    // Recorded after creation because the entry needs the new id, and a refused creation throws
    // before leaving one. On the first run nobody is signed in, so the entry has no actor.
    audit::record_action(c.db(), c.session(), "create_employee", "employee", id,
                         fmt::format("{} ({})", input.name, input.role));
    return id;
  });

  def<int64_t, std::string, std::string>(t, "update_employee", both, guard::owner(),
                                         {"id", short_text("name", "Name"), "role"},
                                         [](Ctx& c, int64_t id, std::string name, std::string role) {
                                           employees::update_employee(c.db(), id, name, role);
                                           audit::record_action(c.db(), c.session(), "update_employee", "employee", id,
                                                                fmt::format("{} ({})", name, role));
                                           follow_signed_in(c, id);
                                         });

  def<int64_t>(t, "delete_employee", both, guard::owner(), {"id"}, [](Ctx& c, int64_t id) {
    employees::delete_employee(c.db(), id);
    // This must come before follow_signed_in: an owner deleting their own account loses the
    // session there, and the entry takes its actor from that session.
    audit::record_action(c.db(), c.session(), "delete_employee", "employee", id, "");
    follow_signed_in(c, id);
  });

  def<int64_t, bool>(
      t, "set_employee_active", both, guard::owner(), {"id", "active"}, [](Ctx& c, int64_t id, bool active) {
        employees::set_employee_active(c.db(), id, active);
        // Same order as in deletion, since disabling oneself also ends the session.
        audit::record_action(c.db(), c.session(), active ? "enable_employee" : "disable_employee", "employee", id, "");
        follow_signed_in(c, id);
      });

  // Session holds only the id, role and permissions, so a new avatar needs no follow-up there. No
  // audit entry is written.
  def<int64_t, std::string>(
      t, "set_employee_avatar", both, guard::owner(), {"id", "avatar"},
      [](Ctx& c, int64_t id, std::string avatar) { employees::set_employee_avatar(c.db(), id, avatar); });

  def<int64_t, std::string>(t, "set_employee_password", both, guard::owner(), {"id", "password"},
                            [](Ctx& c, int64_t id, std::string password) {
                              employees::set_employee_password(c.db(), id, password);
                              // The entry carries no detail, so the password stays out of the
                              // trail. It is written even when the id matches no employee.
                              audit::record_action(c.db(), c.session(), "reset_password", "employee", id, "");
                            });

  def<int64_t, nlohmann::json>(t, "set_employee_permissions", both, guard::owner(), {"id", "permissions"},
                               [](Ctx& c, int64_t id, nlohmann::json permissions) {
                                 employees::set_employee_permissions(c.db(), id, permissions);
                                 audit::record_action(c.db(), c.session(), "set_permissions", "employee", id, "");
                                 // Access checks read the session's copy of the permissions, so
                                 // without this call an owner's own change would wait for the next
                                 // sign-in.
                                 follow_signed_in(c, id);
                               });

  def<int64_t>(t, "unlock_employee", both, guard::owner(), {"id"},
               [](Ctx& c, int64_t id) { employees::unlock_employee(c.db(), id); });

  def<int64_t, std::optional<std::string>>(t, "sign_in_employee", both, guard::none(), {"id", "password"},
                                           [](Ctx& c, int64_t id, std::optional<std::string> password) {
                                             // A refusal throws before the session is touched: whoever was signed in
                                             // stays.
                                             Employee e = employees::sign_in_employee(c.db(), id, password);
                                             // Replaces whoever was signed in, with no sign-out
                                             // needed first.
                                             session::set_signed_in(c.session(), e.id, e.role, e.permissions);
                                             return e;
                                           });

  def_read<>(t, "sign_out", {Svc::session}, guard::none(), {}, [](Ctx& c) { session::sign_out(c.session()); });

  def_read<>(t, "list_employees", {Svc::db}, guard::none(), {},
             [](Ctx& c) { return employees::list_employees(c.db()); });

  // An absent limit becomes 200. An explicit 0 returns no rows, and a negative one such as -1
  // returns the whole log.
  def_read<std::optional<int64_t>>(
      t, "list_login_events", both, guard::owner(), {"limit"},
      [](Ctx& c, std::optional<int64_t> limit) { return employees::list_login_events(c.db(), limit.value_or(200)); });

  def_read<std::optional<int64_t>>(
      t, "list_audit", both, guard::owner(), {"limit"},
      [](Ctx& c, std::optional<int64_t> limit) { return audit::list_audit(c.db(), limit.value_or(300)); });
}

}  // namespace tavrel::commands
