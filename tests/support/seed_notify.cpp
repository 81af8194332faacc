// Deterministic outbox seeder over a seeded shop: each message queued, claimed
// and given its result through the notification module, as the sender does.
#include "support/seed_notify.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "notify/notify.h"

namespace tavrel::testing {

SeededOutbox seed_messages(DbState& db, const SeededShop& shop, const NotifySeedSizes& sizes) {
  std::mt19937_64 rng(sizes.seed);
  auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto chance = [&](double p) { return static_cast<double>(rng() >> 11) * 0x1.0p-53 < p; };
  SeededOutbox out;
  struct Target {
    int64_t ticket, customer;
    std::string phone, email;
  };
  std::vector<Target> targets;
  Target first{};
  db.with_conn([&](sql::Connection& c) {
    // Each ticket's customer, with the contact the notice would go to.
    {
      sql::Stmt s(c,
                  "SELECT t.id, t.customer_id, COALESCE(c.phone, ''), COALESCE(c.email, '') FROM tickets t "
                  "JOIN customers c ON c.id = t.customer_id ORDER BY t.id");
      while (s.step()) targets.push_back({s.int64(0), s.int64(1), s.text(2), s.text(3)});
    }
    if (targets.empty()) return;
    // The busy ticket is the shop's first.
    const int64_t busy = shop.tickets.empty() ? targets.front().ticket : shop.tickets.front();
    auto busy_target = std::find_if(targets.begin(), targets.end(), [&](const Target& t) { return t.ticket == busy; });
    first = busy_target == targets.end() ? targets.front() : *busy_target;
    out.busy_ticket = first.ticket;
  });
  if (out.busy_ticket == 0) return out;
  const int64_t step = std::max<int64_t>(2 * 365 * 24 * 3600 / std::max<int64_t>(sizes.messages, 1), 1);
  auto newest = [&] {
    return db.with_conn(
        [](sql::Connection& c) { return sql::one<int64_t>(c, "SELECT MAX(id) FROM messages").value(); });
  };
  for (int64_t i = 0; i < sizes.messages; ++i) {
    const Target& t = i < sizes.busy_ticket_messages ? first : targets[below(targets.size())];
    const bool reminder = i >= sizes.busy_ticket_messages && chance(sizes.reminder_share);
    const bool sms = chance(0.5);
    const bool failed = chance(sizes.failed_share);
    std::optional<std::string> subject;
    if (!sms) subject = reminder ? "Appointment reminder \u2014 Fixit" : "Your repair is ready for pickup \u2014 Fixit";
    const std::string body =
        reminder ? "Reminder from Fixit: you have an appointment coming up. See you soon!"
                 : fmt::format("Hi, good news \u2014 repair #{} is ready for pickup at Fixit. Thanks!", t.ticket);
    notify::enqueue_message(db, t.customer, reminder ? std::nullopt : std::optional<int64_t>(t.ticket),
                            sms ? "sms" : "email", sms ? t.phone : t.email, subject, body);
    const int64_t id = newest();
    if (i == 0) out.first_id = id;
    out.last_id = id;
    // The sender's claims and results: sent at the first try, or failed at every one.
    for (int64_t attempt = 0; attempt < (failed ? notify::kMaxAttempts : 1); ++attempt) {
      notify::claim_message(db, id);
      notify::record_send_result(
          db, id, failed ? std::optional<std::string>("Connection error: Connection refused") : std::nullopt);
    }
  }
  // Spread over the seeded two years in id order; a sent one went a minute after it was queued.
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "UPDATE messages SET created_at = datetime('2023-01-01', '+' || ((id - ?1) * ?2) || ' seconds'),\n"
              "  sent_at = CASE WHEN status = 'sent'\n"
              "    THEN datetime('2023-01-01', '+' || ((id - ?1) * ?2 + 60) || ' seconds') END\n"
              " WHERE id BETWEEN ?1 AND ?3",
              out.first_id, step, out.last_id);
  });
  return out;
}

}  // namespace tavrel::testing
