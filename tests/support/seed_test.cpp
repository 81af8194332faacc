// The seeder: the same seed gives the same shop, with the shares and event
// counts asked for, written as the tickets module writes tickets.
#include <gtest/gtest.h>

#include "support/seed.h"
#include "support/shop.h"

namespace tavrel {
namespace {

testing::SeedSizes small() {
  testing::SeedSizes s;
  s.customers = 40;
  s.items = 60;
  s.tickets = 1000;
  s.busy_customer_tickets = 4;
  s.seed = 7;
  return s;
}

// Everything the seeder wrote, as one text.
std::string dump(testing::AppFixture& f) {
  return f.lines_of({"SELECT group_concat(id || name || phone || email, ';') FROM customers",
                     "SELECT group_concat(id || customer_id || name || fields, ';') FROM assets",
                     "SELECT group_concat(number || customer_id || COALESCE(asset_id, '-') || status_key || "
                     "priority || created_at || COALESCE(closed_at, '-') || COALESCE(deleted_at IS NULL, 0), ';') "
                     "FROM tickets",
                     "SELECT group_concat(ticket_id || kind || COALESCE(to_status, note) || created_at, ';') "
                     "FROM ticket_events"});
}

TEST(Seeder, SameSeedSameShopWithTheSharesAskedFor) {
  testing::AppFixture a, b;
  auto shop = testing::seed_shop(*a.app.db, small());
  testing::seed_shop(*b.app.db, small());
  // Deletion times are the moment of seeding; everything else must match.
  EXPECT_EQ(dump(a), dump(b));

  EXPECT_EQ(shop.customers.size(), 40u);
  EXPECT_EQ(shop.items.size(), 60u);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM tickets"), 1000);
  EXPECT_EQ(a.count("SELECT MIN(number) FROM tickets"), 1001);
  EXPECT_EQ(a.count("SELECT MAX(number) FROM tickets"), 2000);
  // 3 to 5 events each, the first the 'created' one.
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM (SELECT ticket_id, COUNT(*) n FROM ticket_events GROUP BY ticket_id "
                    "HAVING n < 3 OR n > 5)"),
            0);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM ticket_events WHERE kind = 'created'"), 1000);
  const int64_t closed = a.count("SELECT COUNT(*) FROM tickets WHERE closed_at IS NOT NULL");
  const int64_t deleted = a.count("SELECT COUNT(*) FROM tickets WHERE deleted_at IS NOT NULL");
  EXPECT_NEAR(closed, 300, 60);
  EXPECT_NEAR(deleted, 50, 25);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM tickets t JOIN ticket_statuses s ON s.key = t.status_key "
                    "WHERE (s.is_terminal = 1) != (t.closed_at IS NOT NULL)"),
            0);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM tickets WHERE deleted_at IS NULL AND customer_id = 1"), 4);
  // Creation times follow the numbers.
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM tickets t JOIN tickets u ON u.number = t.number + 1 "
                    "WHERE u.created_at <= t.created_at"),
            0);
}

}  // namespace
}  // namespace tavrel
