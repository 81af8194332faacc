// Fills an application-data folder with a seeded shop for the browser host, when asked:
//   TAVREL_SEED_DATA_DIR=/path build/tavrel_tests --gtest_filter=SeedDataDir.*
// (straight from the test program: seeding a shop takes longer than the suite's time limit).
// Without the variable the test is skipped. The database is opened as the program opens it
// (this machine's key), so `TAVREL_DATA_DIR=/path tavrel --serve` shows the seeded shop; set-up
// is marked complete and every employee signs in without a password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "db/db.h"
#include "settings/settings.h"
#include "support/seed.h"

namespace tavrel::testing {

TEST(SeedDataDir, SeedsTheFolderNamedByTheEnvironment) {
  const char* dir = std::getenv("TAVREL_SEED_DATA_DIR");
  if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "TAVREL_SEED_DATA_DIR is not set";
  const std::filesystem::path folder(dir);
  std::filesystem::create_directories(folder);
  ASSERT_FALSE(std::filesystem::exists(folder / "tavrel.db")) << "the folder already holds a database";
  DbState db(db::open(folder / "tavrel.db"));
  const SeededShop shop = seed_shop(db);
  ASSERT_FALSE(shop.tickets.empty());
  ShopSettings s = settings::get_settings(db);
  s.setup_complete = true;
  s.shop_name = "Seeded Repairs";
  s.trade_preset = "computer";
  settings::save_settings(db, s);
}

}  // namespace tavrel::testing
