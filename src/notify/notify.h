// Customer notifications: the outbound message queue and its sender.
#pragma once

#include "core/db_state.h"

namespace tavrel::notify {

// Start-up sweep: every message left 'sending' by an interrupted run becomes
// 'failed' with a note appended to its error, so it is never sent twice.
void fail_interrupted_sends(DbState& db);

}  // namespace tavrel::notify
