// The stock and purchasing records at the command boundary: their declared
// fields, the first error each reader reports and defaults.
#include <gtest/gtest.h>

#include "inventory/inventory_records.h"
#include "support/boundary_checks.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

// Pins each record's fields as "name type presence" strings, then feeds JSON texts to the readers
// and compares the outcome with "ok" or the exact error. The presence word mirrors the record
// macros: req for REQ, opt for OPT, omit for OMIT. The list is checked through the initialiser of
// a constant that nothing reads, hence maybe_unused. A field changed in a record needs its string
// changed here, and a new place in the order also shifts the array texts below, which are read by
// position.
[[maybe_unused]] const bool kFields = testing::expect_fields({
    {"ProductInput",
     {"sku text opt", "barcode text opt", "name text req", "description text opt", "kind text req", "cost real req",
      "price real req", "taxable bool req", "track_stock bool req", "stock_qty real req", "reorder_level real req",
      "supplier_id int opt", "category text omit"}},
    {"Product",
     {"id int req", "sku text opt", "barcode text opt", "name text req", "description text opt", "kind text req",
      "cost real req", "price real req", "taxable bool req", "track_stock bool req", "stock_qty real req",
      "reorder_level real req", "supplier_id int opt", "supplier_name text opt", "low_stock bool req",
      "archived bool req", "category text opt"}},
    {"SupplierInput", {"name text req", "phone text opt", "email text opt", "notes text opt"}},
    {"Supplier", {"id int req", "name text req", "phone text opt", "email text opt", "notes text opt"}},
    {"NewPO",
     {"supplier_id int opt", "employee_id int opt", "note text opt", "expected_at text opt", "items [NewPOItem] req"}},
    {"NewPOItem", {"product_id int opt", "description text req", "qty real req", "unit_cost real req"}},
    {"ReceiveLine", {"item_id int req", "qty real req"}},
    {"PurchaseOrderSummary",
     {"id int req", "number int req", "supplier_name text opt", "status text req", "total real req",
      "item_count int req", "created_at text req", "expected_at text opt"}},
    {"PurchaseOrderDetail",
     {"id int req", "number int req", "supplier_id int opt", "supplier_name text opt", "supplier_phone text opt",
      "supplier_email text opt", "status text req", "total real req", "note text opt", "expected_at text opt",
      "received_at text opt", "created_at text req", "items [PurchaseOrderItem] req"}},
    {"PurchaseOrderItem",
     {"id int req", "product_id int opt", "description text req", "qty real req", "unit_cost real req",
      "qty_received real req", "line_total real req"}},
});

// Where an input has several faults, one is reported. With stock_qty and reorder_level both
// missing, stock_qty is named, the earlier of the two in the record; a cost of the wrong type is
// reported ahead of the missing name and kind.
TEST(InventoryRecords, ReadersReportTheFirstFault) {
  // ProductInput has 13 fields and only the last, category, may be left off an array: 12 elements
  // pass, 11 are too few and 14 too many. A null in a REQ field is a wrong type, not a missing
  // field.
  testing::expect_read_results({
      {"ProductInput", R"({"name":"n","kind":"part","cost":1,"price":2,"taxable":true,"track_stock":true})",
       "missing field `stock_qty`"},
      {"ProductInput", R"({"price":"p","cost":"c"})", "invalid type: string \"c\", expected f64"},
      {"ProductInput", R"([null,null,"n",null,"part",1,2,true,true,0,0,null])", "ok"},
      {"ProductInput", R"([null,null,"n",null,"part",1,2,true,true,0,0])",
       "invalid length 11, expected struct ProductInput with 13 elements"},
      {"ProductInput", R"([null,null,"n",null,"part",1,2,true,true,0,0,null,"c",1])",
       "invalid length 14, expected fewer elements in array"},
      {"ReceiveLine", R"({"item_id":null,"qty":1})", "invalid type: null, expected i64"},
      {"ReceiveLine", R"({"item_id":1,"qty":2})", "ok"},
      {"NewPO", "{}", "missing field `items`"},
      {"NewPO", R"({"items":[{"description":"d","qty":1}]})", "missing field `unit_cost`"},
  });
}

TEST(InventoryRecords, ShortArraysAndMissingKeysGiveNoneOrDefaults) {
  // The 12 elements end at supplier_id, so category gets no value at all; an optional holding an
  // empty string would fail the check below.
  auto product = rec::from_value<ProductInput>(json::parse(R"([null,null,"n",null,"part",1,2,true,true,0,0,null])"));
  EXPECT_FALSE(product.category);
}

}  // namespace
}  // namespace tavrel
