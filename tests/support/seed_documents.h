// Fills a seeded shop with quotes and invoices (their lines and payments) and
// job templates, deterministically from a seed, for benchmarks and
// performance tests. Everything goes through the documents and templates
// modules, so numbers, figures, amounts paid and statuses are the program's.
#pragma once

#include <cstdint>
#include <vector>

#include "core/db_state.h"
#include "support/seed.h"

namespace tavrel::testing {

struct DocumentSeedSizes {
  int64_t documents = 10000;  // about half quotes, half invoices
  int64_t min_lines = 1;      // lines per document, on average about 4
  int64_t max_lines = 7;
  int64_t payments = 8000;  // spread over the invoices
  int64_t templates = 200;  // each with 1 to 6 lines
  uint64_t seed = 7;
};

struct SeededDocuments {
  std::vector<int64_t> quotes;
  std::vector<int64_t> invoices;
  std::vector<int64_t> templates;
  // An unpaid invoice of exactly 50 lines, made last.
  int64_t big_invoice = 0;
};

// Seeds the documents of `shop` (its customers and employees). Creation times
// are spread over the two years before 2025-01-01 in the order of making;
// the payments are dated at the end of that span.
SeededDocuments seed_documents(DbState& db, const SeededShop& shop, const DocumentSeedSizes& sizes = {});

}  // namespace tavrel::testing
