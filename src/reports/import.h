// The CSV import: customers, suppliers, products with their opening stock,
// and customers' items, from rows the front end read out of a file and
// matched to fields. Each call checks every row, skips blanks and duplicates,
// inserts the rest in one transaction and reports what it did.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "reports/import_records.h"

namespace tavrel::import {

// The most messages a result carries; further skipped rows are still counted.
inline constexpr size_t kMaxMessages = 50;
// Note of the stock-ledger row written for an imported opening quantity.
inline constexpr std::string_view kOpeningBalanceNote = "Imported opening balance";

// Each import holds the connection lock and one transaction for the whole
// call. Rows are numbered from 1 in the order given; a row is inserted, or
// skipped with a message about it, or skipped silently as a duplicate (a
// later row repeating an earlier row of the same call included). Any
// database error rolls the whole call back and is thrown: nothing of the
// call stays. An empty list commits nothing and answers zeros.
ImportResult import_customers(DbState& db, const std::vector<CustomerRow>& rows);
ImportResult import_suppliers(DbState& db, const std::vector<SupplierRow>& rows);
// A product tracks stock when it is no service and the row gave a stock
// quantity or a reorder level; a tracked product with a non-zero quantity
// gets one 'adjust' ledger row for it, with kOpeningBalanceNote. A row whose
// price, cost, stock or reorder level lies outside the bounds of core/money.h
// is skipped with "Row {n}: {Field} must be between ... — skipped.".
ImportResult import_products(DbState& db, const std::vector<ProductRow>& rows);
ImportResult import_assets(DbState& db, const std::vector<AssetRow>& rows);

// ------------------------------------------------------------ the row rules
// These run inside the import's lock and transaction. "Ignoring case" folds
// the ASCII letters only, as the database's lower() does.

// Trimmed of surrounding white space; a text left empty counts as not given.
std::optional<std::string> clean_text(const std::optional<std::string>& text);

// A live customer of the same name and, when either key is given, a stored
// phone whose digits (without spaces, - ( ) + and .) equal `phone_digits` or
// a stored e-mail equal to `email`; the name alone when neither is given.
bool customer_exists(sql::Connection& c, const std::string& name, const std::optional<std::string>& phone_digits,
                     const std::optional<std::string>& email);
// A live supplier of the same name.
bool supplier_exists(sql::Connection& c, const std::string& name);
// A live product whose SKU is exactly `sku` when one is given, else one of
// the same name.
bool product_exists(sql::Connection& c, const std::string& name, const std::optional<std::string>& sku);
// The first live customer whose e-mail, else phone (as text), else name
// equals the given value; only given values are tried.
std::optional<int64_t> find_customer(sql::Connection& c, const std::optional<std::string>& email,
                                     const std::optional<std::string>& phone, const std::optional<std::string>& name);
// Adds the trimmed value under `key` when it is not blank.
void put_field(nlohmann::json& fields, const std::string& key, const std::optional<std::string>& value);

}  // namespace tavrel::import
