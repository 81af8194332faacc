// Fills a database with a till's worth of sales, deterministically from a
// seed, for benchmarks: each sale goes through the sales module, so numbers,
// lines, tenders, stock and ledger rows are exactly what the program writes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/db_state.h"

namespace tavrel::testing {

struct SalesSeedSizes {
  // Products made when the caller brings none: tracked parts and untracked services.
  int64_t products = 200;
  int64_t sales = 100000;
  int64_t lines = 3;
  // When above `lines`, each sale has from `lines` to this many lines.
  int64_t max_lines = 0;
  // Share of the lines sold without a product (labour typed in at the till).
  double custom_share = 0;
  int64_t tenders = 2;  // at most; see tender_cents
  // The newest sales are dated today (local time); the others spread over
  // the two years before 2025-01-01.
  int64_t today = 150;
  // A share of the sales is voided (their tracked lines go back to stock).
  double void_share = 0.02;
  uint64_t seed = 7;
};

struct SeededSales {
  std::vector<int64_t> products;
  std::vector<int64_t> sales;  // oldest first
};

// The tenders, in cents, that pay `total_cents` exactly: `tenders` equal
// shares, the last taking the cents left over; never a share of 0, so a
// total under `tenders` cents takes one-cent tenders and a total of 0 none.
std::vector<int64_t> tender_cents(int64_t total_cents, int64_t tenders);

// Sells `products` (made here when empty) to `customers` (some sales have
// none) as `employee`. The same sizes and seed give the same rows.
SeededSales seed_sales(DbState& db, std::vector<int64_t> products, const std::vector<int64_t>& customers,
                       std::optional<int64_t> employee, const SalesSeedSizes& sizes = {});

}  // namespace tavrel::testing
