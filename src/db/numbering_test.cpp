// The number allocator: seeds, numbers already in the tables, separate
// quote and invoice series, and numbers given back by a rollback.
#include <gtest/gtest.h>

#include "db/db.h"
#include "support/shop.h"

namespace tavrel {
namespace {

using db::Series;

// A fresh app whose numbers are taken one transaction each.
struct Counters : testing::AppFixture {
  int64_t take(Series s) {
    return app.db->with_conn(
        [&](sql::Connection& c) { return in_transaction(c, [&] { return db::next_number(c, s); }); });
  }
  int64_t counter(const char* name) { return count("SELECT value FROM counters WHERE name = ?1", name); }
};

TEST(Numbering, EverySeriesStartsAt1001AndCountsOnIndependently) {
  Counters a;
  // With the counter at 1000 and no numbers in the table, MAX(1000, 0) + 1 gives 1001.
  for (Series s : {Series::Ticket, Series::Sale, Series::Quote, Series::Invoice, Series::PurchaseOrder})
    EXPECT_EQ(a.take(s), 1001);
  EXPECT_EQ(a.take(Series::Ticket), 1002);
  EXPECT_EQ(a.take(Series::Quote), 1002);
  // A counter holds the last number given, not the next one.
  EXPECT_EQ(a.counter("ticket_number"), 1002);
  EXPECT_EQ(a.counter("invoice_number"), 1001);
  EXPECT_EQ(a.counter("po_number"), 1001);
}

TEST(Numbering, ANumberAlreadyInTheTableMovesTheSeriesPastIt) {
  Counters a;
  a.exec(
      "UPDATE counters SET value = 1003 WHERE name = 'ticket_number';"
      "INSERT INTO customers (name) VALUES ('C');"
      "INSERT INTO tickets (number, customer_id, status_key)"
      " VALUES (5000, 1, (SELECT key FROM ticket_statuses LIMIT 1));");
  // MAX(1003, 5000) + 1: the table is ahead of the counter, which then jumps to 5001.
  EXPECT_EQ(a.take(Series::Ticket), 5001);
  EXPECT_EQ(a.counter("ticket_number"), 5001);
  // A counter set back never reuses a number in the table.
  a.exec("UPDATE counters SET value = 1000 WHERE name = 'ticket_number'");
  // Taking a number inserts no ticket, so 5000 is still the highest in the table and MAX(1000,
  // 5000) + 1 gives 5001 a second time.
  EXPECT_EQ(a.take(Series::Ticket), 5001);
}

TEST(Numbering, QuotesAndInvoicesShareTheTableButNotTheSeries) {
  Counters a;
  a.exec(
      "UPDATE counters SET value = 1010 WHERE name = 'quote_number';"
      "INSERT INTO documents (kind, number) VALUES ('quote', 1007), ('invoice', 7000);");
  // MAX(1010, 1007) + 1: here the counter is ahead, and the filter on kind keeps invoice 7000 out.
  EXPECT_EQ(a.take(Series::Quote), 1011);
  EXPECT_EQ(a.take(Series::Invoice), 7001);
  a.exec("INSERT INTO documents (kind, number) VALUES ('quote', 2000)");
  EXPECT_EQ(a.take(Series::Quote), 2001);
  // The invoice counter, left at 7001 by the take above, is now ahead of the stored 7000.
  EXPECT_EQ(a.take(Series::Invoice), 7002);
}

TEST(Numbering, ARolledBackCreationGivesItsNumberBack) {
  Counters a;
  // The exception leaves in_transaction before the commit, so the counter's update is undone with
  // the rest.
  EXPECT_THROW(a.app.db->with_conn([](sql::Connection& c) {
    in_transaction(c, [&] {
      EXPECT_EQ(db::next_number(c, Series::Sale), 1001);
      throw AppError::message("payment failed");
    });
  }),
               AppError);
  EXPECT_EQ(a.counter("sale_number"), 1000);
  EXPECT_EQ(a.take(Series::Sale), 1001);
}

TEST(Numbering, AMissingCounterRowIsAnErrorAndChangesNothing) {
  Counters a;
  a.exec("DELETE FROM counters WHERE name = 'po_number'");
  try {
    a.take(Series::PurchaseOrder);
    FAIL() << "numbered without a counter";
  } catch (const AppError& e) {
    // The query still returns a row, but SQLite's MAX of several arguments is NULL when one of
    // them is, so next_number throws before its UPDATE.
    EXPECT_EQ(e.kind(), AppError::Kind::Db);
  }
  EXPECT_EQ(a.take(Series::Ticket), 1001);
}

}  // namespace
}  // namespace tavrel
