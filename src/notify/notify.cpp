// The outbox: queueing a message, the sender run, the start-up sweep and the
// message log.
//
// A message is claimed by a compare-and-set (queued with attempts left ->
// sending) before any network traffic, and its result is written only while
// it is still 'sending'. So no message is sent twice, even by two processes
// on one database, and a row that the start-up sweep of another process has
// failed keeps that state.
#include "notify/notify.h"

#include <exception>
#include <mutex>

#include "core/log.h"

namespace tavrel::notify {

TAVREL_RECORD(QueuedMessage, REQ(id), REQ(channel), REQ(recipient), OPT(subject), REQ(body))

namespace {

// Guards nothing but the right to run the sender: one run at a time in the process.
std::mutex& outbox_lock() {
  static std::mutex* m = new std::mutex;  // never destroyed: detached workers may still run at exit
  return *m;
}

struct Wakeup {
  std::mutex mu;
  std::function<void()> wake;
};
Wakeup& wakeup() {
  static Wakeup* w = new Wakeup;  // never destroyed, like the run lock
  return *w;
}

}  // namespace

// The call is made under the registration's lock, so once a worker has
// cleared its registration no call into it is still under way.
void wake_sender() {
  std::lock_guard<std::mutex> l(wakeup().mu);
  if (wakeup().wake) wakeup().wake();
}

void set_sender_wakeup(std::function<void()> wake) {
  std::lock_guard<std::mutex> l(wakeup().mu);
  wakeup().wake = std::move(wake);
}

void enqueue_message(DbState& db, int64_t customer_id, std::optional<int64_t> ticket_id, std::string_view channel,
                     std::string_view recipient, const std::optional<std::string>& subject, std::string_view body) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "INSERT INTO messages (customer_id, ticket_id, channel, recipient, subject, body) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
              customer_id, ticket_id, channel, recipient, subject, body);
  });
}

std::vector<QueuedMessage> queued_batch(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    return sql::collect<QueuedMessage>(c,
                                       "SELECT id, channel, recipient, subject, body FROM messages "
                                       "WHERE status = 'queued' AND attempts < ?1 ORDER BY id LIMIT ?2",
                                       kMaxAttempts, kBatchSize);
  });
}

bool claim_message(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::exec(c,
                     "UPDATE messages SET status = 'sending', attempts = attempts + 1 "
                     "WHERE id = ?1 AND status = 'queued' AND attempts < ?2",
                     id, kMaxAttempts) == 1;
  });
}

bool record_send_result(DbState& db, int64_t id, const std::optional<std::string>& failure) {
  return db.with_conn([&](sql::Connection& c) {
    if (!failure)
      return sql::exec(c,
                       "UPDATE messages SET status = 'sent', sent_at = datetime('now'), error = NULL "
                       "WHERE id = ?1 AND status = 'sending'",
                       id) == 1;
    return sql::exec(c,
                     "UPDATE messages SET error = ?2, "
                     "status = CASE WHEN attempts >= ?3 THEN 'failed' ELSE 'queued' END "
                     "WHERE id = ?1 AND status = 'sending'",
                     id, *failure, kMaxAttempts) == 1;
  });
}

std::optional<std::string> deliver(const NotifyConfig& config, const QueuedMessage& m) {
  try {
    if (m.channel == "sms")
      send_sms(config, m.recipient, m.body);
    else if (m.channel == "email")
      send_email(config, m.recipient, m.subject.value_or(""), m.body);
    else
      return "unknown channel";
    return std::nullopt;
  } catch (const AppError& e) {
    return e.display();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

std::string failure_kind(std::string_view failure) {
  constexpr size_t kMost = 120;
  std::string_view kind = failure.substr(0, failure.find(": "));
  std::string out(kind.substr(0, kMost));
  if (kind.size() > kMost) out.append(3, '.');
  return out;
}

void flush_outbox(DbState& db) { flush_outbox_with(db, deliver); }

void flush_outbox_with(DbState& db, const SendFn& send, const std::function<bool()>& go_on) {
  std::unique_lock<std::mutex> run(outbox_lock(), std::try_to_lock);
  if (!run.owns_lock()) return;
  const NotifyConfig config = load_config(db);
  for (const QueuedMessage& m : queued_batch(db)) {
    if (go_on && !go_on()) return;
    if (!claim_message(db, m.id)) continue;
    // No database lock is held here: the send may take a minute.
    std::optional<std::string> failure;
    try {
      failure = send(config, m);
    } catch (const std::exception& e) {
      failure = std::string(e.what());
    }
    record_send_result(db, m.id, failure);
    // The message log holds the whole text; standard error only what is safe to show anyone.
    if (failure)
      log_line("notify",
               "message " + std::to_string(m.id) + " by " + m.channel + " was not sent: " + failure_kind(*failure));
  }
}

int fail_interrupted_sends(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    // The note follows an error the send had already met, after a space; alone, it is the whole text.
    return sql::exec(c,
                     "UPDATE messages SET status = 'failed', "
                     "error = CASE WHEN COALESCE(error, '') = '' THEN ?1 ELSE error || ' ' || ?1 END "
                     "WHERE status = 'sending'",
                     std::string_view("[interrupted before send could be confirmed \u2014 not resent]"));
  });
}

#define MESSAGE_COLUMNS                                                                                       \
  "SELECT id, customer_id, ticket_id, channel, recipient, subject, body, status, error, created_at, sent_at " \
  "FROM messages "

std::vector<MessageEntry> list_messages(DbState& db, std::optional<int64_t> ticket_id, int64_t limit) {
  return db.with_conn([&](sql::Connection& c) {
    if (ticket_id)
      return sql::collect<MessageEntry>(c, MESSAGE_COLUMNS "WHERE ticket_id = ?1 ORDER BY id DESC LIMIT ?2", *ticket_id,
                                        limit);
    return sql::collect<MessageEntry>(c, MESSAGE_COLUMNS "ORDER BY id DESC LIMIT ?1", limit);
  });
}

#undef MESSAGE_COLUMNS

namespace {

// A step of the worker's round that failed: one line, and the round goes on.
void log_step_failure(std::string_view step, std::exception_ptr failure) {
  std::string text = "unknown failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  log_line("notify", std::string(step) + " failed: " + text);
}

}  // namespace

void worker_round(DbState& db, const std::function<bool()>& go_on) {
  if (go_on && !go_on()) return;
  try {
    queue_appointment_reminders(db);
  } catch (...) {
    log_step_failure("queueing the due reminders", std::current_exception());
  }
  try {
    flush_outbox_with(db, deliver, go_on);
  } catch (...) {
    log_step_failure("the sender's run", std::current_exception());
  }
}

}  // namespace tavrel::notify
