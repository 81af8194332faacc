// Customer notifications: the outbound message queue and its sender.
#include "notify/notify.h"

namespace tavrel::notify {

int fail_interrupted_sends(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    return sql::exec(c,
                     "UPDATE messages SET status = 'failed', error = COALESCE(error, '') || ?1 "
                     "WHERE status = 'sending'",
                     std::string_view(" [interrupted before send could be confirmed \u2014 not resent]"));
  });
}

// The queue and its senders are not built yet: with no channel configured
// there is nothing to queue or send.
void queue_ticket_message(DbState&, int64_t, std::string_view, std::string_view) {}

void flush_outbox(DbState&) {}

}  // namespace tavrel::notify
