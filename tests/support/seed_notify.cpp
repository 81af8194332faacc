// Deterministic outbox seeder over a seeded shop.
#include "support/seed_notify.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::testing {

SeededOutbox seed_messages(DbState& db, const SeededShop& shop, const NotifySeedSizes& sizes) {
  std::mt19937_64 rng(sizes.seed);
  auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto chance = [&](double p) { return static_cast<double>(rng() >> 11) * 0x1.0p-53 < p; };
  SeededOutbox out;
  db.with_conn([&](sql::Connection& c) {
    // Each ticket's customer, with the contact the notice would go to.
    struct Target {
      int64_t ticket, customer;
      std::string phone, email;
    };
    std::vector<Target> targets;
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
    const Target first = busy_target == targets.end() ? targets.front() : *busy_target;
    out.busy_ticket = first.ticket;
    in_transaction(c, [&] {
      sql::Stmt ins(c,
                    "INSERT INTO messages (customer_id, ticket_id, channel, recipient, subject, body, status, error, "
                    "attempts, created_at, sent_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                    "datetime('2023-01-01', ?10), CASE WHEN ?7 = 'sent' THEN datetime('2023-01-01', ?10) END)");
      for (int64_t i = 0; i < sizes.messages; ++i) {
        const Target& t = i < sizes.busy_ticket_messages ? first : targets[below(targets.size())];
        const bool reminder = i >= sizes.busy_ticket_messages && chance(sizes.reminder_share);
        const bool sms = chance(0.5);
        const bool failed = chance(sizes.failed_share);
        const std::string when = fmt::format("+{} seconds", i * 600);  // spread over the seeded two years
        ins.reset();
        ins.bind(1, t.customer);
        if (reminder)
          ins.bind(2, sql::null);
        else
          ins.bind(2, t.ticket);
        ins.bind(3, sms ? "sms" : "email");
        ins.bind(4, sms ? t.phone : t.email);
        if (sms)
          ins.bind(5, sql::null);
        else
          ins.bind(5, reminder ? "Appointment reminder \u2014 Fixit" : "Your repair is ready for pickup \u2014 Fixit");
        ins.bind(6, reminder ? "Reminder from Fixit: you have an appointment coming up. See you soon!"
                             : fmt::format("Hi, good news \u2014 repair #{} is ready for pickup at Fixit. Thanks!",
                                           t.ticket));
        ins.bind(7, failed ? "failed" : "sent");
        if (failed)
          ins.bind(8, "Connection error: Connection refused");
        else
          ins.bind(8, sql::null);
        ins.bind(9, failed ? 6 : 1);
        ins.bind(10, when);
        ins.run();
        if (i == 0) out.first_id = c.last_insert_rowid();
        out.last_id = c.last_insert_rowid();
      }
    });
  });
  return out;
}

}  // namespace tavrel::testing
