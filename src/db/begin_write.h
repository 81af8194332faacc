// The one way a write begins on the process's database: a pass of the write
// gate (so a restore being staged waits for it, and none is given once
// staging has begun), then the check that the files are still the shop's
// (see held.h). Every path that writes (a command, a worker's cycle, a
// restore) begins here, so none takes one without the other.
#pragma once

#include "core/db_state.h"
#include "core/write_gate.h"

namespace tavrel::db {

enum class WriteKind {
  change,    // changes stored data
  copy_out,  // only copies the shop out (a backup): goes on once the shop was written back
};

// Held for as long as the write runs. Empty (false) when the gate is closed.
// Throws AppError with the refusal when the files were lost under the
// program. `db` may be null (a caller without a database: nothing to check).
WriteGate::Pass begin_write(DbState* db, WriteKind kind = WriteKind::change);

}  // namespace tavrel::db
