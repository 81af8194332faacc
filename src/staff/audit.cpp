// The audit trail: append-only entries of significant actions, each with the
// signed-in employee and that employee's name at the time.
#include "staff/audit.h"

#include <string>

#include "core/error.h"

namespace tavrel::audit {

namespace {

// The name of an employee as `c` has it; none when there is no such row or
// it cannot be read.
std::optional<std::string> employee_name(sql::Connection& c, int64_t id) {
  try {
    return sql::one<std::string>(c, "SELECT name FROM employees WHERE id = ?1", id);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

// One entry as written: the employee, the name kept with it and everything after it.
void insert_entry(sql::Connection& c, std::optional<int64_t> employee_id, const std::optional<std::string>& actor_name,
                  std::string_view action, std::string_view entity, std::optional<int64_t> entity_id,
                  std::string_view detail) {
  std::optional<std::string> id_text;
  if (entity_id) id_text = std::to_string(*entity_id);
  sql::exec(c,
            "INSERT INTO audit_log (employee_id, actor_name, action, entity, entity_id, detail, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now', 'localtime'))",
            employee_id, actor_name, action, entity, id_text, detail);
}

}  // namespace

void record_action(DbState& db, const SessionState& session, std::string_view action, std::string_view entity,
                   std::optional<int64_t> entity_id, std::string_view detail) {
  auto employee_id = session::current_employee_id(session);
  try {
    db.with_conn([&](sql::Connection& c) {
      // The name is kept on the entry so the trail stays readable after the
      // employee is renamed or deleted; a failed lookup still writes the entry.
      insert_entry(c, employee_id, employee_id ? employee_name(c, *employee_id) : std::nullopt, action, entity,
                   entity_id, detail);
    });
  } catch (const AppError&) {
    // The trail is best-effort: the action that wrote it has already succeeded.
  }
}

Actor current_actor(DbState& db, const SessionState& session) {
  Actor a{session::current_employee_id(session), std::nullopt};
  if (a.employee_id) a.name = db.with_conn([&](sql::Connection& c) { return employee_name(c, *a.employee_id); });
  return a;
}

void record_action_in(sql::Connection& c, const Actor& actor, std::string_view action, std::string_view entity,
                      std::optional<int64_t> entity_id, std::string_view detail) {
  // Another database's employee of the same id may be somebody else: the
  // entry then keeps only the name.
  std::optional<int64_t> employee_id = actor.employee_id;
  if (employee_id && (!actor.name || employee_name(c, *employee_id) != actor.name)) employee_id.reset();
  insert_entry(c, employee_id, actor.name, action, entity, entity_id, detail);
}

std::vector<AuditEntry> list_audit(DbState& db, int64_t limit) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::collect<AuditEntry>(c,
                                    "SELECT id, created_at AS at, actor_name, action, entity, entity_id, detail "
                                    "FROM audit_log ORDER BY id DESC LIMIT ?1",
                                    limit);
  });
}

}  // namespace tavrel::audit
