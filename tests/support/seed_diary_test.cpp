// The diary seeder: the same seed gives the same diary, with exactly the rows
// asked for (successors of recurring reminders included) in every status.
#include <gtest/gtest.h>

#include "support/seed.h"
#include "support/seed_diary.h"
#include "support/shop.h"

namespace tavrel {
namespace {

testing::DiarySizes small() {
  testing::DiarySizes s;
  s.appointments = 400;
  s.reminders = 401;
  s.days = 30;
  s.seed = 3;
  return s;
}

testing::SeededDiary seed(testing::AppFixture& f) {
  testing::SeedSizes shop;
  shop.customers = 30;
  shop.items = 40;
  shop.tickets = 0;
  return testing::seed_diary(*f.app.db, testing::seed_shop(*f.app.db, shop), small());
}

// Everything the seeder wrote but the times of the moment of seeding.
std::string dump(testing::AppFixture& f) {
  return f.lines_of(
      {"SELECT group_concat(id || COALESCE(customer_id, '-') || COALESCE(employee_id, '-') || "
       "title || COALESCE(notes, '-') || start_at || end_at || status || (deleted_at IS NULL), ';') "
       "FROM appointments",
       "SELECT group_concat(id || COALESCE(customer_id, '-') || COALESCE(asset_id, '-') || title || "
       "COALESCE(note, '-') || due_at || status || COALESCE(recurrence_months, '-') || "
       "(deleted_at IS NULL), ';') FROM service_reminders"});
}

TEST(DiarySeeder, SameSeedSameDiaryWithTheRowsAskedFor) {
  testing::AppFixture a, b;
  auto seeded = seed(a);
  seed(b);
  EXPECT_EQ(dump(a), dump(b));

  EXPECT_EQ(seeded.appointments, 400);
  EXPECT_EQ(seeded.reminders, 401);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM appointments"), 400);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM service_reminders"), 401);
  EXPECT_EQ(a.count("SELECT COUNT(DISTINCT status) FROM appointments"), 6);
  EXPECT_EQ(a.count("SELECT COUNT(DISTINCT status) FROM service_reminders"), 3);
  EXPECT_GT(a.count("SELECT COUNT(*) FROM appointments WHERE deleted_at IS NOT NULL"), 0);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM appointments WHERE start_at < '2024-01-01' OR start_at >= '2024-01-31' "
                    "OR end_at <= start_at OR length(start_at) <> 16 OR length(end_at) <> 16"),
            0);
  // An item's reminder names the item's own customer.
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM service_reminders r JOIN assets s ON s.id = r.asset_id "
                    "WHERE s.customer_id <> r.customer_id"),
            0);
  // Every done recurring reminder has its successor, as marking done makes it.
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM service_reminders r WHERE r.status = 'done' AND r.recurrence_months > 0 "
                    "AND NOT EXISTS (SELECT 1 FROM service_reminders n WHERE n.id > r.id AND n.title = r.title "
                    "AND n.due_at = date(r.due_at, '+' || r.recurrence_months || ' months'))"),
            0);
}

}  // namespace
}  // namespace tavrel
