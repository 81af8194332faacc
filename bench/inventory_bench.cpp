// The stock and purchasing commands on the prebuilt shop's stock room (at the
// shop scale 200 suppliers, 5,000 products, 2,000 purchase orders of 4 lines
// in every state, the ledger rows of their receipts and of 100,000 sales), each beside the bare SQL that answers it
// on the same connection. Compare the medians:
//
//   build/tavrel_bench --benchmark_filter=Inventory --benchmark_enable_random_interleaving=true
#include <nlohmann/json.hpp>

#include "bench_twin.h"
#include "db/text_index.h"
#include "inventory/inventory.h"
#include "inventory/purchasing.h"
#include "support/seed_inventory.h"

namespace {

using namespace tavrel;
using json = nlohmann::json;

// Sizes both the order that is only read and the orders that are received, so the figures for the
// two speak of the same number of lines.
constexpr int64_t kLongOrderLines = 50;
constexpr const char* kSearchText = "Pixel 7 Screens";  // about 45 products
constexpr const char* kCategory = "Batteries";          // about 420 products

// The prebuilt shop's stock room, with one more draft of kLongOrderLines lines.
struct StockRoom : bench::SeededShop {
  // The base class is constructed before these members and the constructor body, so db and seeded
  // can already be used there.
  tavrel::testing::SeededInventory stock;
  int64_t long_order = 0;

  StockRoom() {
    db->with_conn([&](sql::Connection& c) {
      stock.suppliers = sql::collect<int64_t>(c, "SELECT id FROM suppliers ORDER BY id");
      stock.products = sql::collect<int64_t>(c, "SELECT id FROM products ORDER BY id");
    });
    // Has to follow the reads above, since order_of takes its supplier and products from the lists
    // they fill.
    long_order = purchasing::create_purchase_order(*db, order_of(kLongOrderLines));
    // Lets SQLite refresh the statistics its query planner uses where it sees a need. It comes
    // last, so that it sees the tables with the extra order in them.
    db->with_conn([](sql::Connection& c) { c.exec("PRAGMA optimize"); });
  }

  // An order of `lines` lines over tracked products, 3 of each at 4.25.
  NewPO order_of(int64_t lines) const {
    NewPO po;
    // The first supplier and the first employee are used for each order, so both lists must hold
    // at least one entry.
    po.supplier_id = stock.suppliers.front();
    po.employee_id = seeded.employees.front();
    for (int64_t i = 0; i < lines; ++i)
      po.items.push_back(NewPOItem{stock.products[static_cast<size_t>(i * 37 % 4000)], "Line", 3, 4.25});
    return po;
  }
};

// Built on first use and shared by the benchmarks below. The receiving ones leave their orders,
// stock changes and ledger rows in it, so a reading benchmark that runs after them finds fuller
// tables.
StockRoom& room() {
  static StockRoom s;
  return s;
}

void command(benchmark::State& state, const char* name, const json& args) {
  bench::command(state, room().services, name, args);
}

template <class Work>
void twin(benchmark::State& state, const char* name, const json& args, Work&& work) {
  bench::twin(state, room().services, name, args, std::forward<Work>(work));
}

// Every row of a prepared statement, its columns read as step_all reads them.
size_t step_rows(sql::Stmt& st) {
  // Takes a statement that is already bound, because the product queries use parameter numbers
  // with gaps, such as ?2 and ?4 without ?1, which a plain list of arguments cannot express.
  // Reading each column makes SQLite produce the value, and the summed length gives the caller
  // something to return.
  size_t n = 0;
  while (st.step())
    for (int i = 0; i < st.columns(); ++i) n += st.text(i).size();
  return n;
}

// ------------------------------------------------------------------ products

// The module's statement texts: the select, then the conditions the filters
// given add, the search pattern bound as ?2 and the category as ?3.
const std::string kProducts =
    "SELECT p.id AS id, p.sku AS sku, p.barcode AS barcode, p.name AS name, p.description AS description,\n"
    "       p.kind AS kind, p.cost AS cost, p.price AS price, p.taxable AS taxable, p.track_stock AS track_stock,\n"
    "       p.stock_qty AS stock_qty, p.reorder_level AS reorder_level, p.supplier_id AS supplier_id,\n"
    "       s.name AS supplier_name,\n"
    "       (p.track_stock <> 0 AND p.reorder_level > 0 AND p.stock_qty <= p.reorder_level) AS low_stock,\n"
    "       p.deleted_at IS NOT NULL AS archived, p.category AS category\n"
    "  FROM products p\n"
    "  LEFT JOIN suppliers s ON s.id = p.supplier_id\n";
// The condition that is always true lets each filter start with AND, whichever are present. This
// string must stay below kProducts: globals in one source file are initialized from top to bottom,
// and above it the text would be read before it exists.
const std::string kWhere = kProducts + " WHERE 1 = 1\n";
// One binding of ?2 serves all three comparisons. The brackets keep the ORs together; without them
// the conditions appended by AND would apply to the barcode test alone.
constexpr const char* kSearchCondition = "   AND (p.name LIKE ?2 OR p.sku LIKE ?2 OR p.barcode LIKE ?2)\n";
constexpr const char* kCategoryCondition = "   AND p.category = ?3\n";
// A reorder level of 0 turns the check off for a product. Stock equal to the level counts as low:
// 5 in stock at level 5 is listed, 6 is not.
constexpr const char* kLowStockCondition =
    "   AND p.track_stock = 1 AND p.reorder_level > 0 AND p.stock_qty <= p.reorder_level\n";
// Carries the ORDER BY and LIMIT, so it has to be the last piece appended; a condition added after
// it would not parse.
constexpr const char* kLive = "   AND p.deleted_at IS NULL\n ORDER BY p.name LIMIT 500";

void BM_Inventory_ListProducts_Command(benchmark::State& st) { command(st, "list_products", json::object()); }
void BM_Inventory_ListProducts_Sql(benchmark::State& st) {
  twin(st, "list_products", json::object(), [](sql::Connection& c) {
    // The text is put together inside the work, so joining the pieces and preparing the statement
    // are both part of each run.
    sql::Stmt q(c, kWhere + kLive);
    return step_rows(q);
  });
}

void BM_Inventory_ListProductsText_Command(benchmark::State& st) {
  command(st, "list_products", {{"query", kSearchText}});
}
void BM_Inventory_ListProductsText_Sql(benchmark::State& st) {
  // Over the candidates of the trigram query ?4 when they are few.
  const std::string pattern = std::string("%") + kSearchText + "%";
  // The trigram query and the narrowed text are made once, before the twin starts. Only the choice
  // between the two statements is made inside the work.
  const auto narrow = db::trigram_query(pattern);
  // Keeps the LIKE condition, so the candidates only limit which rows are tested and do not decide
  // the matches. Ordering by p.id as well gives products of the same name a fixed order, which the
  // join would not promise.
  std::string narrowed = kWhere + kSearchCondition + "   AND p.deleted_at IS NULL\n ORDER BY p.name, p.id LIMIT 500";
  const std::string_view from = "  FROM products p\n";
  // Searches for the FROM line exactly as kProducts spells it, spaces and newline included. If
  // that text changes, find returns npos and replace throws std::out_of_range. DISTINCT keeps a
  // product from being listed once for each time its key turns up, and the CROSS JOIN makes SQLite
  // start from the candidates and look up products by id. The 4 is the parameter number bound
  // below.
  narrowed.replace(narrowed.find(from), from.size(),
                   "  FROM (SELECT DISTINCT k FROM (" + db::candidates(db::Searched::Products, 4) +
                       ")) m\n  CROSS JOIN products p ON p.id = m.k\n");
  twin(st, "list_products", {{"query", kSearchText}}, [&](sql::Connection& c) {
    // The test of narrow must come first, since the call after it reads the value inside. Without
    // a trigram query the full statement runs.
    const bool few = narrow && db::few_candidates(c, db::Searched::Products, *narrow, inventory::kListLimit);
    sql::Stmt q(c, few ? narrowed : kWhere + kSearchCondition + kLive);
    q.bind(2, pattern);
    // Only the narrowed text has a ?4; binding it on the full statement would be out of range.
    if (few) q.bind(4, *narrow);
    return step_rows(q);
  });
}

void BM_Inventory_ListProductsLowStock_Command(benchmark::State& st) {
  command(st, "list_products", {{"lowStockOnly", true}});
}
void BM_Inventory_ListProductsLowStock_Sql(benchmark::State& st) {
  twin(st, "list_products", {{"lowStockOnly", true}}, [](sql::Connection& c) {
    sql::Stmt q(c, kWhere + kLowStockCondition + kLive);
    return step_rows(q);
  });
}

void BM_Inventory_ListProductsCategory_Command(benchmark::State& st) {
  command(st, "list_products", {{"category", kCategory}});
}
void BM_Inventory_ListProductsCategory_Sql(benchmark::State& st) {
  twin(st, "list_products", {{"category", kCategory}}, [](sql::Connection& c) {
    // The category is ?3 even when it is the only filter, because each condition keeps its own
    // number. The lower numbers do not occur in this text and need no value.
    sql::Stmt q(c, kWhere + kCategoryCondition + kLive);
    q.bind(3, kCategory);
    return step_rows(q);
  });
}

void BM_Inventory_GetProduct_Command(benchmark::State& st) {
  command(st, "get_product", {{"id", room().stock.products[1234]}});
}
void BM_Inventory_GetProduct_Sql(benchmark::State& st) {
  // The list is in id order, so this is the 1,235th product. The command above takes the same
  // index, which keeps the two on one row.
  const int64_t id = room().stock.products[1234];
  twin(st, "get_product", {{"id", id}}, [id](sql::Connection& c) {
    return bench::step_all(c, kProducts + " WHERE p.id = ?1 AND p.deleted_at IS NULL", id);
  });
}

void BM_Inventory_Categories_Command(benchmark::State& st) { command(st, "list_product_categories", json::object()); }
void BM_Inventory_Categories_Sql(benchmark::State& st) {
  // Products without a category may hold NULL or an empty text; both are left out, so neither
  // shows up as a category.
  twin(st, "list_product_categories", json::object(), [](sql::Connection& c) {
    return bench::step_all(c,
                           "SELECT DISTINCT category FROM products\n"
                           " WHERE deleted_at IS NULL AND category IS NOT NULL AND category <> ''\n"
                           " ORDER BY category");
  });
}

void BM_Inventory_LowStockCount_Command(benchmark::State& st) { command(st, "low_stock_count", json::object()); }
void BM_Inventory_LowStockCount_Sql(benchmark::State& st) {
  twin(st, "low_stock_count", json::object(), [](sql::Connection& c) {
    return bench::step_all(c,
                           "SELECT COUNT(*) FROM products\n"
                           " WHERE deleted_at IS NULL AND track_stock = 1 AND reorder_level > 0\n"
                           "   AND stock_qty <= reorder_level");
  });
}

void BM_Inventory_ListSuppliers_Command(benchmark::State& st) { command(st, "list_suppliers", json::object()); }
void BM_Inventory_ListSuppliers_Sql(benchmark::State& st) {
  twin(st, "list_suppliers", json::object(), [](sql::Connection& c) {
    return bench::step_all(c,
                           "SELECT id, name, phone, email, notes FROM suppliers\n"
                           " WHERE deleted_at IS NULL ORDER BY name, id");
  });
}

// ------------------------------------------------------------------ purchase orders

const std::string kOrders =
    "SELECT o.id AS id, o.number AS number, s.name AS supplier_name, o.status AS status, o.total AS total,\n"
    "       (SELECT COUNT(*) FROM purchase_order_items i WHERE i.po_id = o.id) AS item_count,\n"
    "       o.created_at AS created_at, o.expected_at AS expected_at\n"
    "  FROM purchase_orders o\n"
    "  LEFT JOIN suppliers s ON s.id = o.supplier_id\n"
    " WHERE o.deleted_at IS NULL\n";

void BM_Inventory_ListPurchaseOrders_Command(benchmark::State& st) {
  command(st, "list_purchase_orders", json::object());
}
void BM_Inventory_ListPurchaseOrders_Sql(benchmark::State& st) {
  // kOrders ends inside its WHERE clause with a newline, so either an ORDER BY or a further AND
  // can follow it directly.
  twin(st, "list_purchase_orders", json::object(),
       [](sql::Connection& c) { return bench::step_all(c, kOrders + " ORDER BY o.number DESC LIMIT 300"); });
}
void BM_Inventory_ListPurchaseOrdersOrdered_Command(benchmark::State& st) {
  command(st, "list_purchase_orders", {{"status", "ordered"}});
}
void BM_Inventory_ListPurchaseOrdersOrdered_Sql(benchmark::State& st) {
  twin(st, "list_purchase_orders", {{"status", "ordered"}}, [](sql::Connection& c) {
    return bench::step_all(c, kOrders + "   AND o.status = ?1\n ORDER BY o.number DESC LIMIT 300", "ordered");
  });
}

void BM_Inventory_GetPurchaseOrder_Command(benchmark::State& st) {
  command(st, "get_purchase_order", {{"id", room().long_order}});
}
void BM_Inventory_GetPurchaseOrder_Sql(benchmark::State& st) {
  // This order is made for reading and stays a draft: the receiving benchmarks create their own,
  // so its 50 lines remain as they were.
  const int64_t id = room().long_order;
  twin(st, "get_purchase_order", {{"id", id}}, [id](sql::Connection& c) {
    // The header and the lines are separate statements whose byte counts are added. Both only
    // read, so it does not matter which operand of + runs first.
    return bench::step_all(
               c,
               "SELECT o.id AS id, o.number AS number, o.supplier_id AS supplier_id, s.name AS supplier_name,\n"
               "       s.phone AS supplier_phone, s.email AS supplier_email, o.status AS status, o.total AS total,\n"
               "       o.note AS note, o.expected_at AS expected_at, o.received_at AS received_at,\n"
               "       o.created_at AS created_at\n"
               "  FROM purchase_orders o\n"
               "  LEFT JOIN suppliers s ON s.id = o.supplier_id\n"
               " WHERE o.id = ?1 AND o.deleted_at IS NULL",
               id) +
           bench::step_all(c,
                           "SELECT id, product_id, description, qty, unit_cost, qty_received,\n"
                           "       qty * unit_cost AS line_total\n"
                           "  FROM purchase_order_items\n"
                           " WHERE po_id = ?1 ORDER BY sort_order, id",
                           id);
  });
}

// Each iteration receives a fresh order of 50 lines; making it is not timed.
template <class F>
void receive_each(benchmark::State& state, F&& receive) {
  // The order is described once and stored anew for each iteration, because an order that has been
  // received has nothing outstanding and a second receipt would measure almost no work. The
  // callback gets the new id and returns false on failure.
  StockRoom& s = room();
  const NewPO po = s.order_of(kLongOrderLines);
  for (auto _ : state) {
    // Storing the order writes a header and 50 lines, which would distort the figure, so the clock
    // stands still until it is done.
    state.PauseTiming();
    const int64_t id = purchasing::create_purchase_order(*s.db, po);
    state.ResumeTiming();
    // SkipWithError only marks the run as failed; the break is what ends the loop.
    if (!receive(id)) {
      state.SkipWithError("receiving failed");
      break;
    }
  }
}

void BM_Inventory_ReceivePurchaseOrder_Command(benchmark::State& st) {
  StockRoom& s = room();
  receive_each(st, [&](int64_t id) {
    auto out = commands::dispatch_command(s.services, "receive_purchase_order", {{"id", id}});
    return out && out->ok;
  });
}

// The same reads and writes written out by hand: the outstanding lines, then
// in one transaction the order's status, and per line its row, the stock, the
// ledger row, the cost and the received quantity; then the remaining sum and
// the order's new status.
void BM_Inventory_ReceivePurchaseOrder_Sql(benchmark::State& st) {
  StockRoom& s = room();
  // The ledger rows name the same employee that order_of puts on the orders.
  const int64_t employee = s.seeded.employees.front();
  receive_each(st, [&](int64_t id) {
    return s.db->with_conn([&](sql::Connection& c) {
      // The lines are collected in a block of their own, so the reading statement is finished
      // before the transaction starts and the rows can be updated freely. A fresh order yields 50
      // entries of 3 each.
      std::vector<std::pair<int64_t, double>> open;
      {
        sql::Stmt q(c,
                    "SELECT id, qty - qty_received FROM purchase_order_items\n"
                    " WHERE po_id = ?1 AND qty > qty_received ORDER BY id");
        q.bind(1, id);
        while (q.step()) open.emplace_back(q.int64(0), q.real(1));
      }
      // With 50 lines, four writes for each and the final status, 201 writes go into one commit. A
      // return of false below leaves before commit is called.
      sql::Transaction tx(c);
      sql::Stmt status(c, "SELECT status FROM purchase_orders WHERE id = ?1 AND deleted_at IS NULL");
      status.bind(1, id);
      // Only the existence of a live order is tested; the status itself is not looked at. The
      // reset then ends the read, so it is not left open across the writes.
      if (!status.step()) return false;
      status.reset();
      // This statement and the four after it are prepared once and reused for each line, with a
      // reset between uses, as SQLite takes no new bindings on a statement that is still active.
      // The order id in the condition keeps a line of another order from being received here.
      sql::Stmt line(c,
                     "SELECT i.product_id, i.qty, i.qty_received, i.unit_cost, p.track_stock\n"
                     "  FROM purchase_order_items i LEFT JOIN products p ON p.id = i.product_id\n"
                     " WHERE i.id = ?1 AND i.po_id = ?2");
      sql::Stmt stock(c, "UPDATE products SET stock_qty = stock_qty + ?2, updated_at = datetime('now') WHERE id = ?1");
      sql::Stmt ledger(c,
                       "INSERT INTO stock_ledger (product_id, delta, reason, ref_type, ref_id, employee_id)\n"
                       "VALUES (?1, ?2, 'receive', 'purchase_order', ?3, ?4)");
      sql::Stmt cost(c, "UPDATE products SET cost = ?2, updated_at = datetime('now') WHERE id = ?1");
      sql::Stmt received(c, "UPDATE purchase_order_items SET qty_received = qty_received + ?2 WHERE id = ?1");
      for (auto [item, qty] : open) {
        line.bind_all(item, id);
        if (!line.step()) return false;
        const int64_t product = line.int64(0);
        // The line is read again inside the transaction, and the smaller amount wins, so no more
        // than what is still open gets received. With 3 ordered and 0 received, it takes 3; had 2
        // come in since the list was made, it would take 1.
        const double take = std::min(qty, line.real(1) - line.real(2));
        const double unit_cost = line.real(3);
        // The values are copied out before this reset, since the row is gone afterwards.
        line.reset();
        // The stock and the ledger get the same amount, so the ledger's deltas keep accounting for
        // the change in stock.
        stock.bind_all(product, take).run();
        stock.reset();
        ledger.bind_all(product, take, id, employee).run();
        ledger.reset();
        // A line with no cost leaves the product's cost as it was, where writing it would put a
        // zero there. At 4.25 the lines made by order_of take this branch.
        if (unit_cost > 0) {
          cost.bind_all(product, unit_cost).run();
          cost.reset();
        }
        received.bind_all(item, take).run();
        received.reset();
      }
      sql::Stmt remaining(c, "SELECT COALESCE(SUM(qty - qty_received), 0) FROM purchase_order_items WHERE po_id = ?1");
      remaining.bind(1, id);
      remaining.step();
      // Quantities are floating point, so the rest may miss zero by a hair: ten receipts of 0.1
      // add up to 0.9999999999999999, which leaves about 1.1e-16 of an order of 1. The tolerance
      // counts that as complete. An order without lines sums to NULL, which COALESCE turns into 0,
      // also complete.
      const bool done = remaining.real(0) <= 0.0001;
      remaining.reset();
      // COALESCE keeps the time of an earlier full receipt if there is one. The other text serves
      // an order with lines still open, which goes to 'ordered'. The orders made here are received
      // whole and take the first.
      sql::Stmt settle(c, done ? "UPDATE purchase_orders SET status = 'received',\n"
                                 "       received_at = COALESCE(received_at, datetime('now')),\n"
                                 "       updated_at = datetime('now')\n"
                                 " WHERE id = ?1"
                               : "UPDATE purchase_orders SET status = 'ordered', updated_at = datetime('now')\n"
                                 " WHERE id = ?1");
      settle.bind(1, id).run();
      // Comes after the status, so the stock, the ledger, the lines and the order itself become
      // visible to other connections together.
      tx.commit();
      return true;
    });
  });
}

// Each command is registered next to its twin, with the same name up to the ending, so that their
// medians can be compared pair by pair.
TAVREL_BENCH(BM_Inventory_ListProducts_Command);
TAVREL_BENCH(BM_Inventory_ListProducts_Sql);
TAVREL_BENCH(BM_Inventory_ListProductsText_Command);
TAVREL_BENCH(BM_Inventory_ListProductsText_Sql);
TAVREL_BENCH(BM_Inventory_ListProductsLowStock_Command);
TAVREL_BENCH(BM_Inventory_ListProductsLowStock_Sql);
TAVREL_BENCH(BM_Inventory_ListProductsCategory_Command);
TAVREL_BENCH(BM_Inventory_ListProductsCategory_Sql);
TAVREL_BENCH(BM_Inventory_GetProduct_Command);
TAVREL_BENCH(BM_Inventory_GetProduct_Sql);
TAVREL_BENCH(BM_Inventory_Categories_Command);
TAVREL_BENCH(BM_Inventory_Categories_Sql);
TAVREL_BENCH(BM_Inventory_LowStockCount_Command);
TAVREL_BENCH(BM_Inventory_LowStockCount_Sql);
TAVREL_BENCH(BM_Inventory_ListSuppliers_Command);
TAVREL_BENCH(BM_Inventory_ListSuppliers_Sql);
TAVREL_BENCH(BM_Inventory_ListPurchaseOrders_Command);
TAVREL_BENCH(BM_Inventory_ListPurchaseOrders_Sql);
TAVREL_BENCH(BM_Inventory_ListPurchaseOrdersOrdered_Command);
TAVREL_BENCH(BM_Inventory_ListPurchaseOrdersOrdered_Sql);
TAVREL_BENCH(BM_Inventory_GetPurchaseOrder_Command);
TAVREL_BENCH(BM_Inventory_GetPurchaseOrder_Sql);
TAVREL_BENCH(BM_Inventory_ReceivePurchaseOrder_Command);
TAVREL_BENCH(BM_Inventory_ReceivePurchaseOrder_Sql);

}  // namespace
