// The diary seeder: the same seed gives the same diary, with exactly the rows
// asked for (successors of recurring reminders included) in every status.
#include <gtest/gtest.h>

#include "support/seed.h"
#include "support/seed_diary.h"
#include "support/support.h"

namespace tavrel {
namespace {

using testing::TestApp;

int64_t count(TestApp& app, const char* sql_text) {
  return app.db->with_conn([&](sql::Connection& c) { return sql::query_int(c, sql_text); });
}

testing::DiarySizes small() {
  testing::DiarySizes s;
  s.appointments = 400;
  s.reminders = 401;
  s.days = 30;
  s.seed = 3;
  return s;
}

testing::SeededDiary seed(TestApp& app) {
  testing::SeedSizes shop;
  shop.customers = 30;
  shop.items = 40;
  shop.tickets = 0;
  return testing::seed_diary(*app.db, testing::seed_shop(*app.db, shop), small());
}

// Everything the seeder wrote but the times of the moment of seeding.
std::string dump(TestApp& app) {
  return app.db->with_conn([](sql::Connection& c) {
    std::string out;
    for (const char* q : {"SELECT group_concat(id || COALESCE(customer_id, '-') || COALESCE(employee_id, '-') || "
                          "title || COALESCE(notes, '-') || start_at || end_at || status || (deleted_at IS NULL), ';') "
                          "FROM appointments",
                          "SELECT group_concat(id || COALESCE(customer_id, '-') || COALESCE(asset_id, '-') || title || "
                          "COALESCE(note, '-') || due_at || status || COALESCE(recurrence_months, '-') || "
                          "(deleted_at IS NULL), ';') FROM service_reminders"}) {
      sql::Stmt s(c, q);
      s.step();
      out += s.text(0) + "\n";
    }
    return out;
  });
}

TEST(DiarySeeder, SameSeedSameDiaryWithTheRowsAskedFor) {
  TestApp a, b;
  auto seeded = seed(a);
  seed(b);
  EXPECT_EQ(dump(a), dump(b));

  EXPECT_EQ(seeded.appointments, 400);
  EXPECT_EQ(seeded.reminders, 401);
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM appointments"), 400);
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM service_reminders"), 401);
  EXPECT_EQ(count(a, "SELECT COUNT(DISTINCT status) FROM appointments"), 6);
  EXPECT_EQ(count(a, "SELECT COUNT(DISTINCT status) FROM service_reminders"), 3);
  EXPECT_GT(count(a, "SELECT COUNT(*) FROM appointments WHERE deleted_at IS NOT NULL"), 0);
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM appointments WHERE start_at < '2024-01-01' OR start_at >= '2024-01-31' "
                     "OR end_at <= start_at OR length(start_at) <> 16 OR length(end_at) <> 16"),
            0);
  // An item's reminder names the item's own customer.
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM service_reminders r JOIN assets s ON s.id = r.asset_id "
                     "WHERE s.customer_id <> r.customer_id"),
            0);
  // Every done recurring reminder has its successor, as marking done makes it.
  EXPECT_EQ(count(a, "SELECT COUNT(*) FROM service_reminders r WHERE r.status = 'done' AND r.recurrence_months > 0 "
                     "AND NOT EXISTS (SELECT 1 FROM service_reminders n WHERE n.id > r.id AND n.title = r.title "
                     "AND n.due_at = date(r.due_at, '+' || r.recurrence_months || ' months'))"),
            0);
}

}  // namespace
}  // namespace tavrel
