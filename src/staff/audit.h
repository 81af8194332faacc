// The audit trail of significant actions.
#pragma once

#include <cstdint>
#include <optional>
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

// The newest `limit` audit entries, newest first.
std::vector<AuditEntry> list_audit(DbState& db, int64_t limit);

}  // namespace tavrel::audit
