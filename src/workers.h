// The two background threads of the process: weekly maintenance and the
// notification sender's cycle.
#pragma once

#include "core/db_state.h"

namespace tavrel::workers {

// Starts both workers as detached threads that run for the life of the
// process. `db` must outlive the process's work (it is never destroyed).
void start(DbState& db);

// One maintenance check (the worker runs it at once, then every 1800 s).
// Errors are caught and dropped; the worker carries on at its next wake-up.
void maintenance_cycle(DbState& db);

// One notification cycle (every 60 s, the first 60 s after start): queue the
// due appointment reminders, then send what is queued. Errors are caught and
// dropped.
void notification_cycle(DbState& db);

}  // namespace tavrel::workers
