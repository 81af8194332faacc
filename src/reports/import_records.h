// The rows of the CSV import (built by the front end from a file whose
// columns the user matched to these keys) and the import result. In the
// array form a row may stop after its last required field; the optional
// fields left off are none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace tavrel {

// Element of `rows` of import_customers: 1 to 5 elements in the array form.
struct CustomerRow {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> notes;
};
TAVREL_RECORD(CustomerRow, REQ(name).short_text("Name"), OMIT(phone).short_text("Phone"),
              OMIT(email).short_text("Email"), OMIT(address).short_text("Address"), OMIT(notes).long_text("Notes"))

// Element of `rows` of import_suppliers: 1 to 4 elements.
struct SupplierRow {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> notes;
};
TAVREL_RECORD(SupplierRow, REQ(name).short_text("Name"), OMIT(phone).short_text("Phone"),
              OMIT(email).short_text("Email"), OMIT(notes).long_text("Notes"))

// Element of `rows` of import_products: 1 to 9 elements.
struct ProductRow {
  std::string name;
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  std::optional<std::string> description;
  std::optional<double> price;
  std::optional<double> cost;
  std::optional<double> stock_qty;
  std::optional<double> reorder_level;
  std::optional<std::string> kind;  // free text, mapped to a ProductKind by the import
};
TAVREL_RECORD(ProductRow, REQ(name).short_text("Name"), OMIT(sku).short_text("SKU"),
              OMIT(barcode).short_text("Barcode"), OMIT(description).long_text("Description"), OMIT(price), OMIT(cost),
              OMIT(stock_qty), OMIT(reorder_level), OMIT(kind))

// Element of `rows` of import_assets: 4 to 10 elements. The three owner keys
// come before the required name, so an array of up to 3 elements fails at
// the name's position.
struct AssetRow {
  std::optional<std::string> customer_email;
  std::optional<std::string> customer_phone;
  std::optional<std::string> customer_name;
  std::string name;
  std::optional<std::string> asset_type;
  std::optional<std::string> serial;
  std::optional<std::string> brand;
  std::optional<std::string> model;
  std::optional<std::string> imei;
  std::optional<std::string> notes;
};
TAVREL_RECORD(AssetRow, OMIT(customer_email), OMIT(customer_phone), OMIT(customer_name), REQ(name).short_text("Name"),
              OMIT(asset_type), OMIT(serial).short_text("Serial"), OMIT(brand).short_text("Brand"),
              OMIT(model).short_text("Model"), OMIT(imei).short_text("IMEI"), OMIT(notes).long_text("Notes"))

// The import skips a row holding a text over its limit, with a message
// naming the row, instead of refusing the whole file.
namespace rec {
template <>
inline constexpr bool texts_checked_by_command<CustomerRow> = true;
template <>
inline constexpr bool texts_checked_by_command<SupplierRow> = true;
template <>
inline constexpr bool texts_checked_by_command<ProductRow> = true;
template <>
inline constexpr bool texts_checked_by_command<AssetRow> = true;
}  // namespace rec

// Result of the four import commands; `errors` holds at most 50 messages.
struct ImportResult {
  int64_t imported = 0;
  int64_t skipped = 0;
  std::vector<std::string> errors;
};
TAVREL_RECORD(ImportResult, REQ(imported), REQ(skipped), REQ(errors))

}  // namespace tavrel
