// A till killed in the middle of a sale or a void: after the next start the
// database is sound, every sale is whole with its lines, tenders and stock
// movements, and every void is whole with its restocking.
#include <gtest/gtest.h>

#include "kill_harness.h"
#include "pos/sales.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::count;
using testing::KillChild;
using testing::Killer;

// Two stock-tracked products.
void two_products(DbState& db) {
  testing::exec(db,
                "INSERT INTO products (id, name, price, stock_qty, track_stock) VALUES (1, 'Cable', 3, 0, 1), "
                "(2, 'Case', 4, 0, 1)");
}

// Two tracked lines, a line of labour and two tenders, one of them by card.
json sale_args() {
  auto line = [](const char* what, std::optional<int64_t> product, double qty, double price) {
    json l = {{"description", what},
              {"kind", product ? "product" : "service"},
              {"qty", qty},
              {"unit_price", price},
              {"taxable", true}};
    if (product) l["product_id"] = *product;
    return l;
  };
  return {{"sale",
           {{"items", {line("Cable", 1, 1, 3), line("Case", 2, 2, 4), line("Labour", std::nullopt, 1, 20)}},
            {"payments", {{{"method", "cash"}, {"amount", 10}}, {{"method", "card"}, {"amount", 21}}}}}}};
}

// Whatever was written: each product's stock is the sum of its ledger, and
// every ledger row names a sale that exists.
void expect_stock_follows_the_sales(sql::Connection& c) {
  testing::expect_stock_is_its_ledger(c);
  EXPECT_EQ(count(c,
                  "SELECT COUNT(*) FROM stock_ledger l WHERE ref_type IS NOT 'sale' "
                  "OR NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = l.ref_id)"),
            0);
}

TEST(KilledTill, ASaleWithTrackedStockAndACardTenderIsWholeOrAbsent) {
  testing::KillDatabase till(two_products);
  Killer killer(till, 20261);
  killer.run(
      12, [](KillChild& child, int64_t) { child.call("create_sale", sale_args()); }, 0, 4, "SELECT COUNT(*) FROM sales",
      [](sql::Connection& c, int64_t sales) {
        EXPECT_EQ(count(c,
                        "SELECT COUNT(*) FROM sales s WHERE "
                        "(SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = s.id) <> 3 "
                        "OR (SELECT COUNT(*) FROM payments p WHERE p.sale_id = s.id) <> 2 "
                        "OR (SELECT COUNT(*) FROM payments p WHERE p.sale_id = s.id AND p.method = 'card') <> 1 "
                        "OR (SELECT COUNT(*) FROM stock_ledger l WHERE l.ref_type = 'sale' AND l.ref_id = s.id "
                        "    AND l.reason = 'sale') <> 2 "
                        "OR s.total <> 31"),
                  0);
        EXPECT_EQ(count(c,
                        "SELECT COUNT(*) FROM sale_items i WHERE NOT EXISTS "
                        "(SELECT 1 FROM sales s WHERE s.id = i.sale_id)"),
                  0);
        EXPECT_EQ(count(c,
                        "SELECT COUNT(*) FROM payments p WHERE NOT EXISTS "
                        "(SELECT 1 FROM sales s WHERE s.id = p.sale_id)"),
                  0);
        expect_stock_follows_the_sales(c);
        EXPECT_EQ(count(c, "SELECT CAST(-stock_qty AS INTEGER) FROM products WHERE id = 2"), 2 * sales);
        EXPECT_EQ(count(c, "SELECT value FROM counters WHERE name = 'sale_number'"), 1000 + sales);
      });
  EXPECT_GT(killer.acknowledged(), 12);
  killer.summary("sale", 4);
}

// The sales are made while Cable (1) and Case (2) track stock and Strap (3)
// does not; by the voids Cable no longer tracks and Strap does. A void puts
// back what its sale took, so Cable and Case come back and Strap never moves.
TEST(KilledTill, AVoidIsWholeOrAbsent) {
  const int64_t kSales = 400;
  testing::KillDatabase till([&](DbState& db) {
    two_products(db);
    testing::exec(db, "INSERT INTO products (id, name, price, stock_qty, track_stock) VALUES (3, 'Strap', 2, 0, 0)");
    NewSale sale = rec::from_value<NewSale>(sale_args()["sale"]);
    sale.items.push_back(NewSaleItem{3, "Strap", "product", 1, 2, true});
    for (int i = 0; i < kSales; ++i) sales::create_sale(db, sale, false, false);
    testing::exec(db, "UPDATE products SET track_stock = id <> 1");
  });
  Killer killer(till, 4711);
  killer.run(
      12, testing::one_row_each("void_sale", "saleId", kSales), 0, 4,
      "SELECT COUNT(*) FROM sales WHERE status = 'void'", [&](sql::Connection& c, int64_t voided) {
        // A sale is completed with its two movements out, or void with both put back.
        EXPECT_EQ(count(c,
                        "SELECT COUNT(*) FROM sales s WHERE "
                        "(SELECT COUNT(*) FROM stock_ledger l WHERE l.ref_type = 'sale' AND l.ref_id = s.id "
                        "  AND l.reason = 'sale') <> 2 "
                        "OR (SELECT COUNT(*) FROM stock_ledger l WHERE l.ref_type = 'sale' AND l.ref_id = s.id "
                        "  AND l.reason = 'refund') <> CASE s.status WHEN 'void' THEN 2 WHEN 'completed' THEN 0 END"),
                  0);
        expect_stock_follows_the_sales(c);
        EXPECT_EQ(count(c, "SELECT CAST(-stock_qty AS INTEGER) FROM products WHERE id = 1"), kSales - voided);
        EXPECT_EQ(count(c, "SELECT CAST(-stock_qty AS INTEGER) FROM products WHERE id = 2"), 2 * (kSales - voided));
        EXPECT_EQ(count(c, "SELECT COUNT(*) FROM stock_ledger WHERE product_id = 3"), 0);
        // The audit entry follows the void: never one for a sale that is not void.
        EXPECT_EQ(count(c,
                        "SELECT COUNT(*) FROM audit_log a WHERE action = 'void_sale' AND NOT EXISTS "
                        "(SELECT 1 FROM sales s WHERE s.id = CAST(a.entity_id AS INTEGER) AND s.status = 'void')"),
                  0);
      });
  EXPECT_GT(killer.acknowledged(), 12);
  killer.summary("void", 4);
}

}  // namespace
}  // namespace tavrel
