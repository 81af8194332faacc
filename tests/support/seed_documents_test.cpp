// The documents seeder writes what the program would: figures priced from the
// lines, amount paid and status following the payments, counters at the
// highest number of each kind.
#include <gtest/gtest.h>

#include "support/seed.h"
#include "support/seed_documents.h"
#include "support/support.h"

namespace tavrel {
namespace {

TEST(SeedDocuments, FiguresPaymentsAndCountersAgreeWithTheirRows) {
  testing::TestApp app;
  testing::SeedSizes shop_sizes;
  shop_sizes.customers = 50;
  shop_sizes.items = 10;
  shop_sizes.tickets = 10;
  shop_sizes.busy_customer_tickets = 1;
  auto shop = testing::seed_shop(*app.db, shop_sizes);
  testing::DocumentSeedSizes sizes;
  sizes.documents = 300;
  sizes.payments = 250;
  sizes.templates = 12;
  auto seeded = testing::seed_documents(*app.db, shop, sizes);
  auto count = [&](const char* q) {
    return app.db->with_conn([&](sql::Connection& c) { return sql::query_int(c, q); });
  };

  EXPECT_EQ(static_cast<int64_t>(seeded.quotes.size() + seeded.invoices.size()), sizes.documents + 1);
  const std::string big =
      "SELECT COUNT(*) FROM document_items WHERE document_id = " + std::to_string(seeded.big_invoice);
  EXPECT_EQ(count(big.c_str()), 50);
  EXPECT_EQ(static_cast<int64_t>(seeded.templates.size()), 12);
  EXPECT_GT(count("SELECT COUNT(*) FROM document_payments"), 150);
  // Subtotals are the rounded sums of their line totals.
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents d WHERE abs(d.subtotal - (SELECT round(SUM(line_total), 2)\n"
                  "  FROM document_items WHERE document_id = d.id)) > 0.001"),
            0);
  // Amount paid is the sum of the payments, and the status follows it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents d WHERE kind = 'invoice' AND abs(amount_paid -\n"
                  "  (SELECT COALESCE(SUM(amount), 0) FROM document_payments WHERE document_id = d.id)) > 0.001"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE kind = 'invoice' AND amount_paid > 0 AND status NOT IN\n"
                  "  ('partial', 'paid')"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE amount_paid > total + 0.001"), 0);
  EXPECT_EQ(count("SELECT value FROM counters WHERE name = 'quote_number'"),
            count("SELECT MAX(number) FROM documents WHERE kind = 'quote'"));
  EXPECT_EQ(count("SELECT value FROM counters WHERE name = 'invoice_number'"),
            count("SELECT MAX(number) FROM documents WHERE kind = 'invoice'"));
}

}  // namespace
}  // namespace tavrel
