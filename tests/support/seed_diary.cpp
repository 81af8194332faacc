// Deterministic diary seeder: bookings of 30 to 120 minutes on quarter hours,
// most with a staff member and a customer, in every status; reminders due
// over three years, some monthly or yearly, open, done (recurring ones then
// get their successor, as marking done does) or dismissed.
#include "support/seed_diary.h"

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diary/reminders.h"
#include "diary/scheduling.h"

namespace tavrel::testing {

namespace {

// Builds a repeatable diary from one seeded generator. It first loads the calendar days and the
// items with their customers, then creates appointments one by one, then reminders until the
// wanted number of rows exists. All choices share one Rng, so adding, dropping or reordering a
// draw changes the rows that come after it. A row is created first and only then deleted or given
// a reminder status, because those calls need its id.
constexpr std::array<std::string_view, 6> kStatuses = {"booked",    "confirmed", "arrived",
                                                       "completed", "cancelled", "no_show"};
constexpr std::array<std::string_view, 6> kVisits = {"Drop-off",       "Collection",   "Diagnosis",
                                                     "Screen fitting", "Quote review", "Battery swap"};
constexpr std::array<std::string_view, 5> kServices = {"Annual service", "Battery check", "Warranty ends",
                                                       "Clean and check", "Software update"};

// The standard fixes the output of mt19937_64 but not that of its distributions, so scaling by
// hand keeps the numbers the same across libraries. below(n) gives 0 to n - 1 and needs n above
// zero. chance(p) makes a fraction from 0 up to but not including 1 out of the top 53 bits, so p =
// 0 never succeeds and p = 1 always does.
struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  int64_t below(int64_t n) { return static_cast<int64_t>(g() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return static_cast<double>(g() >> 11) * 0x1.0p-53 < p; }
};

// "YYYY-MM-DD" of the day `offset` days after `from`, and minutes of that day
// as "HH:MM", by the database's date arithmetic.
std::string day_after(sql::Connection& c, std::string_view from, int64_t offset) {
  return sql::one<std::string>(c, "SELECT date(?1, '+' || ?2 || ' days')", from, offset).value();
}
std::string clock(int64_t minutes) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  return buf;
}

}  // namespace

SeededDiary seed_diary(DbState& db, const SeededShop& shop, const DiarySizes& sizes) {
  Rng rng(sizes.seed);
  SeededDiary out;
  std::vector<std::string> days;
  std::vector<std::pair<int64_t, int64_t>> items;  // item, its customer
  db.with_conn([&](sql::Connection& c) {
    // At least one day is loaded even when sizes.days is 0, because below() cannot pick from an
    // empty list.
    for (int64_t d = 0; d < std::max<int64_t>(sizes.days, 1); ++d) days.push_back(day_after(c, "2024-01-01", d));
    sql::Stmt s(c, "SELECT id, customer_id FROM assets ORDER BY id");
    while (s.step()) items.emplace_back(s.int64(0), s.int64(1));
  });
  auto pick = [&](const std::vector<int64_t>& v) { return v[static_cast<size_t>(rng.below(v.size()))]; };

  for (int64_t i = 0; i < sizes.appointments; ++i) {
    NewAppointment a;
    if (!shop.customers.empty() && rng.chance(0.75)) a.customer_id = pick(shop.customers);
    if (!shop.employees.empty() && rng.chance(0.85)) a.employee_id = pick(shop.employees);
    a.title = std::string(kVisits[rng.below(kVisits.size())]);
    if (rng.chance(0.3)) a.notes = "Customer asked for a call first";
    const std::string& day = days[static_cast<size_t>(rng.below(days.size()))];
    // One of 36 quarter hours, from 08:00 (480) to 16:45 (480 + 15 * 35 = 1005). The longest
    // booking from there ends at 18:45, so start and end can share one day.
    const int64_t start = 8 * 60 + 15 * rng.below(36);
    a.start_at = day + " " + clock(start);
    a.end_at = day + " " + clock(start + 30 * (1 + rng.below(4)));
    a.status = std::string(kStatuses[rng.below(kStatuses.size())]);
    int64_t id = scheduling::create_appointment(db, a);
    if (rng.chance(sizes.deleted_share)) scheduling::delete_appointment(db, id);
    ++out.appointments;
  }

  std::vector<std::string> due_days;
  db.with_conn([&](sql::Connection& c) {
    for (int64_t d = 0; d < 3 * 365; d += 1) due_days.push_back(day_after(c, "2024-01-01", d));
  });
  // Counts rows rather than passes, since one pass adds two rows when a recurring reminder is
  // marked done.
  while (out.reminders < sizes.reminders) {
    NewReminder r;
    if (!items.empty() && rng.chance(0.5)) {
      // Item and customer are taken as a pair, so the reminder names the item's own customer.
      auto [item, customer] = items[static_cast<size_t>(rng.below(items.size()))];
      r.asset_id = item;
      r.customer_id = customer;
    } else if (!shop.customers.empty()) {
      r.customer_id = pick(shop.customers);
    }
    r.title = std::string(kServices[rng.below(kServices.size())]);
    if (rng.chance(0.4)) r.note = "Offer the loyalty discount";
    r.due_at = due_days[static_cast<size_t>(rng.below(due_days.size()))];
    if (rng.chance(0.25)) r.recurrence_months = rng.chance(0.5) ? 12 : 6;
    int64_t id = reminders::create_reminder(db, r);
    ++out.reminders;
    // 0 to 2 means done, 3 dismissed, the rest stay open. With 401 rows wanted, a recurring
    // reminder that is row 401 stays open even on a roll of 0.
    const int64_t roll = rng.below(10);
    // A done recurring reminder brings its successor; the last row is never one.
    if (roll < 3 && (!r.recurrence_months || out.reminders < sizes.reminders)) {
      reminders::set_reminder_status(db, id, "done");
      if (r.recurrence_months) ++out.reminders;
    } else if (roll == 3) {
      reminders::set_reminder_status(db, id, "dismissed");
    }
    // Only the reminder made in this pass can be deleted here; a successor's id is not known to
    // the loop.
    if (rng.chance(sizes.deleted_share)) reminders::delete_reminder(db, id);
  }
  return out;
}

}  // namespace tavrel::testing
