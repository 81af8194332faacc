// The audit trail of significant actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "staff/staff_records.h"
#include "staff/session.h"

namespace tavrel::audit {

// One audit_log row with the signed-in employee and name, local-time stamp;
// failures are ignored. Call after the command's main operation, outside any
// other hold of the database lock.
void record_action(DbState& db, const SessionState& session, std::string_view action, std::string_view entity,
                   std::optional<int64_t> entity_id, std::string_view detail);

// Who acts, as the live database names them: the signed-in employee's id and
// name (none when nobody is signed in or the name cannot be read).
struct Actor {
  std::optional<int64_t> employee_id;
  std::optional<std::string> name;
};
Actor current_actor(DbState& db, const SessionState& session);

// One audit_log row written on a connection the caller holds, of a database
// that is not the live one (the staged restore): the actor's name, and their
// id only where that database's employee of that id has the same name.
// Failures are thrown.
void record_action_in(sql::Connection& c, const Actor& actor, std::string_view action, std::string_view entity,
                      std::optional<int64_t> entity_id, std::string_view detail);

// The newest `limit` audit entries, newest first.
std::vector<AuditEntry> list_audit(DbState& db, int64_t limit);

}  // namespace tavrel::audit
