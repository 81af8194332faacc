// A process killed while it receives purchase orders or imports a product
// list of 10,000 rows: after the next start the database is sound, each
// order is received whole or not at all, each import is there whole or not
// at all, and every stock movement has its cause.
#include <gtest/gtest.h>

#include "inventory/purchasing.h"
#include "kill_harness.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::count;
using testing::KillChild;
using testing::Killer;

TEST(KilledStockroom, APurchaseOrderIsReceivedWholeOrNotAtAll) {
  const int kOrders = 300;
  testing::KillDatabase store([&](DbState& db) {
    testing::exec(db,
                  "INSERT INTO products (id, name, cost, stock_qty, track_stock) VALUES (1, 'Screen', 0, 0, 1), "
                  "(2, 'Battery', 0, 0, 1), (3, 'Labels', 0, 0, 0)");
    NewPO po;
    po.items = {{1, "Screen", 5, 20}, {2, "Battery", 3, 8}, {3, "Labels", 1, 2}};
    for (int i = 0; i < kOrders; ++i) purchasing::create_purchase_order(db, po);
  });
  Killer killer(store, 99);
  killer.run(
      12, testing::one_row_each("receive_purchase_order", "id", kOrders), 0, 4,
      "SELECT COUNT(*) FROM purchase_orders WHERE status = 'received'", [](sql::Connection& c, int64_t received) {
        // Received: every line in full with a movement per tracked line; else
        // still a draft with nothing received and no movement.
        EXPECT_EQ(count(c,
                        "SELECT COUNT(*) FROM purchase_orders o WHERE CASE o.status "
                        "  WHEN 'received' THEN o.received_at IS NULL "
                        "    OR EXISTS (SELECT 1 FROM purchase_order_items i WHERE i.po_id = o.id "
                        "        AND i.qty_received <> i.qty) "
                        "    OR (SELECT COUNT(*) FROM stock_ledger l WHERE l.ref_type = 'purchase_order' "
                        "        AND l.ref_id = o.id AND l.reason = 'receive') <> 2 "
                        "  WHEN 'draft' THEN EXISTS (SELECT 1 FROM purchase_order_items i WHERE i.po_id = o.id "
                        "        AND i.qty_received <> 0) "
                        "    OR EXISTS (SELECT 1 FROM stock_ledger l WHERE l.ref_type = 'purchase_order' "
                        "        AND l.ref_id = o.id) "
                        "  ELSE 1 END"),
                  0);
        EXPECT_EQ(count(c,
                        "SELECT COUNT(*) FROM stock_ledger l WHERE ref_type IS NOT 'purchase_order' OR NOT EXISTS "
                        "(SELECT 1 FROM purchase_orders o WHERE o.id = l.ref_id AND o.status = 'received')"),
                  0);
        testing::expect_stock_is_its_ledger(c);
        EXPECT_EQ(count(c, "SELECT CAST(stock_qty AS INTEGER) FROM products WHERE id = 1"), 5 * received);
        EXPECT_EQ(count(c, "SELECT CAST(stock_qty AS INTEGER) FROM products WHERE id = 3"), 0);
        if (received > 0) {
          EXPECT_EQ(count(c, "SELECT CAST(cost AS INTEGER) FROM products WHERE id = 2"), 8);
        }
      });
  EXPECT_GT(killer.acknowledged(), 12);
  killer.summary("purchase-order receipt", 4);
}

// One import of 10,000 rows is one long transaction, so a kill lands inside
// it in most rounds: two rounds, each from an empty catalogue.
TEST(KilledStockroom, AnImportOfTenThousandProductsIsWholeOrAbsent) {
  const int kRows = 10000;
  testing::KillDatabase store;
  Killer killer(store, 31337);
  for (int round = 0; round < 2; ++round) {
    // Import n: products "n-0" to "n-9999", each with an opening stock.
    auto r = killer.round(
        [](KillChild& child, int64_t n) {
          json rows = json::array();
          for (int i = 0; i < kRows; ++i)
            rows.push_back(
                {{"name", std::to_string(n) + "-" + std::to_string(i)}, {"price", 2.5}, {"stock_qty", 1 + i % 7}});
          child.call("import_products", {{"rows", std::move(rows)}});
        },
        0, 0);
    sql::Connection c = testing::reopen_checked(store.path);
    SCOPED_TRACE("round " + std::to_string(round));
    const int64_t products = count(c, "SELECT COUNT(*) FROM products");
    EXPECT_EQ(products % kRows, 0) << "a part of an import is there";
    const int64_t imports = products / kRows;
    EXPECT_GE(imports, r.completed);
    EXPECT_LE(imports, r.completed + r.inside);
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM (SELECT substr(name, 1, instr(name, '-')) AS batch FROM products "
                    "GROUP BY batch HAVING COUNT(*) <> " +
                        std::to_string(kRows) + ")"),
              0);
    // Each product has its one opening movement, and each movement its product.
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM products p WHERE (SELECT COUNT(*) FROM stock_ledger l "
                    "WHERE l.product_id = p.id AND l.note = 'Imported opening balance') <> 1"),
              0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM stock_ledger"), products);
    testing::expect_stock_is_its_ledger(c);
    // The audit entry comes after the rows: never one without them.
    EXPECT_LE(count(c, "SELECT COUNT(*) FROM audit_log WHERE action = 'import_products'"), imports);
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM audit_log WHERE action = 'import_products' AND detail <> "
                    "'10000 imported, 0 skipped'"),
              0);
    c.exec("DELETE FROM stock_ledger; DELETE FROM products; DELETE FROM audit_log WHERE action = 'import_products';");
  }
  killer.summary("import of 10,000 products", 1);
}

}  // namespace
}  // namespace tavrel
