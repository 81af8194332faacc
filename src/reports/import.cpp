// The CSV import.
//
// One frame serves the four kinds: lock, begin, run each row through the
// kind's rule, which inserts it or names why it is skipped, count, and commit
// once. Because every insert of a call is inside its transaction, the
// duplicate tests of later rows see the earlier rows of the same file.
#include "reports/import.h"

#include <fmt/format.h>

#include "core/json_out.h"
#include "core/money.h"
#include "core/text.h"
#include "core/value_sets.h"
#include "customers/customers.h"
#include "inventory/inventory.h"
#include "inventory/suppliers.h"

namespace tavrel::import {

namespace {

// What one row came to.
struct Outcome {
  // True only for a row that was stored; run_import then counts it as imported and does not look
  // at the message.
  bool inserted = false;
  std::optional<std::string> message;  // why it was skipped, when it says
};
const Outcome kInserted{true, std::nullopt};
// Carries no message, so run_import counts the row as skipped and adds nothing to the errors.
const Outcome kDuplicate{false, std::nullopt};
Outcome skipped(std::string message) { return {false, std::move(message)}; }

std::string missing_name(size_t row) { return fmt::format("Row {}: missing a name \xE2\x80\x94 skipped.", row); }

// "Row {n}: {Field} is too long (at most N characters) — skipped." for a row
// holding a text over its limit.
template <class Row>
std::optional<Outcome> length_refusal(const Row& r, size_t row) {
  if (auto over = rec::text_over_limit(r))
    return skipped(fmt::format("Row {}: {} \xE2\x80\x94 skipped.", row, text::too_long(*over)));
  return std::nullopt;
}

// Calls `rule` with the connection, the row and its number while the lock is held and the
// transaction is open, so a rule does its reads and writes on the connection it is handed. An
// exception from a rule leaves both lambdas, and the call then gives no result.
template <class Row, class Rule>
ImportResult run_import(DbState& db, const std::vector<Row>& rows, Rule rule) {
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] {
      ImportResult result;
      for (size_t i = 0; i < rows.size(); ++i) {
        // The length test comes before the rule, so an overlong row causes no look-up or insert. A
        // row that is both overlong and a duplicate gets the length message. Index 0 is row 1.
        auto refused = length_refusal(rows[i], i + 1);
        Outcome o = refused ? std::move(*refused) : rule(c, rows[i], i + 1);
        if (o.inserted) {
          ++result.imported;
          continue;
        }
        ++result.skipped;
        // The count above goes up before this test, so the cap limits the messages and not the
        // total: 120 blank rows give 120 skipped and 50 messages, those of rows 1 to 50.
        if (o.message && result.errors.size() < kMaxMessages) result.errors.push_back(std::move(*o.message));
      }
      return result;
    });
  });
}

std::string trimmed(const std::string& s) { return std::string(text::trim_white_space(s)); }

// Folds A to Z and leaves other bytes alone, so the bytes of a UTF-8 letter outside ASCII pass
// unchanged.
std::string ascii_lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// The per-row checks are asked once for each row of a file: their
// statements are kept for the connection's life.
bool exists(sql::Connection& c, std::string_view query, const auto&... args) {
  // SELECT EXISTS yields one row holding 0 or 1, so value() has something to read. A query that
  // may yield no row must not be passed here.
  return sql::one<int64_t>(c, sql::keep, query, args...).value() != 0;
}

// None means either that no value was given or that no row matched; find_customer treats both
// alike and goes on to its next key.
std::optional<int64_t> first_customer_by(sql::Connection& c, std::string_view query,
                                         const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return sql::one<int64_t>(c, sql::keep, query, *value);
}

// The text may be a type's label or its key. The lowest id wins when it fits several types, and
// inactive types match too, as the query does not read that column.
std::optional<int64_t> asset_type_for(sql::Connection& c, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return sql::one<int64_t>(c, sql::keep,
                           "SELECT id FROM asset_types WHERE lower(label) = lower(?1) OR lower(key) = lower(?1) "
                           "ORDER BY id LIMIT 1",
                           *text);
}

// None, zero and negative figures all give 0: -5 becomes 0 and 9.5 stays 9.5.
double positive_or_zero(const std::optional<double>& v) { return v && *v > 0 ? *v : 0; }

// The refusal of the row's first figure outside the bounds of every stored
// figure; none when all are within them.
std::optional<std::string> figure_refusal(const ProductRow& r, size_t row) {
  // The array order is the order of the tests: a row with both price and stock out of bounds is
  // refused for its price alone. Figures that were not given are passed over.
  const std::pair<const char*, const std::optional<double>*> figures[] = {
      {"Price", &r.price}, {"Cost", &r.cost}, {"Stock", &r.stock_qty}, {"Reorder level", &r.reorder_level}};
  for (const auto& [field, value] : figures)
    if (*value && !figure_in_bounds(**value))
      return fmt::format("Row {}: {} must be {} \xE2\x80\x94 skipped.", row, field, kFigureRange);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> clean_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trimmed(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

bool customer_exists(sql::Connection& c, const std::string& name, const std::optional<std::string>& phone_digits,
                     const std::optional<std::string>& email) {
  // Without a phone or e-mail there is nothing to tell two people of one name apart, so the name
  // decides. A row "ANN" then repeats a stored "Ann" whatever phone that one has.
  if (!phone_digits && !email)
    return exists(c, "SELECT EXISTS (SELECT 1 FROM customers WHERE deleted_at IS NULL AND lower(name) = lower(?1))",
                  name);
  // The name must match and one of the two keys as well: "Ann" with 222 is new beside a stored
  // "Ann" with 111. The stored phone is stripped inside the query because it is kept as it was
  // typed.
  return exists(c,
                "SELECT EXISTS (SELECT 1 FROM customers WHERE deleted_at IS NULL AND lower(name) = lower(?1) AND ("
                "(?2 IS NOT NULL AND replace(replace(replace(replace(replace(replace(phone, ' ', ''), '-', ''), "
                "'(', ''), ')', ''), '+', ''), '.', '') = ?2) OR "
                "(?3 IS NOT NULL AND lower(email) = lower(?3))))",
                name, phone_digits, email);
}

bool supplier_exists(sql::Connection& c, const std::string& name) {
  return exists(c, "SELECT EXISTS (SELECT 1 FROM suppliers WHERE deleted_at IS NULL AND lower(name) = lower(?1))",
                name);
}

bool product_exists(sql::Connection& c, const std::string& name, const std::optional<std::string>& sku) {
  // With a SKU given the name is not looked at. The comparison is exact, so "ab-1" does not repeat
  // a stored "AB-1" here; import_products catches that pair afterwards through product_using_code.
  if (sku) return exists(c, "SELECT EXISTS (SELECT 1 FROM products WHERE deleted_at IS NULL AND sku = ?1)", *sku);
  return exists(c, "SELECT EXISTS (SELECT 1 FROM products WHERE deleted_at IS NULL AND lower(name) = lower(?1))", name);
}

std::optional<int64_t> find_customer(sql::Connection& c, const std::optional<std::string>& email,
                                     const std::optional<std::string>& phone, const std::optional<std::string>& name) {
  // A key that matches nobody falls through to the next one. The phone is compared as text, unlike
  // in customer_exists, so "5550100" does not find "555-0100". The lowest id wins among equals.
  if (auto id = first_customer_by(
          c, "SELECT id FROM customers WHERE deleted_at IS NULL AND lower(email) = lower(?1) ORDER BY id LIMIT 1",
          email))
    return id;
  if (auto id = first_customer_by(
          c, "SELECT id FROM customers WHERE deleted_at IS NULL AND lower(phone) = lower(?1) ORDER BY id LIMIT 1",
          phone))
    return id;
  return first_customer_by(
      c, "SELECT id FROM customers WHERE deleted_at IS NULL AND lower(name) = lower(?1) ORDER BY id LIMIT 1", name);
}

void put_field(nlohmann::json& fields, const std::string& key, const std::optional<std::string>& value) {
  if (auto v = clean_text(value)) fields[key] = *v;
}

ImportResult import_customers(DbState& db, const std::vector<CustomerRow>& rows) {
  return run_import(db, rows, [](sql::Connection& c, const CustomerRow& r, size_t n) {
    const std::string name = trimmed(r.name);
    if (name.empty()) return skipped(missing_name(n));
    const auto phone = clean_text(r.phone);
    const auto email = clean_text(r.email);
    // Stays none for a phone such as "n/a", so customer_exists does not take an empty digit string
    // for a key and can fall back to the name alone.
    std::optional<std::string> digits;
    if (phone) {
      std::string d = customers::digits_only(*phone);
      if (!d.empty()) digits = std::move(d);
    }
    if (customer_exists(c, name, digits, email)) return kDuplicate;
    // The phone is stored trimmed but with its punctuation; the digits serve the duplicate test
    // only.
    customers::create_customer(c, CustomerInput{name, phone, email, clean_text(r.address), clean_text(r.notes)});
    return kInserted;
  });
}

ImportResult import_suppliers(DbState& db, const std::vector<SupplierRow>& rows) {
  return run_import(db, rows, [](sql::Connection& c, const SupplierRow& r, size_t n) {
    const std::string name = trimmed(r.name);
    if (name.empty()) return skipped(missing_name(n));
    if (supplier_exists(c, name)) return kDuplicate;
    inventory::create_supplier(c, SupplierInput{name, clean_text(r.phone), clean_text(r.email), clean_text(r.notes)});
    return kInserted;
  });
}

ImportResult import_products(DbState& db, const std::vector<ProductRow>& rows) {
  return run_import(db, rows, [](sql::Connection& c, const ProductRow& r, size_t n) {
    const std::string name = trimmed(r.name);
    if (name.empty()) return skipped(missing_name(n));
    const auto sku = clean_text(r.sku);
    const auto barcode = clean_text(r.barcode);
    if (product_exists(c, name, sku)) return kDuplicate;
    std::optional<std::string> owner;
    // Asked after the duplicate test, so an exact repeat of a SKU is skipped silently, while a
    // code held in another way, such as "ab-1" beside "AB-1", is named in a message. The barcode
    // is tried only when the SKU has no owner.
    if (sku) owner = inventory::product_using_code(c, *sku);
    if (!owner && barcode) owner = inventory::product_using_code(c, *barcode);
    if (owner)
      return skipped(fmt::format("Row {}: SKU/barcode already used by \"{}\" \xE2\x80\x94 skipped.", n, *owner));
    if (auto refusal = figure_refusal(r, n)) return skipped(std::move(*refusal));

    const std::string kind_text = ascii_lower(trimmed(r.kind.value_or("")));
    // The fallback for a missing or unknown kind: "gadget" ends as a product, without a message.
    std::string_view kind = values::product_kind::product;
    if (kind_text == values::product_kind::part) kind = values::product_kind::part;
    if (kind_text == values::product_kind::service) kind = values::product_kind::service;
    ProductInput p;
    p.sku = sku;
    p.barcode = barcode;
    p.name = name;
    p.description = clean_text(r.description);
    p.kind = std::string(kind);
    p.cost = positive_or_zero(r.cost);
    p.price = positive_or_zero(r.price);
    p.taxable = true;
    // Tests whether a figure was given, not its size: a reorder level of 0 alone turns tracking
    // on.
    p.track_stock = kind != values::product_kind::service && (r.stock_qty || r.reorder_level);
    // Negative stock is kept, unlike negative prices and levels: -2 is stored as -2. A service
    // keeps its quantity as well, though it is not tracked.
    p.stock_qty = r.stock_qty.value_or(0);
    p.reorder_level = positive_or_zero(r.reorder_level);
    // The catalogue's own rows, its opening ledger row with the import's note;
    // figures and codes were checked above, each refusal naming its row.
    inventory::insert_product(c, p, kOpeningBalanceNote);
    return kInserted;
  });
}

ImportResult import_assets(DbState& db, const std::vector<AssetRow>& rows) {
  return run_import(db, rows, [](sql::Connection& c, const AssetRow& r, size_t n) {
    const std::string name = trimmed(r.name);
    if (name.empty()) return skipped(fmt::format("Row {}: missing a device name \xE2\x80\x94 skipped.", n));
    // The owner must be known first, because the duplicate test below looks only among that
    // customer's items.
    auto customer =
        find_customer(c, clean_text(r.customer_email), clean_text(r.customer_phone), clean_text(r.customer_name));
    if (!customer)
      return skipped(fmt::format("Row {}: no matching customer for \"{}\" \xE2\x80\x94 skipped.", n,
                                 trimmed(r.customer_name.value_or(""))));
    // A type text that matches nothing is no reason to skip the row: the item is stored without a
    // type.
    auto type = asset_type_for(c, clean_text(r.asset_type));
    // A stored serial is the "serial" entry of the item's fields; fields
    // that are not valid JSON hold none.
    if (exists(c,
               "SELECT EXISTS (SELECT 1 FROM assets WHERE deleted_at IS NULL AND customer_id = ?1 AND "
               "lower(name) = lower(?2) AND coalesce(CAST(CASE WHEN json_valid(fields) THEN "
               "json_extract(fields, '$.serial') END AS TEXT), '') = ?3)",
               *customer, name, clean_text(r.serial).value_or("")))
      return kDuplicate;
    // Starts as an empty object and not as null, so an item without details is stored as "{}".
    nlohmann::json fields = nlohmann::json::object();
    put_field(fields, "serial", r.serial);
    put_field(fields, "brand", r.brand);
    put_field(fields, "model", r.model);
    put_field(fields, "imei", r.imei);
    put_field(fields, "notes", r.notes);
    std::string text;
    jsonout::put_value(text, fields);
    sql::exec(c, sql::keep, "INSERT INTO assets (customer_id, asset_type_id, name, fields) VALUES (?1, ?2, ?3, ?4)",
              *customer, type, name, text);
    return kInserted;
  });
}

}  // namespace tavrel::import
