// The product catalogue and the stock ledger: products with their codes,
// prices and stock settings; the list with its search and filters, the
// categories and the low-stock count; manual stock adjustments; and the
// stock movement that every other module (sales, voids, receiving) writes
// inside its own transaction.
//
// Every operation that takes DbState holds the connection lock for its whole
// run. The functions that take a Connection run inside the caller's lock and
// transaction and take neither themselves.
//
// A product's stock changes only together with one stock_ledger row carrying
// the same delta; the one exception is the stock a product is created with
// when it does not track stock. Ledger rows are only ever inserted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "inventory/inventory_records.h"

namespace tavrel::inventory {

// The most rows the product list answers.
inline constexpr int64_t kListLimit = 500;

// Note of the ledger row a tracked product is created with.
inline constexpr std::string_view kOpeningBalance = "Opening balance";

// ------------------------------------------------------------------ catalogue

// Products by name (byte order), at most kListLimit. `query` (absent or ""
// for none) matches name, SKU or barcode by LIKE '%query%', used as sent, so
// % and _ act as wildcards; `category` (absent or "" for any) matches exactly;
// `low_stock_only` keeps the tracked products with a reorder level above 0
// and stock at or below it; archived products only with `include_archived`.
std::vector<Product> list_products(DbState& db, const std::optional<std::string>& query, bool low_stock_only,
                                   bool include_archived, const std::optional<std::string>& category);

// The live product with that id; none for an archived or unknown id, and
// also when the read fails (it never throws a database error).
std::optional<Product> get_product(DbState& db, int64_t id);

// The distinct categories of live products, none and "" left out, in byte order.
std::vector<std::string> list_product_categories(DbState& db);

// Live products that are low on stock by the rule of Product::low_stock.
int64_t low_stock_count(DbState& db);

// New product's id. Cost, price, stock and reorder level must lie within the
// bounds of core/money.h ("Price must be between ..."), checked first. SKU,
// barcode and category are stored trimmed, blank as
// null. Refused with `That {SKU|barcode} ({code}) is already used by
// "{name}".` when another live product has the code as SKU or barcode
// (ASCII case ignored; the SKU checked first). A tracked product with
// non-zero stock gets its opening-balance ledger row in the same transaction.
int64_t create_product(DbState& db, const ProductInput& input);
// The same on the caller's connection and inside the transaction it has
// begun, which must roll back when this throws; the opening balance's ledger
// row carries `opening_note`.
int64_t create_product(sql::Connection& c, const ProductInput& input, std::string_view opening_note = kOpeningBalance);
// The rows create_product writes, without its checks of figures and codes:
// for a caller that has made them itself with refusals of its own (the
// import names the row and the product using the code).
int64_t insert_product(sql::Connection& c, const ProductInput& input, std::string_view opening_note);

// Overwrites every column but the stock (the input's stock_qty is ignored),
// with the same checks of figures, trimming and code as create_product, the
// product itself left out. Archived products can be edited; an unknown id changes nothing.
void update_product(DbState& db, int64_t id, const ProductInput& input);

// Archives (again moves the time) or restores; a restore re-checks no codes.
// An unknown id changes nothing.
void set_product_archived(DbState& db, int64_t id, bool archived);

// ------------------------------------------------------------------ stock

// The product's stock after adding `delta`, with one ledger row of the reason
// and note as given and `employee_id`. Only the bounds are checked: the delta
// ("Quantity must be between ...") and the stock it leaves, as move_stock
// checks it; stock may go below 0 and archived or untracked products move too. A delta of exactly 0
// writes nothing and answers the stock ("Query returned no rows" for an
// unknown product). A failure (unknown product or employee) writes nothing.
double adjust_stock(DbState& db, int64_t product_id, double delta, const std::string& reason,
                    const std::optional<std::string>& note, std::optional<int64_t> employee_id);

// The name of the live product (the lowest id, other than `exclude_id`) that
// has `code` as its SKU or its barcode, ASCII letters compared without case;
// none when no such product exists. Runs on a connection the caller has locked.
std::optional<std::string> product_using_code(sql::Connection& c, const std::string& code,
                                              std::optional<int64_t> exclude_id = std::nullopt);

// What a sale or a receipt reads of a product, by id alone (archived too).
struct ProductStock {
  std::string name;
  double cost = 0;
  bool track_stock = false;
  double stock_qty = 0;
};
std::optional<ProductStock> product_stock(sql::Connection& c, int64_t product_id);

// One movement of stock, as the caller's transaction writes it.
struct StockMovement {
  int64_t product_id = 0;
  double delta = 0;                          // into stock when positive
  std::string_view reason;                   // values::stock_reason, or the caller's text for adjustments
  std::optional<std::string_view> ref_type;  // "sale" or "purchase_order"
  std::optional<int64_t> ref_id;
  std::optional<std::string> note;
  std::optional<int64_t> employee_id;
  // Adjustments and receipts stamp the product's updated_at; sales and voids do not.
  bool touch_updated_at = false;
};

// Adds the delta to the product's stock (a relative update, so no movement is
// lost) and inserts its ledger row. Runs inside the caller's transaction,
// which must roll back when this throws (unknown product or employee, or a
// stock left outside the bounds of core/money.h: "Stock must be between ...").
void move_stock(sql::Connection& c, const StockMovement& m);

// move_stock for many movements in one transaction (the lines of a sale or a
// receipt), with its statements prepared once.
class StockMover {
 public:
  explicit StockMover(sql::Connection& c);
  void move(const StockMovement& m);

 private:
  sql::Stmt stock_, ledger_;
};

}  // namespace tavrel::inventory
