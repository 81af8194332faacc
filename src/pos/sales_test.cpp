// Sales: the arithmetic of a sale, its stock movements and refusals, the
// all-or-nothing writes of creation and void, the reads, and the sale
// commands with their guards and audit entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <latch>
#include <thread>

#include "db/db.h"
#include "core/money.h"
#include "inventory/inventory.h"
#include "pos/payments.h"
#include "pos/sales.h"
#include "settings/settings.h"
#include "staff/employees.h"
#include "support/env_guard.h"
#include "support/shop.h"
#include "kill_harness.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::TestApp;

// Drives the sales functions and commands against shops with their own database, then reads the
// outcome back through get_sale or plain SQL, so what is checked is what was stored. The small
// builders here make the records, Shop adds products and reads their stock, and CardShop adds card
// sessions. Tests of arithmetic and stock call the sales functions directly and pass the flags
// themselves; tests of permissions and of the check before a sale go through the app's commands as
// JSON, where the flags come from the settings and the seller from the sign-in. The first sale of
// a new shop is number 1001, which is how a test sees that a refused sale used up no number.
NewSaleItem line(std::string desc, double qty, double price, bool taxable = true,
                 std::optional<int64_t> product = std::nullopt) {
  return NewSaleItem{product, std::move(desc), "custom", qty, price, taxable};
}

// Names no checkout session, so write_sale skips the session checks even for "card". The method is
// passed on unchecked, which lets a test reach the database's own refusal with "cheque".
NewPayment tender_of(std::string method, double amount) { return {std::move(method), amount, std::nullopt}; }

// Discount, tax rate and tenders keep their defaults of 0, 0 and none, so the total is the sum of
// the rounded lines.
NewSale sale_of(std::vector<NewSaleItem> items, std::optional<int64_t> customer = std::nullopt) {
  NewSale s;
  s.items = std::move(items);
  s.customer_id = customer;
  return s;
}

struct Shop : testing::ShopFixture {
  // Returns the new product's id. The stock is set on the row itself without a ledger row, so
  // ledger counts in the tests see just the movements that followed. The price of 9 plays no part
  // in a sale, which charges the line's own unit_price.
  int64_t product(const std::string& name, double stock, bool track = true, double cost = 1.5) {
    return insert("INSERT INTO products (name, cost, price, track_stock, stock_qty) VALUES (?1, ?2, 9, ?3, ?4)", name,
                  cost, track, stock);
  }
  // Throws for an id that names no product, so a wrong id can't pass for a stock of 0.
  double stock(int64_t p) {
    return app.db->with_conn([&](sql::Connection& c) {
      return sql::one<double>(c, "SELECT stock_qty FROM products WHERE id = ?1", p).value();
    });
  }
};

// The halves are decided on the double, not on the decimal as written: 1.005 * 100 comes out just
// under 100.5 and gives 1.0, while 2.675 * 100 comes out at 267.5 and goes away from zero to 2.68.
TEST(Money, Round2HalvesAwayFromZeroInDoublePrecision) {
  struct Case {
    double in, out;
  } cases[] = {{2.675, 2.68}, {-2.675, -2.68}, {1.005, 1.0}, {10.004, 10.0}, {2.345, 2.35}, {0.005, 0.01}};
  for (auto c : cases) EXPECT_DOUBLE_EQ(round2(c.in), c.out) << c.in;
}

// Each line is rounded, then the discount and the tax, and the total comes from the rounded
// figures. Two at 9.99 make 19.98; 20 % of that is 3.996, stored as 4.00, total 23.98. With 5 off
// before tax, 20 % of 14.98 is 2.996, stored as 3.00, total 17.98.
TEST(CreateSale, WorkedFigures) {
  struct Case {
    const char* what;
    // The mixed case spreads the discount by value: 60 of the 100 is taxable, so it carries 6 of
    // the 10 and is taxed on 54, which gives 5.40. Three lines of 0.333 give 0.99, where rounding
    // their sum would give 1.00.
    std::vector<NewSaleItem> items;
    double discount, rate;
    bool after;
    // The stored discount can differ from the one asked for: -3 is stored as 0 and 2.345 as 2.35.
    // A discount of 8 on a subtotal of 5 is stored as 8, and it is the total that stops at 0. In
    // the last case 12.5 % of 16.93 is 2.12; taken from the unrounded 16.915 it would be 2.11.
    double subtotal, disc, tax, total;
  } cases[] = {
      {"2 x 9.99 at 20 %", {line("a", 2, 9.99)}, 0, 0.2, false, 19.98, 0, 4.0, 23.98},
      {"discount 5, tax before it", {line("a", 2, 9.99)}, 5, 0.2, false, 19.98, 5, 4.0, 18.98},
      {"discount 5, tax after it", {line("a", 2, 9.99)}, 5, 0.2, true, 19.98, 5, 3.0, 17.98},
      {"mixed lines share the discount",
       {line("t", 1, 60), line("u", 1, 40, false)},
       10,
       0.1,
       true,
       100,
       10,
       5.4,
       95.4},
      {"discount beyond the subtotal", {line("a", 1, 5)}, 8, 0, false, 5, 8, 0, 0},
      {"negative discount", {line("a", 1, 5)}, -3, 0, false, 5, 0, 0, 5},
      {"discount to the cent", {line("a", 1, 5)}, 2.345, 0, false, 5, 2.35, 0, 2.65},
      {"each line rounded first",
       {line("a", 1, 0.333), line("b", 1, 0.333), line("c", 1, 0.333)},
       0,
       0,
       false,
       0.99,
       0,
       0,
       0.99},
      // The till's 12.5 % of the subtotal it shows (16.93; the lines' unrounded sum is 16.915).
      {"a percentage of the shown subtotal",
       {line("a", 3, 0.335), line("b", 1, 10.125), line("c", 2, 0.115), line("d", 1, 5.555)},
       2.12,
       0,
       false,
       16.93,
       2.12,
       0,
       14.81},
  };
  for (const auto& k : cases) {
    // A new shop for each case, so no figure depends on the sales before it.
    Shop s;
    NewSale sale;
    sale.items = k.items;
    sale.discount = k.discount;
    sale.tax_rate = k.rate;
    int64_t id = sales::create_sale(*s.app.db, sale, k.after, false);
    auto d = sales::get_sale(*s.app.db, id).value();
    EXPECT_DOUBLE_EQ(d.subtotal, k.subtotal) << k.what;
    EXPECT_DOUBLE_EQ(d.discount, k.disc) << k.what;
    EXPECT_DOUBLE_EQ(d.tax, k.tax) << k.what;
    EXPECT_DOUBLE_EQ(d.total, k.total) << k.what;
  }
}

TEST(CreateSale, StoresLinesTendersCostAndNumbersInOrder) {
  Shop s;
  // Both products have a cost, but just one tracks stock, which separates the two effects of a
  // product line: its cost is copied to the line, and its stock is moved.
  int64_t tracked = s.product("Screen", 5, true, 12.5), service = s.product("Labour", 0, false, 3);
  NewSale sale;
  // The descriptions are out of alphabetical order, so reading back B, A, C shows entry order. The
  // last line has no product and therefore no cost.
  sale.items = {line("B", 2, 40, true, tracked), line("A", 1, 20, false, service), line("C", 1, 1)};
  sale.payments = {tender_of("cash", 10.004), tender_of("card", 5)};
  int64_t first = sales::create_sale(*s.app.db, sale, false, false);
  int64_t second = sales::create_sale(*s.app.db, sale_of({line("x", 1, 1)}), false, false);
  auto d = sales::get_sale(*s.app.db, first).value();
  EXPECT_EQ(d.number, 1001);
  EXPECT_EQ(sales::get_sale(*s.app.db, second)->number, 1002);
  ASSERT_EQ(d.items.size(), 3u);
  EXPECT_EQ(d.items[0].description, "B");
  EXPECT_EQ(d.items[1].description, "A");
  EXPECT_EQ(d.items[2].description, "C");
  ASSERT_EQ(d.payments.size(), 2u);
  // The tender of 10.004 is rounded to the cent before it is stored.
  EXPECT_DOUBLE_EQ(d.payments[0].amount, 10.0);
  EXPECT_EQ(d.payments[1].method, "card");
  EXPECT_FALSE(d.customer_id);
  // Without a customer or an employee the sale must still be found: get_sale joins both tables
  // with LEFT JOIN, and the names come back empty.
  EXPECT_FALSE(d.employee_name);
  // The cost is kept for product lines whether or not they track stock; only the tracked line moves stock.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sale_items WHERE unit_cost = 12.5 OR unit_cost = 3"), 2);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sale_items WHERE unit_cost IS NULL"), 2);  // C and x
  EXPECT_DOUBLE_EQ(s.stock(tracked), 3);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM stock_ledger WHERE product_id = " + std::to_string(tracked) +
                    " AND delta = -2 AND reason = 'sale' AND ref_type = 'sale' AND ref_id = " + std::to_string(first) +
                    " AND employee_id IS NULL AND note IS NULL"),
            1);
  // The one row is the tracked line's; neither the untracked product nor the free line writes to
  // the ledger.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM stock_ledger"), 1);
}

TEST(CreateSale, OversellIsCheckedLineByLineOnWhatIsLeft) {
  Shop s;
  int64_t p = s.product("Battery", 2);
  // Sells without tenders, discount or tax, so a refusal below can come from the stock alone.
  auto sell = [&](std::vector<NewSaleItem> items, bool prevent) {
    NewSale sale;
    sale.items = std::move(items);
    return sales::create_sale(*s.app.db, sale, false, prevent);
  };
  try {
    sell({line("Battery", 3, 5, true, p)}, true);
    // Reached when no error was thrown. Without it the test would pass silently if the sale went
    // through.
    ADD_FAILURE() << "oversold";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Not enough stock for \"Battery\": 2 on hand, 3 requested.");
  }
  // The first line takes 1 of the 2 before the second line's stock is read, so the second sees 1
  // on hand and its 1.5 is refused. Checking each line against the opening stock would let both
  // through.
  try {
    sell({line("Battery", 1, 5, true, p), line("Battery again", 1.5, 5, true, p)}, true);
    ADD_FAILURE() << "oversold";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Not enough stock for \"Battery again\": 1 on hand, 1.5 requested.");
  }
  // The first line's movement had already been written when the second was refused, so a stock of
  // 2 shows that it was rolled back.
  EXPECT_DOUBLE_EQ(s.stock(p), 2);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sales"), 0);
  // Selling exactly what is left passes, because the refusal needs a quantity greater than the
  // stock: 2 > 2 is false.
  sell({line("Battery", 2, 5, true, p)}, true);
  EXPECT_DOUBLE_EQ(s.stock(p), 0);
  // With the flag off the same kind of sale goes through and the stock drops below zero.
  sell({line("Battery", 1, 5, true, p)}, false);
  EXPECT_DOUBLE_EQ(s.stock(p), -1);
}

// Each failure comes after some rows of the sale were written; none survive
// and the number the sale took is free again.
TEST(CreateSale, AFailureAnywhereLeavesNoSaleAndUsesNoNumber) {
  struct Case {
    const char* what;
    // SQL run before the sale. The triggers make a chosen write fail from inside the database, at
    // a point the checks made before writing can't catch.
    const char* setup;
    std::vector<NewPayment> payments;
    // Compared as a prefix, because SQLite adds the failed constraint to its message.
    std::string error;
  } cases[] = {
      {"a tender outside the methods",
       "",
       {tender_of("cash", 1), tender_of("cheque", 1)},
       "database error: CHECK constraint failed"},
      {"the ledger write fails",
       "CREATE TRIGGER no_ledger BEFORE INSERT ON stock_ledger BEGIN "
       "SELECT RAISE(ABORT, 'ledger full'); END;",
       {},
       "database error: ledger full"},
      {"the stock write fails",
       "CREATE TRIGGER no_stock BEFORE UPDATE OF stock_qty ON products BEGIN "
       "SELECT RAISE(ABORT, 'stock locked'); END;",
       {},
       "database error: stock locked"},
  };
  for (const auto& k : cases) {
    Shop s;
    int64_t p = s.product("Case", 10);
    s.exec(k.setup);
    NewSale sale;
    // The free line comes first, so the sale and one of its lines are already written when the
    // stock or ledger write of the second line fails.
    sale.items = {line("free", 1, 3), line("Case", 2, 5, true, p)};
    sale.payments = k.payments;
    try {
      sales::create_sale(*s.app.db, sale, false, true);
      ADD_FAILURE() << k.what << ": succeeded";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display().rfind(k.error, 0), 0u) << k.what << ": " << e.display();
    }
    // Four tables are looked at because the transaction spans them; a leftover row in one would
    // mean that part of the sale was committed by itself.
    for (const char* t : {"sales", "sale_items", "payments", "stock_ledger"})
      EXPECT_EQ(s.count(std::string("SELECT COUNT(*) FROM ") + t), 0) << k.what << ": " << t;
    EXPECT_DOUBLE_EQ(s.stock(p), 10) << k.what;
    s.exec("DROP TRIGGER IF EXISTS no_ledger; DROP TRIGGER IF EXISTS no_stock;");
    int64_t id = sales::create_sale(*s.app.db, sale_of({line("x", 1, 1)}), false, false);
    // The number is drawn inside the transaction, so the rollback gives it back and the next sale
    // is 1001 rather than 1002.
    EXPECT_EQ(sales::get_sale(*s.app.db, id)->number, 1001) << k.what;
  }
}

// These refusals come before the number is drawn or a row is written. One bad line refuses the
// whole sale, even after a good one, as in the first case with two lines.
TEST(CreateSale, RefusesEmptySalesAndBadLines) {
  Shop s;
  struct Case {
    std::vector<NewSaleItem> items;
    const char* error;
  } cases[] = {
      {{}, "a sale needs at least one item"},
      {{line("a", 1, 1), line("b", 1, -0.01)},
       "line prices can't be negative and quantities must be greater than zero"},
      {{line("a", 0, 1)}, "line prices can't be negative and quantities must be greater than zero"},
      {{line("a", -1, 1)}, "line prices can't be negative and quantities must be greater than zero"},
  };
  for (const auto& k : cases) {
    NewSale sale;
    sale.items = k.items;
    try {
      sales::create_sale(*s.app.db, sale, false, false);
      ADD_FAILURE() << k.error;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), k.error);
    }
  }
  // A price of 0 is allowed; just negative ones are refused. The number 1001 also shows that the
  // refused sales above took none.
  EXPECT_EQ(
      sales::get_sale(*s.app.db, sales::create_sale(*s.app.db, sale_of({line("free", 1, 0)}), false, false))->number,
      1001);
}

// A void puts back what the sale's own ledger rows took out, whatever the
// products track by then: Glass was untracked when sold and tracked since,
// so none of it left and none comes back; Film was tracked when sold, then
// untracked for the void (and tracked again after), so all of it comes back.
// Cable is on two lines, one of a fraction, beside movements that are not
// the sale's (an adjustment, another sale), which stay as they are.
TEST(VoidSale, PutsBackWhatTheSalesOwnMovementsTookWhateverIsTrackedNow) {
  Shop s;
  int64_t cable = s.product("Cable", 10), glass = s.product("Glass", 10, false), film = s.product("Film", 10);
  NewSale sale;
  // Cable is on two lines so that its two ledger rows must each be turned round: 2 and 0.5. Labour
  // has no product and nothing to give back.
  sale.items = {line("Cable", 2, 5, true, cable), line("Glass", 4, 5, true, glass), line("Film", 4, 5, true, film),
                line("Labour", 1, 30), line("Cable", 0.5, 5, true, cable)};
  int64_t id = sales::create_sale(*s.app.db, sale, false, false);
  int64_t other = sales::create_sale(*s.app.db, sale_of({line("Cable", 1, 5, true, cable)}), false, false);
  inventory::adjust_stock(*s.app.db, cable, 3, "receive", std::nullopt, s.owner);
  // 10 less 2, 0.5 and the other sale's 1, plus the 3 received, makes 9.5. Glass, not tracked yet,
  // stays at 10, and Film has lost its 4.
  EXPECT_DOUBLE_EQ(s.stock(cable), 9.5);
  EXPECT_DOUBLE_EQ(s.stock(glass), 10);
  EXPECT_DOUBLE_EQ(s.stock(film), 6);
  s.exec(
      "UPDATE products SET track_stock = 1 WHERE name = 'Glass'; UPDATE products SET track_stock = 0 WHERE name = "
      "'Film';");
  // The void is done by somebody other than the person who received the stock, so the refund rows
  // below can be seen to name whoever voids.
  sales::void_sale(*s.app.db, id, s.tech);
  s.exec("UPDATE products SET track_stock = 1 WHERE name = 'Film'");
  // 9.5 plus the sale's own 2.5. Resetting to the opening 10 would lose the other sale and the
  // receipt.
  EXPECT_DOUBLE_EQ(s.stock(cable), 12);
  EXPECT_DOUBLE_EQ(s.stock(glass), 10);
  EXPECT_DOUBLE_EQ(s.stock(film), 10);
  // One refund row for each of the sale's own rows, its delta turned round.
  EXPECT_EQ(s.texts("SELECT product_id || ' ' || delta || ' ' || employee_id FROM stock_ledger\n"
                    " WHERE reason = 'refund' AND ref_type = 'sale' AND ref_id = ?1 ORDER BY id",
                    id),
            (std::vector<std::string>{std::to_string(cable) + " 2.0 " + std::to_string(s.tech),
                                      std::to_string(film) + " 4.0 " + std::to_string(s.tech),
                                      std::to_string(cable) + " 0.5 " + std::to_string(s.tech)}));
  // A refund row naming another sale would mean that the void picked up movements by product
  // alone.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM stock_ledger WHERE reason = 'refund' AND ref_id <> ?1", id), 0);
  EXPECT_EQ(sales::get_sale(*s.app.db, other)->status, "completed");

  // The status is read before the update, so a second void stops there and can't put the stock
  // back twice; Cable stays at 12 below.
  try {
    sales::void_sale(*s.app.db, id, s.tech);
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "only completed sales can be voided");
  }
  EXPECT_DOUBLE_EQ(s.stock(cable), 12);
  // An unknown id finds no status to read and gives the no-rows error, which a caller can tell
  // from a sale that is already void.
  try {
    sales::void_sale(*s.app.db, 999, std::nullopt);
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "database error: Query returned no rows");
  }
}

// The status is set to void before the stock goes back, so a failure in the middle has to undo the
// status as well as the restock already made.
TEST(VoidSale, AFailedRestockLeavesTheSaleCompletedAndTheStockAlone) {
  Shop s;
  int64_t a = s.product("A", 5), b = s.product("B", 5);
  NewSale sale;
  sale.items = {line("A", 1, 1, true, a), line("B", 1, 1, true, b)};
  int64_t id = sales::create_sale(*s.app.db, sale, false, false);
  // The second restock's ledger row fails after the first line went back.
  s.exec(
      "CREATE TRIGGER second BEFORE INSERT ON stock_ledger WHEN (SELECT COUNT(*) FROM stock_ledger "
      "WHERE reason = 'refund') >= 1 BEGIN SELECT RAISE(ABORT, 'ledger full'); END;");
  EXPECT_THROW(sales::void_sale(*s.app.db, id, std::nullopt), AppError);
  EXPECT_EQ(sales::get_sale(*s.app.db, id)->status, "completed");
  // 5 less the 1 sold. A stock of 5 here would mean that A's restock outlived the failed void.
  EXPECT_DOUBLE_EQ(s.stock(a), 4);
  EXPECT_DOUBLE_EQ(s.stock(b), 4);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM stock_ledger WHERE reason = 'refund'"), 0);
}

TEST(SaleReads, ListTodayAndVoidsTogether) {
  // The sales are dated minutes before now: with the local clock at midday
  // they fall on today at any hour the test runs.
  testing::MiddayTz midday;
  Shop s;
  int64_t cust = s.app.db->with_conn([](sql::Connection& c) {
    c.exec("INSERT INTO customers (name) VALUES ('Ann')");
    return c.last_insert_rowid();
  });
  std::vector<int64_t> ids;
  // Five sales of 11 each, with two lines apiece, which is where the item count of 2 and the sums
  // below come from.
  for (int i = 0; i < 5; ++i)
    ids.push_back(sales::create_sale(*s.app.db, sale_of({line("a", 1, 10), line("b", 1, 1)}, cust), false, false));
  // The offset shrinks as the id grows: sale 1 is 9 minutes old and sale 5 is 5 minutes old. That
  // gives distinct times, so the order of the list rests on the creation time and not on the
  // tie-break by id.
  s.exec("UPDATE sales SET created_at = datetime('now', '-' || (10 - id) || ' minutes')");
  // One sale from two days ago never counts today.
  s.exec("UPDATE sales SET created_at = datetime('now', '-2 days') WHERE id = " + std::to_string(ids[0]));
  auto two = sales::list_sales(*s.app.db, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].id, ids[4]);
  EXPECT_EQ(two[1].id, ids[3]);
  EXPECT_EQ(two[0].customer_name, "Ann");
  EXPECT_EQ(two[0].item_count, 2);
  // The limit goes to SQLite as it is: a negative LIMIT means no limit, and 0 gives no rows.
  EXPECT_EQ(sales::list_sales(*s.app.db, -1).size(), 5u);
  EXPECT_TRUE(sales::list_sales(*s.app.db, 0).empty());
  auto today = sales::sales_today(*s.app.db);
  // Four sales of 11; the one moved back two days is left out.
  EXPECT_DOUBLE_EQ(today.total, 44);
  EXPECT_EQ(today.count, 4);
  // Voiding takes one sale of 11 out of the takings at once, 44 to 33, since the figure is worked
  // out from the status when asked.
  sales::void_sale(*s.app.db, ids[4], std::nullopt);
  today = sales::sales_today(*s.app.db);
  EXPECT_DOUBLE_EQ(today.total, 33);
  EXPECT_EQ(today.count, 3);
  // A void changes the status and leaves the row in place, so the sale stays in the list.
  EXPECT_EQ(sales::list_sales(*s.app.db, 1)[0].status, "void");
  // The read answers an unknown id with an empty result, unlike void_sale, which throws.
  EXPECT_FALSE(sales::get_sale(*s.app.db, 999));
}

// Today is the local calendar day, in zones on both sides of UTC: the edges of
// the local day decide, not the UTC date.
TEST(SaleReads, TodayIsTheLocalDay) {
  // POSIX forms, so no zone files are needed: UTC-5, UTC+13, UTC-11, UTC.
  for (const char* zone : {"<-05>5", "<+13>-13", "<-11>11", "UTC0"}) {
    testing::EnvGuard env;
    // POSIX gives the offset as what must be added to local time to reach UTC, so the signs look
    // reversed: "<-05>5" is five hours behind UTC.
    env.set("TZ", zone);
    // The C library takes up a changed TZ through tzset, and SQLite's 'localtime' relies on the
    // library's local time. The call after the loop does the same once the last guard is gone.
    tzset();
    Shop s;
    struct Case {
      const char* created_at;  // an SQLite time expression, in UTC
      // Each total is a different power of two, so the sum tells which sales were counted: 3 is 1
      // + 2, while 7 would mean that the last second of yesterday slipped in, and 11 the first
      // second of tomorrow.
      double total;
    } cases[] = {
        {"datetime('now')", 1},
        {"datetime('now', 'localtime', 'start of day', 'utc')", 2},                  // first second of today
        {"datetime('now', 'localtime', 'start of day', '-1 seconds', 'utc')", 4},    // last second of yesterday
        {"datetime('now', 'localtime', 'start of day', '+1 day', 'utc')", 8},        // first second of tomorrow
        {"datetime('now', 'localtime', 'start of day', '-30 minutes', 'utc')", 16},  // 23:30 yesterday
    };
    for (const auto& k : cases) {
      // The line is untaxed and the sale has no discount, so the total is the price given in the
      // table.
      int64_t id = sales::create_sale(*s.app.db, sale_of({line("a", 1, k.total, false)}), false, false);
      s.exec("UPDATE sales SET created_at = " + std::string(k.created_at) + " WHERE id = " + std::to_string(id));
    }
    auto today = sales::sales_today(*s.app.db);
    // The start of the day is included and the start of the next is not, so just the sale of now
    // and the one at local midnight count.
    EXPECT_DOUBLE_EQ(today.total, 3) << zone;
    EXPECT_EQ(today.count, 2) << zone;
  }
  tzset();
}

// The check before a card is taken: for each sale it refuses exactly what
// the sale itself then refuses, with the same text, and it leaves every row,
// the stock and the sale counter as they were, whether it passes or not.
TEST(CheckSale, RefusesWhatTheSaleRefusesAndWritesNothing) {
  // The product key is left out altogether for a free line, and the kind follows from whether
  // there is a product.
  auto item = [](const char* desc, double qty, double price, std::optional<int64_t> product = std::nullopt) {
    json l = {{"description", desc},
              {"kind", product ? "product" : "custom"},
              {"qty", qty},
              {"unit_price", price},
              {"taxable", true}};
    if (product) l["product_id"] = *product;
    return l;
  };
  auto tender = [](const char* method, double amount) { return json{{"method", method}, {"amount", amount}}; };
  const char* kLines = "line prices can't be negative and quantities must be greater than zero";
  struct Case {
    const char* what;
    // The tenders of 600 and -500 add up to the 100 due, yet are refused: amounts are checked one
    // by one, not as a sum.
    json items, payments;
    std::string error;  // "" when the sale goes through; "text*" for a prefix
  } cases[] = {
      {"five cables with one on hand",
       {item("USB-C cable 1m", 5, 6.99, 1)},
       {tender("card", 41.94)},
       "Not enough stock for \"USB-C cable 1m\": 1 on hand, 5 requested."},
      {"a second line of what the first took",
       {item("USB-C cable 1m", 1, 6.99, 1), item("Cable again", 1, 6.99, 1)},
       json::array(),
       "Not enough stock for \"Cable again\": 0 on hand, 1 requested."},
      {"a trade-in line", {item("Phone", 1, 50), item("Trade-in", 1, -20)}, {tender("card", 30)}, kLines},
      {"no lines", json::array(), json::array(), "a sale needs at least one item"},
      {"a negative tender",
       {item("Phone", 1, 100)},
       {tender("cash", 600), tender("card", -500)},
       "Payment amounts must be greater than zero."},
      {"a tender outside the methods",
       {item("Phone", 1, 100)},
       {tender("cheque", 100)},
       "database error: CHECK constraint failed*"},
      {"a product that is not there", {item("Ghost", 1, 1, 99)}, json::array(), "database error: FOREIGN KEY*"},
      {"the last cable", {item("USB-C cable 1m", 1, 6.99, 1), item("Labour", 1, 20)}, {tender("card", 26.99)}, ""},
  };
  // A trailing star asks for a prefix match and is cut off before comparing; without one the whole
  // text must be equal.
  auto matches = [](const std::string& got, const std::string& want) {
    return want.ends_with('*') ? got.starts_with(want.substr(0, want.size() - 1)) : got == want;
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Shop s;
    // The first product of a new shop gets id 1, the id the cases above write out; 99 names none.
    s.product("USB-C cable 1m", 1);
    // The commands take no oversell flag from the caller; they read it from this setting.
    s.exec("INSERT INTO settings (key, value) VALUES ('shop.prevent_oversell', 'true')");
    s.app.sign_in_as(s.tech, "technician");
    const json sale = {{"sale", {{"items", k.items}, {"payments", k.payments}}}};
    // One text of the row counts, the stock and the sale counter, so a single comparison shows
    // whether anything moved. The counter is included because a number drawn and kept would leave
    // no row behind.
    auto state = [&] {
      return s.lines_of({"SELECT COUNT(*) FROM sales", "SELECT COUNT(*) FROM sale_items",
                         "SELECT COUNT(*) FROM payments", "SELECT COUNT(*) FROM stock_ledger",
                         "SELECT stock_qty FROM products WHERE id = 1",
                         "SELECT value FROM counters WHERE name = 'sale_number'"});
    };
    const std::string before = state();
    // The check has to run first, on the same state the sale will meet. The other way round, a
    // sale that went through would have taken the last cable before the check looked.
    auto checked = s.app.call("check_sale", sale);
    EXPECT_EQ(state(), before);
    auto sold = s.app.call("create_sale", sale);
    if (k.error.empty()) {
      EXPECT_TRUE(checked.ok) << checked.error();
      // check_sale returns nothing, which reaches the caller as JSON null.
      EXPECT_EQ(checked.value, json());
      EXPECT_TRUE(sold.ok) << sold.error();
      continue;
    }
    ASSERT_FALSE(checked.ok);
    EXPECT_TRUE(matches(checked.error(), k.error)) << checked.error();
    ASSERT_FALSE(sold.ok);
    // Compared with each other and not just with the table, so that the parts of the text the star
    // leaves open must agree too.
    EXPECT_EQ(sold.error(), checked.error());
  }
}

// The check answers for the stock of the moment: a cable sold by another
// till after the check is still refused by the sale.
TEST(CheckSale, StockSoldAfterTheCheckIsRefusedByTheSale) {
  Shop s;
  int64_t cable = s.product("USB-C cable 1m", 1);
  s.exec("INSERT INTO settings (key, value) VALUES ('shop.prevent_oversell', 'true')");
  s.app.sign_in_as(s.tech, "technician");
  const json sale = {{"sale",
                      {{"items",
                        {{{"product_id", cable},
                          {"description", "USB-C cable 1m"},
                          {"kind", "product"},
                          {"qty", 1},
                          {"unit_price", 6.99},
                          {"taxable", true}}}}}}};
  // Checked twice on purpose: a check that passes holds nothing back, so the one cable is still
  // there for the second check and for the sale.
  s.app.ok("check_sale", sale);
  s.app.ok("check_sale", sale);
  s.app.ok("create_sale", sale);  // the other till
  // The sale repeats the whole check on the stock it finds, so the earlier pass gives it no claim
  // to the cable.
  EXPECT_EQ(s.app.err("create_sale", sale), "Not enough stock for \"USB-C cable 1m\": 0 on hand, 1 requested.");
  EXPECT_EQ(s.app.err("check_sale", sale), "Not enough stock for \"USB-C cable 1m\": 0 on hand, 1 requested.");
  EXPECT_DOUBLE_EQ(s.stock(cable), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sales"), 1);
}

// A shop whose card ledger holds sessions as the card service left them
// (the service itself is not asked when a sale records one).
struct CardShop : Shop {
  // A session of `cents`, in `status`.
  void session(const std::string& id, int64_t cents, const char* status = "paid",
               const std::string& reference = "pos-sale") {
    // The amount is in cents, 2500 for a tender of 25.00. The sale and the time of recording are
    // left unset, which is the state of a session nothing has recorded.
    exec(
        "INSERT INTO card_payments (session_id, amount, currency, reference, status, url)"
        " VALUES (?1, ?2, 'usd', ?3, ?4, 'https://pay.example/' || ?1)",
        id, cents, reference, status);
  }
  // One untaxed line of 25, so the tenders in the cases can be chosen to match a total of 25.00.
  static json sale_paid_by(const std::vector<json>& tenders) {
    return {{"sale",
             {{"items",
               {{{"description", "Screen"}, {"kind", "custom"}, {"qty", 1}, {"unit_price", 25}, {"taxable", false}}}},
              {"payments", json(tenders)}}}};
  }
  // The method can be changed so that a cash tender can name a session, which the sale must
  // refuse.
  static json card(const char* session, double amount, const char* method = "card") {
    return {{"method", method}, {"amount", amount}, {"session_id", session}};
  }
};

// A card tender that names its checkout session is recorded once: the check
// and the sale refuse the same sessions with the same texts, the check
// leaves the session unrecorded, and the sale records it in its own
// transaction.
TEST(CheckSale, ACardTenderRecordsItsPaidSessionOnce) {
  auto cash = [](double amount) { return json{{"method", "cash"}, {"amount", amount}}; };
  struct Case {
    const char* what;
    std::vector<json> tenders;
    std::string error;  // "" when the sale goes through; "{sale}" stands for the sale that recorded cs_sold
  } cases[] = {
      {"paid, for the tender", {CardShop::card("cs_paid", 25)}, ""},
      {"paid, beside cash", {cash(5), CardShop::card("cs_paid_20", 20)}, ""},
      {"split over two sessions", {CardShop::card("cs_paid_20", 20), CardShop::card("cs_paid_5", 5)}, ""},
      {"a card tender naming none", {{{"method", "card"}, {"amount", 25}}}, ""},
      {"pending", {CardShop::card("cs_pending", 25)}, "This card payment hasn't been paid yet."},
      {"canceled", {CardShop::card("cs_canceled", 25)}, "This card payment hasn't been paid yet."},
      {"recorded by a sale", {CardShop::card("cs_sold", 25)}, "This card payment is already recorded on sale #{sale}."},
      {"recorded by an invoice",
       {CardShop::card("cs_invoiced", 25)},
       "This card payment is already recorded on invoice #1007."},
      // Paid, nothing records it yet, the right amount: but it is the invoice's.
      {"an invoice's checkout, paid",
       {CardShop::card("cs_for_invoice", 25)},
       "This card payment is for invoice #1007."},
      {"an invoice's checkout, beside cash",
       {cash(5), CardShop::card("cs_for_invoice_20", 20)},
       "This card payment is for invoice #1007."},
      {"a cent more than paid", {CardShop::card("cs_paid", 25.01)}, "This card payment was for 25.00, not 25.01."},
      {"a large session, a small tender",
       {cash(24.5), CardShop::card("cs_large", 0.5)},
       "This card payment was for 1234.50, not 0.50."},
      {"unknown", {CardShop::card("cs_nowhere", 25)}, "This card payment isn't one Tavrel started."},
      {"an id that differs only in case",
       {CardShop::card("CS_PAID", 25)},
       "This card payment isn't one Tavrel started."},
      {"named by a cash tender",
       {CardShop::card("cs_paid", 25, "cash")},
       "Only a card tender can name a card payment."},
      {"named twice",
       {CardShop::card("cs_paid_20", 20), CardShop::card("cs_paid_20", 5)},
       "This card payment is named by two tenders of the sale."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    CardShop s;
    s.app.sign_in_as(s.tech, "technician");
    // Ready to be recorded by a sale as they stand: paid, 25.00, started at the till. The steps
    // below turn three of the four into refusals.
    for (const char* id : {"cs_paid", "cs_sold", "cs_invoiced", "cs_for_invoice"}) s.session(id, 2500);
    s.session("cs_for_invoice_20", 2000);
    s.session("cs_paid_20", 2000);
    s.session("cs_paid_5", 500);
    s.session("cs_large", 123450);
    s.session("cs_pending", 2500, "pending");
    s.session("cs_canceled", 2500, "canceled");
    // Recorded by a real sale rather than by setting columns, so the session is in the state
    // create_sale leaves. The number is kept because the refusal names it.
    int64_t sold = s.app.ok("create_sale", CardShop::sale_paid_by({CardShop::card("cs_sold", 25)})).get<int64_t>();
    const std::string sold_number = std::to_string(s.count("SELECT number FROM sales WHERE id = ?1", sold));
    int64_t invoice =
        s.insert("INSERT INTO documents (kind, number, status, total) VALUES ('invoice', 1007, 'sent', 25)");
    s.exec("UPDATE card_payments SET reference = ?1, document_id = ?2 WHERE session_id = 'cs_invoiced'",
           payments::invoice_reference(invoice), invoice);
    // Records cs_invoiced on the invoice. It has to run before the next statement ties the
    // cs_for_invoice sessions to the same invoice, because those must stay paid but unrecorded to
    // reach the refusal "is for invoice" instead of "already recorded".
    payments::apply_paid_card_payments(*s.app.db, invoice);
    s.exec("UPDATE card_payments SET reference = ?1, document_id = ?2 WHERE session_id LIKE 'cs_for_invoice%'",
           payments::invoice_reference(invoice), invoice);

    std::string error = k.error;
    // The placeholder is six characters long, and the number that takes its place is known once
    // the shop is set up.
    if (auto at = error.find("{sale}"); at != std::string::npos) error.replace(at, 6, sold_number);
    const json sale = CardShop::sale_paid_by(k.tenders);
    // Taken after the setup, so what is compared is the effect of the check and of the sale alone.
    const std::string before = s.contents();
    auto checked = s.app.call("check_sale", sale);
    EXPECT_EQ(s.contents(), before);
    auto recorded = s.app.call("create_sale", sale);
    if (!error.empty()) {
      // A call that went through by mistake shows up as "ok" beside the expected text, and the
      // test goes on to the checks that follow.
      EXPECT_EQ(checked.ok ? "ok" : checked.error(), error);
      EXPECT_EQ(recorded.ok ? "ok" : recorded.error(), error);
      EXPECT_EQ(s.contents(), before);
      continue;
    }
    ASSERT_TRUE(checked.ok) << checked.error();
    ASSERT_TRUE(recorded.ok) << recorded.error();
    const int64_t id = recorded.value.get<int64_t>();
    for (const auto& t : k.tenders) {
      // A tender without a session has nothing in card_payments to look up: cash, or a card
      // payment the till did not take through the card service.
      if (!t.contains("session_id")) continue;
      EXPECT_EQ(s.count("SELECT COUNT(*) FROM card_payments WHERE session_id = ?1 AND sale_id = ?2"
                        " AND reconciled_at IS NOT NULL AND status = 'paid'",
                        t["session_id"].get<std::string>(), id),
                1)
          << t.dump();
    }
    // Only the sessions this sale names are recorded by it, and only once.
    EXPECT_EQ(
        s.count("SELECT COUNT(*) FROM card_payments WHERE sale_id = ?1", id),
        std::count_if(k.tenders.begin(), k.tenders.end(), [](const json& t) { return t.contains("session_id"); }));
    // The same sale once more. What stops it is the session, already recorded, so the case whose
    // card tender names none isn't held to a refusal.
    auto again = s.app.call("create_sale", sale);
    // Looks at the last tender alone, so a new passing case that mixes cash and card needs the
    // card tender last, or this part is skipped for it.
    if (k.tenders.back().contains("session_id")) {
      ASSERT_FALSE(again.ok);
      EXPECT_EQ(again.error().rfind("This card payment is already recorded on sale #", 0), 0u) << again.error();
    }
  }
}

// The session is marked in the sale's own transaction: when the mark
// changes no row the sale is refused and nothing of it stays.
TEST(CreateSale, ASaleWhoseSessionIsNotMarkedIsNotRecorded) {
  CardShop s;
  s.session("cs_held", 2500);
  // RAISE(IGNORE) drops the update of the row without an error, so the statement succeeds and
  // changes nothing. The session passes the check at the start of the sale, and the failure shows
  // at the mark, which is the last write, when the sale, its line and its tender are already in
  // place.
  s.exec(
      "CREATE TEMP TRIGGER skip_mark BEFORE UPDATE OF reconciled_at ON card_payments "
      "BEGIN SELECT RAISE(IGNORE); END");
  const std::string before = s.contents();
  NewSale sale = sale_of({line("Screen", 1, 25, false)});
  sale.payments = {{"card", 25, "cs_held"}};
  try {
    sales::create_sale(*s.app.db, sale, false, false);
    ADD_FAILURE() << "recorded";
  } catch (const AppError& e) {
    // The wording without a sale number belongs to the mark; the check made earlier names the
    // sale.
    EXPECT_EQ(e.display(), "This card payment is already recorded.");
  }
  EXPECT_EQ(s.contents(), before);
}

// Two tills complete the same held card payment at the same moment: one
// sale records it, the other is refused and leaves nothing behind.
TEST(CreateSale, TwoClientsCompletingOneCardPaymentMakeOneSale) {
  CardShop s;
  constexpr int kRounds = 25;
  // One session for each round, so every round is a new race over a payment nobody has recorded.
  for (int round = 0; round < kRounds; ++round) s.session("cs_held_" + std::to_string(round), 2500);
  int recorded = 0;
  std::vector<std::string> refusals;
  for (int round = 0; round < kRounds; ++round) {
    NewSale sale = sale_of({line("Screen", 1, 25, false)});
    sale.payments = {{"card", 25, "cs_held_" + std::to_string(round)}};
    // Holds each thread until both have arrived, so that the two sales start as close together as
    // possible. Without it the first could be finished before the second began.
    std::latch start(2);
    // Each thread writes its own slot and the slots are read after both joins, so they need no
    // lock.
    std::string outcome[2];
    // The error is caught inside the thread, since an exception leaving a thread's function would
    // end the whole program.
    auto till = [&](int i) {
      start.arrive_and_wait();
      try {
        sales::create_sale(*s.app.db, sale, false, false);
        outcome[i] = "recorded";
      } catch (const AppError& e) {
        outcome[i] = e.display();
      }
    };
    std::thread a(till, 0), b(till, 1);
    a.join();
    b.join();
    for (const auto& o : outcome) {
      if (o == "recorded")
        ++recorded;
      else
        refusals.push_back(o);
    }
  }
  EXPECT_EQ(recorded, kRounds);
  ASSERT_EQ(refusals.size(), static_cast<size_t>(kRounds));
  // The loser is refused by the check, with the winner's sale number in the text: the connection
  // lock lets one sale finish before the other reads the session.
  for (const auto& r : refusals) EXPECT_EQ(r.rfind("This card payment is already recorded on sale #", 0), 0u) << r;
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sales"), kRounds);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM payments"), kRounds);
  EXPECT_EQ(s.count("SELECT COUNT(DISTINCT sale_id) FROM card_payments WHERE reconciled_at IS NOT NULL"), kRounds);
  // The counter starts at 1000, so 1025 after 25 rounds means that the refused sales used up no
  // number.
  EXPECT_EQ(s.count("SELECT value FROM counters WHERE name = 'sale_number'"), 1000 + kRounds);
}

TEST(SaleCommands, GuardsDiscountActionVoidAuditAndResults) {
  Shop s;
  const json deny = {{"action.discount", false}, {"action.void_refund", false}};
  // A discount of one cent is already above 0 and asks for the discount permission.
  json sale = {
      {"discount", 0.01},
      {"items",
       json::array({{{"description", "d"}, {"kind", "custom"}, {"qty", 1}, {"unit_price", 2}, {"taxable", true}}})}};
  EXPECT_EQ(s.app.err("create_sale", {{"sale", sale}}), "Not signed in.");
  EXPECT_EQ(s.app.err("sales_today"), "Not signed in.");
  // Both the area and the discount are denied, and the answer names the area: the guard runs
  // before the handler that looks at the discount.
  s.app.sign_in_as(s.tech, "technician", {{"pos", false}, {"action.discount", false}});
  EXPECT_EQ(s.app.err("create_sale", {{"sale", sale}}), "You don't have access to pos.");
  s.app.sign_in_as(s.tech, "technician", deny);
  EXPECT_EQ(s.app.err("create_sale", {{"sale", sale}}), "You're not allowed to do that — ask an owner.");
  // A negative discount is not above 0, so no permission is asked; the sale stores it as 0.
  sale["discount"] = -1;
  sale["employee_id"] = s.owner;  // the seller is whoever is signed in
  int64_t id = s.app.ok("create_sale", {{"sale", sale}}).get<int64_t>();
  // Tess is the technician who is signed in, although the record named the owner.
  EXPECT_EQ(s.app.ok("get_sale", {{"id", id}})["employee_name"], "Tess");
  EXPECT_EQ(s.app.ok("get_sale", {{"id", 999}}), json());
  EXPECT_EQ(s.app.err("void_sale", {{"saleId", id}}), "You're not allowed to do that — ask an owner.");
  s.app.sign_in_as(s.tech, "technician");
  // The owner's id is accepted as an argument and not used; the void is done in the name of the
  // signed-in technician.
  EXPECT_EQ(s.app.ok("void_sale", {{"saleId", id}, {"employeeId", s.owner}}), json());
  EXPECT_EQ(s.app.err("void_sale", {{"saleId", id}}), "only completed sales can be voided");
  // One entry after two attempts: the audit is written after void_sale returns, and the refused
  // second call threw before reaching it.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_log WHERE action = 'void_sale' AND entity = 'sale' AND entity_id = " +
                    std::to_string(id)),
            1);
  // With its one sale void, no row is left to sum. SUM would give null there, and the query turns
  // it into 0.0.
  EXPECT_EQ(s.app.ok("sales_today"), json({{"total", 0.0}, {"count", 0}}));
  // Called without a limit, which the command takes as 100; the void sale is still listed.
  EXPECT_EQ(s.app.ok("list_sales").size(), 1u);
}

// A seller killed in the middle of sales with tracked stock: each sale has
// two tracked lines, one untracked line and two tenders, and after every
// kill each sale is there whole or not at all, stock follows the sales and
// the sale numbers count exactly the sales kept.
TEST(CreateSale, AKilledSellerLeavesEverySaleWholeOrAbsent) {
  // Both products start at 0, so the stock with its sign turned is the number of units sold.
  testing::KillDatabase shop([](DbState& db) {
    db.with_conn([](sql::Connection& c) {
      c.exec("INSERT INTO products (id, name, stock_qty) VALUES (1, 'A', 0), (2, 'B', 0)");
    });
  });
  testing::Killer killer(shop, 8037);
  killer.run(
      10,
      [](testing::KillChild& child, int64_t) {
        NewSale sale;
        // The lines come to 3 + 8 + 20 = 31, which the tenders of 10 and 21 pay.
        sale.items = {line("A", 1, 3, true, 1), line("B", 2, 4, true, 2), line("Labour", 1, 20)};
        sale.payments = {tender_of("cash", 10), tender_of("card", 21)};
        // Selling from a stock of 0 works because the oversell flag is off.
        sales::create_sale(child.db, sale, false, false);
      },
      4, 10, "SELECT COUNT(*) FROM sales",
      [](sql::Connection& c, int64_t n) {
        auto q = [&](const char* s) { return sql::query_int(c, s); };
        // Counts the sales that miss a part or have one too many: three lines, two tenders and two
        // ledger rows, as Labour has no product to move.
        EXPECT_EQ(
            q("SELECT COUNT(*) FROM sales s WHERE (SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = s.id) <> 3 "
              "OR (SELECT COUNT(*) FROM payments p WHERE p.sale_id = s.id) <> 2 "
              "OR (SELECT COUNT(*) FROM stock_ledger l WHERE l.ref_id = s.id AND l.ref_type = 'sale') <> 2"),
            0);
        // The opposite direction: lines, tenders and movements whose sale is not there. The query
        // above starts from the sales and could not see them.
        EXPECT_EQ(
            q("SELECT COUNT(*) FROM sale_items i WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = i.sale_id)"), 0);
        EXPECT_EQ(q("SELECT COUNT(*) FROM payments p WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = p.sale_id)"),
                  0);
        EXPECT_EQ(
            q("SELECT COUNT(*) FROM stock_ledger l WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = l.ref_id)"), 0);
        // Each sale takes one of A and two of B, so n sales must leave the stocks at -n and -2n.
        EXPECT_EQ(q("SELECT CAST(-stock_qty AS INTEGER) FROM products WHERE id = 1"), n);
        EXPECT_EQ(q("SELECT CAST(-stock_qty AS INTEGER) FROM products WHERE id = 2"), 2 * n);
        // The counter moves with the sale's transaction, so a sale lost to a kill leaves no gap in
        // the numbers.
        EXPECT_EQ(q("SELECT value FROM counters WHERE name = 'sale_number'"), 1000 + n);
      });
  // Guards against a run that passes because hardly any sale was made.
  EXPECT_GT(killer.acknowledged(), 20);
  killer.summary("sales with tracked stock", 4);
}

}  // namespace
}  // namespace tavrel
