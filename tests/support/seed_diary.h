// Fills a seeded shop's diary and service reminders, deterministically from a
// seed, for benchmarks: bookings through the scheduling module and reminders
// through the reminders module, so rows are written as the program writes them.
#pragma once

#include <cstdint>

#include "core/db_state.h"
#include "support/seed.h"

namespace tavrel::testing {

struct DiarySizes {
  int64_t appointments = 20000;
  int64_t reminders = 20000;  // rows in all, successors of recurring ones included
  // Bookings spread over this many days from 2024-01-01, 08:00 to 18:00.
  int64_t days = 730;
  double deleted_share = 0.04;
  uint64_t seed = 1;
};

struct SeededDiary {
  int64_t appointments = 0;
  int64_t reminders = 0;
};

// Seeds the diary of a shop made by seed_shop (its employees, customers and
// items). The same shop, sizes and seed give the same rows.
SeededDiary seed_diary(DbState& db, const SeededShop& shop, const DiarySizes& sizes = {});

}  // namespace tavrel::testing
