// The audit trail: append-only entries of significant actions, each with the
// signed-in employee and that employee's name at the time.
#include "staff/audit.h"

#include <string>

#include "core/error.h"

namespace tavrel::audit {

namespace {

// One entry as written: the employee id and everything after it.
void insert_entry(DbState& db, std::optional<int64_t> employee_id, std::string_view action, std::string_view entity,
                  std::optional<std::string> entity_id, std::string_view detail) {
  db.with_conn([&](sql::Connection& c) {
    // The name is kept on the entry so the trail stays readable after the
    // employee is renamed or deleted; a failed lookup still writes the entry.
    std::optional<std::string> actor_name;
    if (employee_id) {
      try {
        actor_name = sql::one<std::string>(c, "SELECT name FROM employees WHERE id = ?1", *employee_id);
      } catch (const AppError&) {
        actor_name.reset();
      }
    }
    sql::exec(c,
              "INSERT INTO audit_log (employee_id, actor_name, action, entity, entity_id, detail, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now', 'localtime'))",
              employee_id, actor_name, action, entity, entity_id, detail);
  });
}

}  // namespace

void record_action(DbState& db, const SessionState& session, std::string_view action, std::string_view entity,
                   std::optional<int64_t> entity_id, std::string_view detail) {
  auto employee_id = session::current_employee_id(session);
  std::optional<std::string> id_text;
  if (entity_id) id_text = std::to_string(*entity_id);
  try {
    insert_entry(db, employee_id, action, entity, id_text, detail);
  } catch (const AppError&) {
    // The trail is best-effort: the action that wrote it has already succeeded.
  }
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
