// A process killed while it records invoice payments or converts quotes:
// after the next start the database is sound, an invoice's amount paid and
// status follow its payments, and a converted quote has exactly one whole
// invoice.
#include <gtest/gtest.h>

#include "documents/documents.h"
#include "kill_harness.h"

namespace tavrel {
namespace {

using testing::count;
using testing::KillChild;
using testing::Killer;

// `count` documents of `kind`, each with three lines worth 100 in all.
testing::KillDatabase office(const char* kind, int count) {
  return testing::KillDatabase([=](DbState& db) {
    NewDocument d;
    d.kind = kind;
    d.items = {{std::nullopt, "Screen", "product", 1, 60, true},
               {std::nullopt, "Fitting", "service", 1, 30, true},
               {std::nullopt, "Glue", "product", 2, 5, true}};
    for (int i = 0; i < count; ++i) documents::create_document(db, d, false);
  });
}

TEST(KilledOffice, AnInvoicePaymentIsWholeOrAbsent) {
  const int kInvoices = 300;
  testing::KillDatabase invoices = office("invoice", kInvoices);
  Killer killer(invoices, 77);
  // Two payments of 40 and one of 20 settle each invoice.
  auto pay = [](KillChild& child, int64_t n) {
    if (n / 3 >= kInvoices) throw std::runtime_error("all invoices are paid: make more");
    child.call("record_document_payment",
               {{"documentId", n / 3 + 1}, {"method", n % 3 == 1 ? "card" : "cash"}, {"amount", n % 3 == 2 ? 20 : 40}});
  };
  killer.run(12, pay, 0, 4, "SELECT COUNT(*) FROM document_payments", [](sql::Connection& c, int64_t) {
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM document_payments p WHERE NOT EXISTS "
                    "(SELECT 1 FROM documents d WHERE d.id = p.document_id AND d.kind = 'invoice')"),
              0);
    // Amount paid and status always say what the payments say.
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM (SELECT d.amount_paid, d.total, d.status, "
                    "  (SELECT COALESCE(SUM(amount), 0) FROM document_payments p WHERE p.document_id = d.id) AS sum "
                    "  FROM documents d) WHERE abs(amount_paid - sum) > 0.001 "
                    "  OR status <> CASE WHEN sum = 0 THEN 'draft' WHEN sum < total THEN 'partial' ELSE 'paid' END"),
              0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM documents WHERE total <> 100"), 0);
  });
  EXPECT_GT(killer.acknowledged(), 12);
  killer.summary("invoice payment", 4);
}

TEST(KilledOffice, AConvertedQuoteHasOneWholeInvoice) {
  const int kQuotes = 300;
  testing::KillDatabase quotes = office("quote", kQuotes);
  Killer killer(quotes, 1234);
  killer.run(12, testing::one_row_each("convert_quote_to_invoice", "quoteId", kQuotes), 0, 4,
             "SELECT COUNT(*) FROM documents WHERE kind = 'invoice'", [](sql::Connection& c, int64_t invoices) {
               // Each invoice has the three lines and totals of the one quote converted into it.
               EXPECT_EQ(count(c,
                               "SELECT COUNT(*) FROM documents i WHERE i.kind = 'invoice' AND ("
                               "  (SELECT COUNT(*) FROM document_items l WHERE l.document_id = i.id) <> 3 "
                               "  OR (SELECT COUNT(*) FROM documents qt WHERE qt.converted_to_id = i.id "
                               "      AND qt.kind = 'quote' AND qt.status = 'converted' AND qt.total = i.total) <> 1)"),
                         0);
               EXPECT_EQ(count(c,
                               "SELECT COUNT(*) FROM documents WHERE kind = 'quote' AND "
                               "(status = 'converted') <> (converted_to_id IS NOT NULL)"),
                         0);
               EXPECT_EQ(count(c,
                               "SELECT COUNT(*) FROM document_items l WHERE NOT EXISTS "
                               "(SELECT 1 FROM documents d WHERE d.id = l.document_id)"),
                         0);
               EXPECT_EQ(count(c, "SELECT value FROM counters WHERE name = 'invoice_number'"), 1000 + invoices);
             });
  EXPECT_GT(killer.acknowledged(), 12);
  killer.summary("quote conversion", 4);
}

}  // namespace
}  // namespace tavrel
