// A process killed while it records invoice payments or converts quotes:
// after the next start the database is sound, an invoice's amount paid and
// status follow its payments, and a converted quote has exactly one whole
// invoice.
#include <gtest/gtest.h>

#include "documents/documents.h"
#include "kill_harness.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::KillChild;
using testing::Killer;
using testing::TempDir;

int64_t q(sql::Connection& c, const std::string& s) { return sql::query_int(c, s); }

// `count` documents of `kind` with three lines worth 100 in all, and an owner.
struct Office {
  TempDir dir;
  std::filesystem::path path = dir.path / "tavrel.db";
  int64_t owner = 0;
  Office(const char* kind, int count) {
    DbState db(db::open(path));
    owner = employees::create_employee(db, NewEmployee{"Olive", "owner", std::nullopt});
    NewDocument d;
    d.kind = kind;
    d.items = {{std::nullopt, "Screen", "product", 1, 60, true},
               {std::nullopt, "Fitting", "service", 1, 30, true},
               {std::nullopt, "Glue", "product", 2, 5, true}};
    for (int i = 0; i < count; ++i) documents::create_document(db, d, false);
  }
};

TEST(KilledOffice, AnInvoicePaymentIsWholeOrAbsent) {
  const int kInvoices = 300;
  Office office("invoice", kInvoices);
  Killer killer(office.path, office.owner, 77);
  int64_t acked = 0, inside = 0;
  for (int round = 0; round < 12; ++round) {
    // Two payments of 40 and one of 20 settle each invoice.
    auto r = killer.round(
        [](KillChild& child, int64_t n) {
          child.call("record_document_payment",
                     {{"documentId", n / 3 + 1}, {"method", n % 3 == 1 ? "card" : "cash"}, {"amount", n % 3 == 2 ? 20 : 40}});
        },
        0, 4);
    acked += r.completed;
    inside += r.inside;
    ASSERT_LT((acked + killer.rounds()) / 3, kInvoices) << "more invoices are needed";
    sql::Connection c = testing::reopen_checked(office.path);
    SCOPED_TRACE("round " + std::to_string(round));
    const int64_t paid = q(c, "SELECT COUNT(*) FROM document_payments");
    EXPECT_GE(paid, acked);
    EXPECT_LE(paid, acked + inside);
    EXPECT_EQ(q(c, "SELECT COUNT(*) FROM document_payments p WHERE NOT EXISTS "
                   "(SELECT 1 FROM documents d WHERE d.id = p.document_id AND d.kind = 'invoice')"),
              0);
    // Amount paid and status always say what the payments say.
    EXPECT_EQ(q(c, "SELECT COUNT(*) FROM (SELECT d.amount_paid, d.total, d.status, "
                   "  (SELECT COALESCE(SUM(amount), 0) FROM document_payments p WHERE p.document_id = d.id) AS sum "
                   "  FROM documents d) WHERE abs(amount_paid - sum) > 0.001 "
                   "  OR status <> CASE WHEN sum = 0 THEN 'draft' WHEN sum < total THEN 'partial' ELSE 'paid' END"),
              0);
    EXPECT_EQ(q(c, "SELECT COUNT(*) FROM documents WHERE total <> 100"), 0);
  }
  EXPECT_GT(acked, 12);
  EXPECT_GE(killer.kills_inside_a_write(), 4) << "the kills missed the writes; they proved little";
  std::cout << "[kill] document payment: " << killer.rounds() << " rounds, " << acked << " payments acknowledged, "
            << killer.kills_inside_a_write() << " kills inside a payment, " << killer.mean_write_ms()
            << " ms a payment\n";
}

TEST(KilledOffice, AConvertedQuoteHasOneWholeInvoice) {
  const int kQuotes = 300;
  Office office("quote", kQuotes);
  Killer killer(office.path, office.owner, 1234);
  int64_t acked = 0, inside = 0;
  for (int round = 0; round < 12; ++round) {
    auto r = killer.round(
        [](KillChild& child, int64_t n) { child.call("convert_quote_to_invoice", {{"quoteId", n + 1}}); }, 0, 4);
    acked += r.completed;
    inside += r.inside;
    ASSERT_LT(acked + killer.rounds(), kQuotes) << "more quotes are needed";
    sql::Connection c = testing::reopen_checked(office.path);
    SCOPED_TRACE("round " + std::to_string(round));
    const int64_t invoices = q(c, "SELECT COUNT(*) FROM documents WHERE kind = 'invoice'");
    EXPECT_GE(invoices, acked);
    EXPECT_LE(invoices, acked + inside);
    // Each invoice has the three lines and totals of the one quote converted into it.
    EXPECT_EQ(q(c, "SELECT COUNT(*) FROM documents i WHERE i.kind = 'invoice' AND ("
                   "  (SELECT COUNT(*) FROM document_items l WHERE l.document_id = i.id) <> 3 "
                   "  OR (SELECT COUNT(*) FROM documents qt WHERE qt.converted_to_id = i.id AND qt.kind = 'quote' "
                   "      AND qt.status = 'converted' AND qt.total = i.total) <> 1)"),
              0);
    EXPECT_EQ(q(c, "SELECT COUNT(*) FROM documents WHERE kind = 'quote' AND "
                   "(status = 'converted') <> (converted_to_id IS NOT NULL)"),
              0);
    EXPECT_EQ(q(c, "SELECT COUNT(*) FROM document_items l WHERE NOT EXISTS "
                   "(SELECT 1 FROM documents d WHERE d.id = l.document_id)"),
              0);
    EXPECT_EQ(q(c, "SELECT value FROM counters WHERE name = 'invoice_number'"), 1000 + invoices);
  }
  EXPECT_GT(acked, 12);
  EXPECT_GE(killer.kills_inside_a_write(), 4) << "the kills missed the writes; they proved little";
  std::cout << "[kill] quote conversion: " << killer.rounds() << " rounds, " << acked
            << " conversions acknowledged, " << killer.kills_inside_a_write() << " kills inside a conversion, "
            << killer.mean_write_ms() << " ms a conversion\n";
}

}  // namespace
}  // namespace tavrel
