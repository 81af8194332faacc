// Payments on invoices written as bare rows: amount paid and status follow
// the payment rows, the refusals come in their order, and the balance check
// can be skipped.
#include <gtest/gtest.h>

#include "documents/documents.h"
#include "support/support.h"

namespace tavrel {
namespace {

// Writes documents straight into the table, without lines or create_document, so a test can pick
// total and status freely. Payments still go through record_payment.
struct Books {
  testing::TestApp app;
  // The number is the count of rows plus one, which stays unique across both kinds as long as no
  // row is removed.
  int64_t add(const char* kind, double total, const char* status = "draft") {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::exec(c,
                "INSERT INTO documents (kind, number, total, status) VALUES (?1, (SELECT COUNT(*) FROM documents) + 1, "
                "?2, ?3)",
                kind, total, status);
      return c.last_insert_rowid();
    });
  }
  // Runs one payment in its own transaction and turns an AppError into its text, so success and
  // refusal can be compared alike. `skip` leaves out the balance check.
  std::string pay(int64_t id, double amount, bool skip = false, const char* method = "cash") {
    try {
      app.db->with_conn([&](sql::Connection& c) {
        in_transaction(c, [&] { documents::record_payment(c, id, method, amount, skip); });
      });
      return "ok";
    } catch (const AppError& e) {
      return e.display();
    }
  }
  // Reads the stored columns directly, so the checks do not depend on how get_document presents
  // them.
  std::pair<double, std::string> state(int64_t id) {
    return app.db->with_conn([&](sql::Connection& c) {
      sql::Stmt s(c, "SELECT amount_paid, status FROM documents WHERE id = ?1");
      s.bind(1, id);
      s.step();
      return std::pair<double, std::string>{s.real(0), s.text(1)};
    });
  }
};

TEST(DocumentPayments, PaidAmountAndStatusFollowEachPayment) {
  Books b;
  int64_t inv = b.add("invoice", 100, "sent");
  struct Step {
    double amount;
    bool skip;
    const char* result;
    double paid;
    const char* status;
  } steps[] = {
      {40, false, "ok", 40, "partial"},
      {0.004, false, "Payment amounts must be greater than zero.", 40, "partial"},
      {60.01, false, "payment can't exceed the outstanding balance", 40, "partial"},
      {60.004, false, "ok", 100, "paid"},
      {0.01, false, "payment can't exceed the outstanding balance", 100, "paid"},
      {25, true, "ok", 125, "paid"},
  };
  // Each step starts from what the last one left. The final 25 goes through only because the check
  // is skipped, giving 100 + 25 = 125.
  for (const auto& s : steps) {
    EXPECT_EQ(b.pay(inv, s.amount, s.skip), s.result) << s.amount;
    auto [paid, status] = b.state(inv);
    EXPECT_DOUBLE_EQ(paid, s.paid) << s.amount;
    EXPECT_EQ(status, s.status) << s.amount;
  }
}

TEST(DocumentPayments, RefusalsAndFailedWritesLeaveNothing) {
  Books b;
  int64_t quote = b.add("quote", 50), void_inv = b.add("invoice", 50, "void"), zero = b.add("invoice", 0);
  // Skipping the balance check lifts no other rule: quotes, void invoices and unknown ids are
  // still refused.
  EXPECT_EQ(b.pay(quote, 10, true), "payments apply to invoices only");
  EXPECT_EQ(b.pay(void_inv, 10, true), "invoice is void");
  EXPECT_EQ(b.pay(999, 10, true), "database error: Query returned no rows");
  EXPECT_EQ(b.pay(zero, 10), "payment can't exceed the outstanding balance");
  EXPECT_EQ(b.pay(zero, 10, true), "ok");
  EXPECT_EQ(b.pay(zero, 10, true, "cheque").rfind("database error: CHECK constraint failed", 0), 0u);
  // Of the three attempts on this invoice only the second counts, so 10 is paid and one row
  // exists.
  EXPECT_DOUBLE_EQ(b.state(zero).first, 10);
  EXPECT_EQ(b.app.db->with_conn(
                [](sql::Connection& c) { return sql::query_int(c, "SELECT COUNT(*) FROM document_payments"); }),
            1);
}

}  // namespace
}  // namespace tavrel
