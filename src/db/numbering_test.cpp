// The number allocator: seeds, numbers already in the tables, separate
// quote and invoice series, and numbers given back by a rollback.
#include <gtest/gtest.h>

#include "db/db.h"
#include "support/support.h"

namespace tavrel {
namespace {

using db::Series;
using testing::TestApp;

int64_t take(TestApp& a, Series s) {
  return a.db->with_conn([&](sql::Connection& c) { return in_transaction(c, [&] { return db::next_number(c, s); }); });
}

int64_t counter(TestApp& a, const char* name) {
  return a.db->with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "SELECT value FROM counters WHERE name = ?1");
    s.bind(1, name);
    EXPECT_TRUE(s.step());
    return s.int64(0);
  });
}

void exec(TestApp& a, const char* sql) {
  a.db->with_conn([&](sql::Connection& c) { c.exec(sql); });
}

TEST(Numbering, EverySeriesStartsAt1001AndCountsOnIndependently) {
  TestApp a;
  for (Series s : {Series::Ticket, Series::Sale, Series::Quote, Series::Invoice, Series::PurchaseOrder})
    EXPECT_EQ(take(a, s), 1001);
  EXPECT_EQ(take(a, Series::Ticket), 1002);
  EXPECT_EQ(take(a, Series::Quote), 1002);
  EXPECT_EQ(counter(a, "ticket_number"), 1002);
  EXPECT_EQ(counter(a, "invoice_number"), 1001);
  EXPECT_EQ(counter(a, "po_number"), 1001);
}

TEST(Numbering, ANumberAlreadyInTheTableMovesTheSeriesPastIt) {
  TestApp a;
  exec(a,
       "UPDATE counters SET value = 1003 WHERE name = 'ticket_number';"
       "INSERT INTO customers (name) VALUES ('C');"
       "INSERT INTO tickets (number, customer_id, status_key)"
       " VALUES (5000, 1, (SELECT key FROM ticket_statuses LIMIT 1));");
  EXPECT_EQ(take(a, Series::Ticket), 5001);
  EXPECT_EQ(counter(a, "ticket_number"), 5001);
  // A counter set back never reuses a number in the table.
  exec(a, "UPDATE counters SET value = 1000 WHERE name = 'ticket_number'");
  EXPECT_EQ(take(a, Series::Ticket), 5001);
}

TEST(Numbering, QuotesAndInvoicesShareTheTableButNotTheSeries) {
  TestApp a;
  exec(a,
       "UPDATE counters SET value = 1010 WHERE name = 'quote_number';"
       "INSERT INTO documents (kind, number) VALUES ('quote', 1007), ('invoice', 7000);");
  EXPECT_EQ(take(a, Series::Quote), 1011);
  EXPECT_EQ(take(a, Series::Invoice), 7001);
  exec(a, "INSERT INTO documents (kind, number) VALUES ('quote', 2000)");
  EXPECT_EQ(take(a, Series::Quote), 2001);
  EXPECT_EQ(take(a, Series::Invoice), 7002);
}

TEST(Numbering, ARolledBackCreationGivesItsNumberBack) {
  TestApp a;
  EXPECT_THROW(a.db->with_conn([](sql::Connection& c) {
    in_transaction(c, [&] {
      EXPECT_EQ(db::next_number(c, Series::Sale), 1001);
      throw AppError::message("payment failed");
    });
  }),
               AppError);
  EXPECT_EQ(counter(a, "sale_number"), 1000);
  EXPECT_EQ(take(a, Series::Sale), 1001);
}

TEST(Numbering, AMissingCounterRowIsAnErrorAndChangesNothing) {
  TestApp a;
  exec(a, "DELETE FROM counters WHERE name = 'po_number'");
  try {
    take(a, Series::PurchaseOrder);
    FAIL() << "numbered without a counter";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Db);
  }
  EXPECT_EQ(take(a, Series::Ticket), 1001);
}

}  // namespace
}  // namespace tavrel
