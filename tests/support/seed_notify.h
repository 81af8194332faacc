// Adds the outbox of a busy shop to a seeded database: messages for the
// seeded tickets' customers (ticket notices) and without a ticket
// (appointment reminders), deterministically from a seed.
#pragma once

#include <cstdint>

#include "core/db_state.h"
#include "support/seed.h"

namespace tavrel::testing {

struct NotifySeedSizes {
  int64_t messages = 100000;
  // The first seeded ticket gets this many of the messages (a long message log).
  int64_t busy_ticket_messages = 40;
  // Share of reminders (no ticket), and of messages that ended 'failed'; the rest are 'sent'.
  double reminder_share = 0.10;
  double failed_share = 0.03;
  uint64_t seed = 1;
};

struct SeededOutbox {
  int64_t busy_ticket = 0;
  int64_t first_id = 0, last_id = 0;
};

// Queues the messages and records their sends through the notification
// module, then dates them in id order over the seeded period; none is left
// queued, so a sender run finds only what a test queues afterwards.
SeededOutbox seed_messages(DbState& db, const SeededShop& shop, const NotifySeedSizes& sizes = {});

}  // namespace tavrel::testing
