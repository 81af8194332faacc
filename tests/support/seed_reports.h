// Adds what the report, search and import benchmarks read beside the shop
// seeder's customers and tickets: products with varied stock, costs and
// reorder levels, sales of them through the sales seeder, and quotes,
// invoices and appointments, deterministically from a seed. The products,
// documents and appointments are plain inserts, as stored rows.
#pragma once

#include <cstdint>
#include <vector>

#include "core/db_state.h"
#include "support/seed.h"
#include "support/seed_sales.h"

namespace tavrel::testing {

struct ReportSeedSizes {
  int64_t products = 2000;
  SalesSeedSizes sales;
  int64_t documents = 10000;
  int64_t appointments = 10000;
  uint64_t seed = 7;
};

struct SeededReports {
  std::vector<int64_t> products;
  SeededSales sales;
};

// Seeds into a database already filled by seed_shop; the sales are made by
// the shop's owner. Documents and appointments are spread over the two years
// before 2025-01-01, as the tickets and sales are.
SeededReports seed_reports(DbState& db, const SeededShop& shop, const ReportSeedSizes& sizes = {});

}  // namespace tavrel::testing
