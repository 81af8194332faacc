// The stock-room seeder: the same seed gives the same stock room, with the
// order states asked for, and every tracked product's stock is the sum of its
// ledger rows.
#include <gtest/gtest.h>

#include "staff/employees.h"
#include "support/seed_inventory.h"
#include "support/shop.h"

namespace tavrel {
namespace {

testing::InventorySizes small() {
  testing::InventorySizes s;
  s.suppliers = 10;
  s.products = 150;
  s.purchase_orders = 400;
  s.seed = 5;
  return s;
}

testing::SeededInventory seed(testing::ShopFixture& f) {
  return testing::seed_inventory(*f.app.db, {f.owner, f.tech}, small());
}

// Everything the seeder wrote but the times of the moment of seeding.
std::string dump(testing::AppFixture& f) {
  return f.lines_of(
      {"SELECT group_concat(id || name || phone || email || COALESCE(notes, '-'), ';') FROM suppliers",
       "SELECT group_concat(id || sku || COALESCE(barcode, '-') || name || kind || cost || price || stock_qty || "
       "reorder_level || COALESCE(supplier_id, '-') || category || (deleted_at IS NULL), ';') FROM products",
       "SELECT group_concat(number || COALESCE(supplier_id, '-') || employee_id || status || total || "
       "created_at || COALESCE(received_at, '-') || (deleted_at IS NULL), ';') FROM purchase_orders",
       "SELECT group_concat(po_id || COALESCE(product_id, '-') || description || qty || unit_cost || qty_received, "
       "';') FROM purchase_order_items",
       "SELECT group_concat(product_id || delta || reason || COALESCE(ref_id, '-') || COALESCE(employee_id, '-'), "
       "';') FROM stock_ledger"});
}

TEST(InventorySeeder, SameSeedSameStockRoomWithTheStatesAskedFor) {
  testing::ShopFixture a, b;
  auto shop = seed(a);
  seed(b);
  EXPECT_EQ(dump(a), dump(b));

  EXPECT_EQ(shop.suppliers.size(), 10u);
  EXPECT_EQ(shop.products.size(), 150u);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM purchase_orders"), 400);
  EXPECT_EQ(a.count("SELECT MAX(number) FROM purchase_orders"), 1400);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM purchase_order_items"), 1600);
  EXPECT_NEAR(a.count("SELECT COUNT(*) FROM purchase_orders WHERE status = 'received'"), 160, 40);
  EXPECT_NEAR(a.count("SELECT COUNT(*) FROM purchase_orders WHERE status = 'cancelled'"), 28, 16);
  EXPECT_NEAR(a.count("SELECT COUNT(*) FROM purchase_orders WHERE deleted_at IS NOT NULL"), 12, 10);
  // Partly received orders are 'ordered' with something outstanding.
  EXPECT_GT(a.count("SELECT COUNT(*) FROM purchase_orders o WHERE status = 'ordered' AND EXISTS "
                    "(SELECT 1 FROM purchase_order_items i WHERE i.po_id = o.id AND i.qty_received > 0)"),
            20);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM purchase_orders o WHERE status = 'received' AND (received_at IS NULL OR "
                    "EXISTS (SELECT 1 FROM purchase_order_items i WHERE i.po_id = o.id AND i.qty > i.qty_received))"),
            0);
  EXPECT_GT(a.count("SELECT COUNT(*) FROM products WHERE deleted_at IS NULL AND track_stock = 1 AND "
                    "reorder_level > 0 AND stock_qty <= reorder_level"),
            0);
  // The stock of every tracked product is its ledger's sum; receipts are the received quantities.
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM products p WHERE track_stock = 1 AND stock_qty <> "
                    "(SELECT COALESCE(SUM(delta), 0) FROM stock_ledger l WHERE l.product_id = p.id)"),
            0);
  EXPECT_EQ(a.count("SELECT COALESCE(SUM(delta), 0) FROM stock_ledger WHERE reason = 'receive'"),
            a.count("SELECT COALESCE(SUM(i.qty_received), 0) FROM purchase_order_items i "
                    "JOIN products p ON p.id = i.product_id WHERE p.track_stock = 1"));
}

}  // namespace
}  // namespace tavrel
