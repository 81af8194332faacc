// Weekly database maintenance: checkpoint, optimiser statistics and VACUUM,
// due once per week from Sunday 03:00 local time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/db_state.h"

namespace tavrel::maintenance {

using TimePoint = std::chrono::system_clock::time_point;

// Runs maintenance when the last run is older than the current week
// boundary; true when it ran. `now` is the clock (tests pass a fixed one).
bool run_if_due(DbState& db, TimePoint now);
bool run_if_due(DbState& db);

// The stored time of the last run; none when absent or unreadable.
std::optional<TimePoint> last_optimize(DbState& db);
// Checkpoint, PRAGMA optimize, then VACUUM, under one hold and no transaction.
void optimize_database(DbState& db);
// Stores `at` in maintenance.last_optimize as RFC 3339 text with the local offset.
void record_last_optimize(DbState& db, TimePoint at);

// The most recent Sunday 03:00 local time not later than `now` (whole 24-hour
// days back from today's 03:00; a 03:00 that occurs twice counts its earlier
// instant, one that does not occur is replaced by `now`).
TimePoint week_boundary(TimePoint now);

// RFC 3339 with the local offset: 2025-03-09T03:12:45.123+13:00 (fraction
// only when not zero, in 3, 6 or 9 digits).
std::string format_local_rfc3339(TimePoint t);
std::optional<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace tavrel::maintenance
