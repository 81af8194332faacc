// Records of the product catalogue, suppliers and purchase orders at the
// command boundary. Readers take numbers as sent (no range checks); the
// purchasing module decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace tavrel {

// Argument `input` of create_product and update_product; the array form may
// leave `category` off.
struct ProductInput {
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  std::string name;
  std::optional<std::string> description;
  std::string kind;  // ProductKind
  double cost = 0;
  double price = 0;
  bool taxable = false;
  bool track_stock = false;
  double stock_qty = 0;  // opening stock, used on create only
  double reorder_level = 0;
  std::optional<int64_t> supplier_id;
  std::optional<std::string> category;
};
TAVREL_RECORD(ProductInput, OPT(sku).short_text("SKU"), OPT(barcode).short_text("Barcode"),
              REQ(name).short_text("Name"), OPT(description).long_text("Description"), REQ(kind), REQ(cost), REQ(price),
              REQ(taxable), REQ(track_stock), REQ(stock_qty), REQ(reorder_level), OPT(supplier_id),
              OMIT(category).short_text("Category"))

// One catalogue entry as every product read answers it. `low_stock` and
// `archived` are worked out from the row: tracked, a reorder level above 0
// and stock at or below it; archived while `deleted_at` is set.
struct Product {
  int64_t id = 0;
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  std::string name;
  std::optional<std::string> description;
  std::string kind;  // ProductKind
  double cost = 0;
  double price = 0;
  bool taxable = false;
  bool track_stock = false;
  double stock_qty = 0;
  double reorder_level = 0;
  std::optional<int64_t> supplier_id;
  std::optional<std::string> supplier_name;  // also of a deleted supplier
  bool low_stock = false;
  bool archived = false;
  std::optional<std::string> category;
};
TAVREL_RECORD(Product, REQ(id), OPT(sku), OPT(barcode), REQ(name), OPT(description), REQ(kind), REQ(cost), REQ(price),
              REQ(taxable), REQ(track_stock), REQ(stock_qty), REQ(reorder_level), OPT(supplier_id), OPT(supplier_name),
              REQ(low_stock), REQ(archived), OPT(category))

// One live supplier of the list.
struct Supplier {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> notes;
};
TAVREL_RECORD(Supplier, REQ(id), REQ(name), OPT(phone), OPT(email), OPT(notes))

// Argument `input` of create_supplier and update_supplier.
struct SupplierInput {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> notes;
};
TAVREL_RECORD(SupplierInput, REQ(name).short_text("Name"), OPT(phone).short_text("Phone"),
              OPT(email).short_text("Email"), OPT(notes).long_text("Notes"))

// One line of a purchase order.
struct NewPOItem {
  std::optional<int64_t> product_id;
  std::string description;
  double qty = 0;
  double unit_cost = 0;
};
TAVREL_RECORD(NewPOItem, OPT(product_id), REQ(description).long_text("Line description"), REQ(qty), REQ(unit_cost))

// Argument `po` of create_purchase_order and update_purchase_order.
struct NewPO {
  std::optional<int64_t> supplier_id;
  std::optional<int64_t> employee_id;
  std::optional<std::string> note;
  std::optional<std::string> expected_at;  // "YYYY-MM-DD"; empty is none
  std::vector<NewPOItem> items;
};
TAVREL_RECORD(NewPO, OPT(supplier_id), OPT(employee_id), OPT(note).long_text("Note"), OPT(expected_at).date(),
              REQ(items))

// Element of `lines` of receive_purchase_order_items.
struct ReceiveLine {
  int64_t item_id = 0;  // a PurchaseOrderItem id
  double qty = 0;
};
TAVREL_RECORD(ReceiveLine, REQ(item_id), REQ(qty))

struct PurchaseOrderSummary {
  int64_t id = 0;
  int64_t number = 0;
  std::optional<std::string> supplier_name;
  std::string status;  // PurchaseOrderStatus
  double total = 0;
  int64_t item_count = 0;
  std::string created_at;
  std::optional<std::string> expected_at;
};
TAVREL_RECORD(PurchaseOrderSummary, REQ(id), REQ(number), OPT(supplier_name), REQ(status), REQ(total), REQ(item_count),
              REQ(created_at), OPT(expected_at))

struct PurchaseOrderItem {
  int64_t id = 0;
  std::optional<int64_t> product_id;
  std::string description;
  double qty = 0;
  double unit_cost = 0;
  double qty_received = 0;
  double line_total = 0;  // qty x unit_cost to the cent
};
TAVREL_RECORD(PurchaseOrderItem, REQ(id), OPT(product_id), REQ(description), REQ(qty), REQ(unit_cost),
              REQ(qty_received), REQ(line_total))

struct PurchaseOrderDetail {
  int64_t id = 0;
  int64_t number = 0;
  std::optional<int64_t> supplier_id;
  std::optional<std::string> supplier_name;
  std::optional<std::string> supplier_phone;
  std::optional<std::string> supplier_email;
  std::string status;  // PurchaseOrderStatus
  double total = 0;
  std::optional<std::string> note;
  std::optional<std::string> expected_at;
  std::optional<std::string> received_at;
  std::string created_at;
  std::vector<PurchaseOrderItem> items;
};
TAVREL_RECORD(PurchaseOrderDetail, REQ(id), REQ(number), OPT(supplier_id), OPT(supplier_name), OPT(supplier_phone),
              OPT(supplier_email), REQ(status), REQ(total), OPT(note), OPT(expected_at), OPT(received_at),
              REQ(created_at), REQ(items))

}  // namespace tavrel
