// The product catalogue and the stock ledger: reads and writes.
//
// The code check and the write that follows it run under one hold of the
// lock, so no other command can take the code in between. Codes are compared
// with NOCASE (ASCII letters without case, everything else exactly).
#include "inventory/inventory.h"

#include <array>

#include <fmt/format.h>

#include "core/money.h"
#include "core/text.h"
#include "core/value_sets.h"
#include "db/text_index.h"

namespace tavrel::inventory {

namespace {

// The product query: Product's columns under its keys; the supplier is
// joined whatever its own state, so a deleted supplier's name still shows.
constexpr std::string_view kProductSelect =
    "SELECT p.id AS id, p.sku AS sku, p.barcode AS barcode, p.name AS name, p.description AS description,\n"
    "       p.kind AS kind, p.cost AS cost, p.price AS price, p.taxable AS taxable, p.track_stock AS track_stock,\n"
    "       p.stock_qty AS stock_qty, p.reorder_level AS reorder_level, p.supplier_id AS supplier_id,\n"
    "       s.name AS supplier_name,\n"
    "       (p.track_stock <> 0 AND p.reorder_level > 0 AND p.stock_qty <= p.reorder_level) AS low_stock,\n"
    "       p.deleted_at IS NOT NULL AS archived, p.category AS category\n"
    "  FROM products p\n"
    "  LEFT JOIN suppliers s ON s.id = p.supplier_id\n";

// The list's conditions are fixed texts chosen by which filters are given;
// the search pattern is ?2 and the category ?3 wherever they appear.
constexpr std::string_view kSearchCondition = "   AND (p.name LIKE ?2 OR p.sku LIKE ?2 OR p.barcode LIKE ?2)\n";
constexpr std::string_view kCategoryCondition = "   AND p.category = ?3\n";
constexpr std::string_view kLowStockCondition =
    "   AND p.track_stock = 1 AND p.reorder_level > 0 AND p.stock_qty <= p.reorder_level\n";
constexpr std::string_view kLiveCondition = "   AND p.deleted_at IS NULL\n";
constexpr std::string_view kListOrder = " ORDER BY p.name LIMIT 500";
// The walk along the name index gives rows of one name by id; the candidates,
// sorted, are told to.
constexpr std::string_view kNarrowedOrder = " ORDER BY p.name, p.id LIMIT 500";
static_assert(kListLimit == 500);

// One statement text per combination of filters, made once. The narrowed
// form of a search reads only the candidates of the trigram query ?4.
const std::string& list_statement(bool search, bool category, bool low_stock, bool live, bool narrowed) {
  static const auto texts = [] {
    std::array<std::string, 32> out;
    const std::string candidates = "  FROM (SELECT DISTINCT k FROM (" + db::candidates(db::Searched::Products, 4) +
                                   ")) m\n  CROSS JOIN products p ON p.id = m.k\n";
    for (int i = 0; i < 32; ++i) {
      std::string s(kProductSelect);
      if (i & 16) s.replace(s.find("  FROM products p\n"), std::string_view("  FROM products p\n").size(), candidates);
      s += " WHERE 1 = 1\n";
      if (i & 1) s += kSearchCondition;
      if (i & 2) s += kCategoryCondition;
      if (i & 4) s += kLowStockCondition;
      if (i & 8) s += kLiveCondition;
      s += (i & 16) ? kNarrowedOrder : kListOrder;
      out[i] = std::move(s);
    }
    return out;
  }();
  return texts[(search ? 1 : 0) | (category ? 2 : 0) | (low_stock ? 4 : 0) | (live ? 8 : 0) | (narrowed ? 16 : 0)];
}

// A code or category trimmed of white space; none when nothing is left.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = text::trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Refuses the input's SKU, then its barcode, when another live product uses it.
void check_code_unique(sql::Connection& c, const std::optional<std::string>& sku,
                       const std::optional<std::string>& barcode, std::optional<int64_t> exclude_id) {
  const std::pair<const char*, const std::optional<std::string>*> codes[] = {{"SKU", &sku}, {"barcode", &barcode}};
  for (const auto& [word, code] : codes) {
    if (!*code) continue;
    if (auto other = product_using_code(c, **code, exclude_id))
      throw AppError::message(fmt::format("That {} ({}) is already used by \"{}\".", word, **code, *other));
  }
}

// The figures of a product as entered; the stock only where it is stored.
void check_figures(const ProductInput& input, bool with_stock) {
  check_figure("Cost", input.cost);
  check_figure("Price", input.price);
  if (with_stock) check_figure("Stock", input.stock_qty);
  check_figure("Reorder level", input.reorder_level);
}

}  // namespace

// NOCASE folds the ASCII letters only, and the product codes' NOCASE indexes
// serve both sides of the OR, so the check never reads the whole table.
std::optional<std::string> product_using_code(sql::Connection& c, const std::string& code,
                                              std::optional<int64_t> exclude_id) {
  return sql::one<std::string>(c, sql::keep,
                               "SELECT name FROM products\n"
                               " WHERE deleted_at IS NULL AND id <> ?2\n"
                               "   AND (sku = ?1 COLLATE NOCASE OR barcode = ?1 COLLATE NOCASE)\n"
                               " ORDER BY id LIMIT 1",
                               code, exclude_id.value_or(-1));
}

std::vector<Product> list_products(DbState& db, const std::optional<std::string>& query, bool low_stock_only,
                                   bool include_archived, const std::optional<std::string>& category) {
  const bool search = query && !query->empty();
  const bool by_category = category && !category->empty();
  const std::string pattern = search ? "%" + *query + "%" : std::string();
  const std::optional<std::string> narrow = search ? db::trigram_query(pattern) : std::nullopt;
  return db.with_conn([&](sql::Connection& c) {
    const bool narrowed = narrow && db::few_candidates(c, db::Searched::Products, *narrow, kListLimit);
    sql::Stmt s(c, list_statement(search, by_category, low_stock_only, !include_archived, narrowed));
    if (search) s.bind(2, pattern);
    if (narrowed) s.bind(4, *narrow);
    if (by_category) s.bind(3, *category);
    sql::RowReader<Product> reader(s);
    std::vector<Product> out;
    while (s.step()) out.push_back(reader.read(s));
    return out;
  });
}

std::optional<Product> get_product(DbState& db, int64_t id) {
  static const std::string text = fmt::format("{} WHERE p.id = ?1 AND p.deleted_at IS NULL", kProductSelect);
  try {
    return db.with_conn([&](sql::Connection& c) { return sql::one<Product>(c, text, id); });
  } catch (const AppError&) {
    return std::nullopt;
  }
}

std::vector<std::string> list_product_categories(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    return sql::collect<std::string>(c,
                                     "SELECT DISTINCT category FROM products\n"
                                     " WHERE deleted_at IS NULL AND category IS NOT NULL AND category <> ''\n"
                                     " ORDER BY category");
  });
}

int64_t low_stock_count(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    return sql::query_int(c,
                          "SELECT COUNT(*) FROM products\n"
                          " WHERE deleted_at IS NULL AND track_stock = 1 AND reorder_level > 0\n"
                          "   AND stock_qty <= reorder_level");
  });
}

int64_t create_product(DbState& db, const ProductInput& input) {
  return db.with_conn([&](sql::Connection& c) { return in_transaction(c, [&] { return create_product(c, input); }); });
}

int64_t create_product(sql::Connection& c, const ProductInput& input, std::string_view opening_note) {
  check_figures(input, true);
  check_code_unique(c, trimmed(input.sku), trimmed(input.barcode), std::nullopt);
  return insert_product(c, input, opening_note);
}

int64_t insert_product(sql::Connection& c, const ProductInput& input, std::string_view opening_note) {
  const auto sku = trimmed(input.sku), barcode = trimmed(input.barcode), category = trimmed(input.category);
  sql::exec(c, sql::keep,
            "INSERT INTO products (sku, barcode, name, description, kind, cost, price, taxable, track_stock,\n"
            "                      stock_qty, reorder_level, supplier_id, category)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
            sku, barcode, input.name, input.description, input.kind, input.cost, input.price, input.taxable,
            input.track_stock, input.stock_qty, input.reorder_level, input.supplier_id, category);
  int64_t id = c.last_insert_rowid();
  // The opening balance is the ledger row of the stock the product starts with.
  if (input.track_stock && input.stock_qty != 0)
    sql::exec(c, sql::keep, "INSERT INTO stock_ledger (product_id, delta, reason, note) VALUES (?1, ?2, ?3, ?4)", id,
              input.stock_qty, values::stock_reason::adjust, opening_note);
  return id;
}

void update_product(DbState& db, int64_t id, const ProductInput& input) {
  check_figures(input, false);
  const auto sku = trimmed(input.sku), barcode = trimmed(input.barcode), category = trimmed(input.category);
  db.with_conn([&](sql::Connection& c) {
    check_code_unique(c, sku, barcode, id);
    sql::exec(c,
              "UPDATE products\n"
              "   SET sku = ?1, barcode = ?2, name = ?3, description = ?4, kind = ?5, cost = ?6, price = ?7,\n"
              "       taxable = ?8, track_stock = ?9, reorder_level = ?10, supplier_id = ?11, category = ?12,\n"
              "       updated_at = datetime('now')\n"
              " WHERE id = ?13",
              sku, barcode, input.name, input.description, input.kind, input.cost, input.price, input.taxable,
              input.track_stock, input.reorder_level, input.supplier_id, category, id);
  });
}

void set_product_archived(DbState& db, int64_t id, bool archived) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c,
              "UPDATE products\n"
              "   SET deleted_at = CASE WHEN ?2 THEN datetime('now') END, updated_at = datetime('now')\n"
              " WHERE id = ?1",
              id, archived);
  });
}

double adjust_stock(DbState& db, int64_t product_id, double delta, const std::string& reason,
                    const std::optional<std::string>& note, std::optional<int64_t> employee_id) {
  check_figure("Quantity", delta);
  return db.with_conn([&](sql::Connection& c) {
    auto stock = [&] {
      auto qty = sql::one<double>(c, "SELECT stock_qty FROM products WHERE id = ?1", product_id);
      if (!qty) throw AppError::no_rows();
      return *qty;
    };
    if (delta == 0) return stock();
    return in_transaction(c, [&] {
      move_stock(c, StockMovement{product_id, delta, reason, std::nullopt, std::nullopt, note, employee_id, true});
      return stock();
    });
  });
}

std::optional<ProductStock> product_stock(sql::Connection& c, int64_t product_id) {
  sql::Stmt s(c, sql::keep, "SELECT name, cost, track_stock, stock_qty FROM products WHERE id = ?1");
  s.bind(1, product_id);
  if (!s.step()) return std::nullopt;
  return ProductStock{s.text(0), s.real(1), s.boolean(2), s.real(3)};
}

void move_stock(sql::Connection& c, const StockMovement& m) { StockMover(c).move(m); }

StockMover::StockMover(sql::Connection& c)
    : stock_(c, sql::keep,
             "UPDATE products\n"
             "   SET stock_qty = stock_qty + ?2,\n"
             "       updated_at = CASE WHEN ?3 THEN datetime('now') ELSE updated_at END\n"
             " WHERE id = ?1\n"
             "RETURNING stock_qty"),
      ledger_(c, sql::keep,
              "INSERT INTO stock_ledger (product_id, delta, reason, ref_type, ref_id, note, employee_id)\n"
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)") {}

void StockMover::move(const StockMovement& m) {
  // An unknown product changes no row here and then fails the ledger row's
  // foreign key, which rolls the caller's transaction back. The stock a
  // movement leaves is checked on the row just written; out of bounds, the
  // caller's transaction takes the change back in the same way.
  stock_.reset();
  stock_.bind_all(m.product_id, m.delta, m.touch_updated_at);
  if (stock_.step()) {
    const bool in_bounds = !stock_.is_null(0) && figure_in_bounds(stock_.real(0));
    stock_.reset();
    if (!in_bounds) throw AppError::message(figure_out_of_bounds("Stock"));
  }
  ledger_.reset();
  ledger_.bind_all(m.product_id, m.delta, m.reason, m.ref_type, m.ref_id, m.note, m.employee_id).run();
}

}  // namespace tavrel::inventory
