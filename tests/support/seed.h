// Fills a database with a shop's worth of customers, items and repair tickets,
// deterministically from a seed, for benchmarks and performance tests. The
// tickets go through the tickets module, so they carry numbers, statuses and
// timelines exactly as the program writes them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/db_state.h"

namespace tavrel::testing {

struct SeedSizes {
  int64_t customers = 20000;
  int64_t items = 30000;
  int64_t tickets = 50000;
  // Events per ticket, the 'created' one included.
  int64_t min_events = 3;
  int64_t max_events = 5;
  // Shares of the tickets that end in a terminal status, and that are soft-deleted.
  double closed_share = 0.30;
  double deleted_share = 0.05;
  // The first customer gets this many of the tickets (a long customer history).
  int64_t busy_customer_tickets = 200;
  uint64_t seed = 1;
};

struct SeededShop {
  std::vector<int64_t> employees;  // the owner first
  std::vector<int64_t> customers;
  std::vector<int64_t> items;
  std::vector<int64_t> tickets;
  int64_t busy_customer = 0;
};

// Seeds an empty, migrated database. The same sizes and seed give the same
// rows; creation times are spread over the two years before 2025-01-01, in
// the order the tickets were made.
SeededShop seed_shop(DbState& db, const SeedSizes& sizes = {});

}  // namespace tavrel::testing
