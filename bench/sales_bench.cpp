// The sale commands on the prebuilt shop's till (at the shop scale 20,000
// customers, the stock room's 5,000 products, 100,000 sales of 1 to 4 lines
// and 2 tenders, the newest 150 of them today, 2 % voided), each beside the
// bare SQL that answers it, on the same connection. Compare the medians:
//
//   build/tavrel_bench --benchmark_filter=Sales --benchmark_enable_random_interleaving=true
#include <nlohmann/json.hpp>

#include "bench_twin.h"
#include "support/seed_sales.h"

namespace {

using namespace tavrel;
using json = nlohmann::json;
using bench::step_all;

// The prebuilt shop's products and sales.
struct Till : bench::SeededShop {
  // Filled by the queries below from the finished database, not by a seeding run, so the ids are
  // the ones really stored.
  tavrel::testing::SeededSales sales;
  // Recorded on the sales, stock ledger rows and audit entries that the hand-written SQL inserts.
  int64_t employee = 0;
  int64_t some_sale = 0;
  std::vector<int64_t> to_void;  // completed sales, taken from the oldest on by the void benchmarks
  // Index into to_void of the next sale to void. It only moves forward, because a voided sale
  // stays voided in the database.
  size_t next_void = 0;

  // The base class has already set up db and seeded when this body runs. The shop must hold at
  // least one employee and one sale: front() and the middle index below have no fallback for an
  // empty list.
  Till() {
    employee = seeded.employees.front();
    db->with_conn([&](sql::Connection& c) {
      sales.products = sql::collect<int64_t>(c, "SELECT id FROM products WHERE deleted_at IS NULL ORDER BY id");
      sales.sales = sql::collect<int64_t>(c, "SELECT id FROM sales ORDER BY id");
      to_void = sql::collect<int64_t>(c, "SELECT id FROM sales WHERE status = 'completed' ORDER BY id");
    });
    // The middle of the id order, so neither the oldest nor the newest sale: with 100,000 sales
    // this is index 50,000.
    some_sale = sales.sales[sales.sales.size() / 2];
  }
};

// Built on the first call and then shared by the benchmarks in this file, so what one of them
// writes stays visible to those that run after it.
Till& till() {
  static Till t;
  return t;
}

// One command per iteration with arguments made outside the timing.
void command(benchmark::State& state, const char* name, const std::function<json()>& args) {
  // Fetched before the loop, so that building the shop on first use falls outside the timing.
  Till& t = till();
  for (auto _ : state) {
    state.PauseTiming();
    json a = args();
    state.ResumeTiming();
    auto out = commands::dispatch_command(t.services, name, a);
    // An empty result means no command has this name; otherwise the command ran and reported a
    // failure, and its JSON becomes the message. SkipWithError does not leave a range-based loop
    // by itself, hence the break.
    if (!out || !out->ok) {
      state.SkipWithError(out ? out->json.c_str() : "unknown command");
      break;
    }
    benchmark::DoNotOptimize(out->json.data());
  }
}

// ------------------------------------------------------------------ reads

template <class Work>
void twin(benchmark::State& state, const char* name, const json& args, Work&& work) {
  bench::twin(state, till().services, name, args, std::forward<Work>(work));
}

// The LEFT JOIN keeps sales that have no customer, and the id settles the order of sales created
// in the same second. The limit is bound, so the 100 and 500 row benchmarks run the same text.
constexpr const char* kList =
    "SELECT s.id, s.number, cu.name AS customer_name, s.total, s.status,\n"
    "       (SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = s.id) AS item_count,\n"
    "       s.created_at\n"
    "  FROM sales s\n"
    "  LEFT JOIN customers cu ON cu.id = s.customer_id\n"
    " WHERE s.deleted_at IS NULL\n"
    " ORDER BY s.created_at DESC, s.id DESC\n"
    " LIMIT ?1";

void BM_Sales_List_Command(benchmark::State& st) {
  command(st, "list_sales", [] { return json::object(); });
}
void BM_Sales_List_Sql(benchmark::State& st) {
  // The command beside this one gets no limit, so the 100 bound here has to equal the command's
  // default for the two to do the same work.
  twin(st, "list_sales", json::object(), [](sql::Connection& c) { return step_all(c, kList, int64_t{100}); });
}
void BM_Sales_List500_Command(benchmark::State& st) {
  command(st, "list_sales", [] { return json{{"limit", 500}}; });
}
void BM_Sales_List500_Sql(benchmark::State& st) {
  twin(st, "list_sales", {{"limit", 500}}, [](sql::Connection& c) { return step_all(c, kList, int64_t{500}); });
}

void BM_Sales_Get_Command(benchmark::State& st) {
  command(st, "get_sale", [] { return json{{"id", till().some_sale}}; });
}
void BM_Sales_Get_Sql(benchmark::State& st) {
  const int64_t id = till().some_sale;
  // Three reads make up one sale: header, lines and tenders. Their results are added so that the
  // work hands back a single value.
  twin(st, "get_sale", {{"id", id}}, [id](sql::Connection& c) {
    return step_all(c,
                    "SELECT s.id, s.number, s.customer_id, cu.name AS customer_name, s.ticket_id,\n"
                    "       e.name AS employee_name, s.status, s.subtotal, s.discount, s.tax,\n"
                    "       s.total, s.note, s.created_at\n"
                    "  FROM sales s\n"
                    "  LEFT JOIN customers cu ON cu.id = s.customer_id\n"
                    "  LEFT JOIN employees e ON e.id = s.employee_id\n"
                    " WHERE s.id = ?1 AND s.deleted_at IS NULL",
                    id) +
           step_all(c,
                    "SELECT description, kind, qty, unit_price, line_total\n"
                    "  FROM sale_items WHERE sale_id = ?1 ORDER BY id",
                    id) +
           step_all(c, "SELECT method, amount FROM payments WHERE sale_id = ?1 ORDER BY id", id);
  });
}

void BM_Sales_Today_Command(benchmark::State& st) {
  command(st, "sales_today", [] { return json::object(); });
}
// Today's sales by a range on the creation index: the local day's bounds in UTC.
void BM_Sales_Today_Sql(benchmark::State& st) {
  twin(st, "sales_today", json::object(), [](sql::Connection& c) {
    // The day is added before the change to UTC, so a day of 23 or 25 hours still ends at local
    // midnight. At UTC+2 the range for 10 June runs from 22:00 on the 9th to 22:00 on the 10th.
    // The unary plus on status keeps SQLite from using an index on that column, which leaves the
    // creation range to drive the search. COALESCE turns the null sum of a day without sales into
    // 0.0.
    return step_all(c,
                    "SELECT COALESCE(SUM(total), 0.0) AS total, COUNT(*) AS count\n"
                    "  FROM sales\n"
                    " WHERE created_at >= datetime('now', 'localtime', 'start of day', 'utc')\n"
                    "   AND created_at < datetime('now', 'localtime', 'start of day', '+1 day', 'utc')\n"
                    "   AND +status = 'completed' AND deleted_at IS NULL");
  });
}

// ------------------------------------------------------------------ writes

json ten_lines() {
  const auto& products = till().sales.products;
  json items = json::array();
  for (int i = 0; i < 10; ++i)
    items.push_back({{"product_id", products[static_cast<size_t>(i * 7) % products.size()]},
                     {"description", "Line " + std::to_string(i)},
                     {"kind", "part"},
                     {"qty", 1 + i % 3},
                     {"unit_price", 4.99 + i},
                     {"taxable", true}});
  return {{"sale",
           {{"tax_rate", 0.2},
            {"items", items},
            {"payments", json::array({{{"method", "cash"}, {"amount", 50}}, {{"method", "card"}, {"amount", 100}}})}}}};
}

void BM_Sales_Create10_Command(benchmark::State& st) {
  // Static, so the lambda can use it without a capture and the lines are built once. Each
  // iteration gets its own copy while the clock is paused.
  static const json args = ten_lines();
  command(st, "create_sale", [] { return args; });
}
// The same rows written by hand: number, sale, lines with their product
// reads, stock and ledger rows, tenders, in one transaction.
void BM_Sales_Create10_Sql(benchmark::State& st) {
  // Must stay a copy: a reference into the temporary that ten_lines() returns would dangle after
  // this statement.
  const json items = ten_lines()["sale"]["items"];
  Till& t = till();
  for (auto _ : st) {
    t.db->with_conn([&](sql::Connection& c) {
      sql::Transaction tx(c);
      // Takes the larger of the counter and the highest number in use, then adds one: a counter at
      // 10 beside a highest sale of 100,000 gives 100,001. value() throws if the counter row is
      // missing, before anything is committed.
      int64_t number = sql::one<int64_t>(c,
                                         "UPDATE counters SET value = MAX(value, (SELECT COALESCE(MAX(number), 0)"
                                         " FROM sales)) + 1 WHERE name = 'sale_number' RETURNING value")
                           .value();
      sql::exec(c,
                "INSERT INTO sales (number, employee_id, status, subtotal, discount, tax, total)"
                " VALUES (?1, ?2, 'completed', 100, 0, 20, 120)",
                number, t.employee);
      // Has to be read before the line inserts, since each of those replaces the connection's last
      // row id.
      int64_t id = c.last_insert_rowid();
      for (const auto& it : items) {
        int64_t p = it["product_id"].get<int64_t>();
        double qty = it["qty"].get<double>();
        auto cost = sql::one<double>(c, "SELECT cost FROM products WHERE id = ?1", p);
        sql::exec(c,
                  "INSERT INTO sale_items (sale_id, product_id, description, kind, qty, unit_price, taxable,"
                  " line_total, unit_cost) VALUES (?1, ?2, ?3, 'part', ?4, ?5, 1, ?6, ?7)",
                  id, p, it["description"].get<std::string>(), qty, it["unit_price"].get<double>(),
                  qty * it["unit_price"].get<double>(), cost);
        auto tracked = sql::one<int64_t>(c, "SELECT track_stock FROM products WHERE id = ?1", p);
        // Stock and ledger move together and by the same amount, only for products that track
        // stock. A quantity of 2 adds -2 to both.
        if (tracked.value_or(0)) {
          sql::exec(c, "UPDATE products SET stock_qty = stock_qty + ?2 WHERE id = ?1", p, -qty);
          sql::exec(c,
                    "INSERT INTO stock_ledger (product_id, delta, reason, ref_type, ref_id, employee_id)"
                    " VALUES (?1, ?2, 'sale', 'sale', ?3, ?4)",
                    p, -qty, id, t.employee);
        }
      }
      sql::exec(c, "INSERT INTO payments (sale_id, method, amount) VALUES (?1, 'cash', 50)", id);
      sql::exec(c, "INSERT INTO payments (sale_id, method, amount) VALUES (?1, 'card', 100)", id);
      tx.commit();
    });
  }
}

// Hands out each completed sale once, to both void benchmarks from the same cursor: if the first
// takes entries 0 to 199, the second starts at 200. at() throws once the list is used up.
int64_t next_completed() {
  Till& t = till();
  return t.to_void.at(t.next_void++);
}

void BM_Sales_Void_Command(benchmark::State& st) {
  command(st, "void_sale", [] { return json{{"saleId", next_completed()}}; });
}
// The void's transaction and then its audit entry.
void BM_Sales_Void_Sql(benchmark::State& st) {
  Till& t = till();
  for (auto _ : st) {
    st.PauseTiming();
    int64_t id = next_completed();
    st.ResumeTiming();
    t.db->with_conn([&](sql::Connection& c) {
      sql::Transaction tx(c);
      auto status = sql::one<std::string>(c, "SELECT status FROM sales WHERE id = ?1", id);
      // The status decides nothing here; it is read for its cost alone, and this keeps the value
      // from being discarded.
      benchmark::DoNotOptimize(status);
      sql::exec(c, "UPDATE sales SET status = 'void' WHERE id = ?1", id);
      // The sale's ledger rows hold negative amounts, so negating them gives what goes back to
      // stock: -2 becomes 2. The reason filter matters because the refund rows written below carry
      // the same ref_type and ref_id.
      sql::Stmt lines(c,
                      "SELECT product_id, -delta FROM stock_ledger"
                      " WHERE product_id IN (SELECT product_id FROM sale_items WHERE sale_id = ?1)"
                      " AND ref_type = 'sale' AND ref_id = ?1 AND reason = 'sale' ORDER BY id");
      lines.bind(1, id);
      // The rows are all read out first, because the loop after it inserts into the same table the
      // query is reading.
      std::vector<std::pair<int64_t, double>> back;
      while (lines.step()) back.emplace_back(lines.int64(0), lines.real(1));
      for (auto [p, q] : back) {
        sql::exec(c, "UPDATE products SET stock_qty = stock_qty + ?2 WHERE id = ?1", p, q);
        sql::exec(c,
                  "INSERT INTO stock_ledger (product_id, delta, reason, ref_type, ref_id, employee_id)"
                  " VALUES (?1, ?2, 'refund', 'sale', ?3, ?4)",
                  p, q, id, t.employee);
      }
      tx.commit();
      // The command's audit entry, written after the void as the command writes it.
      auto name = sql::one<std::string>(c, "SELECT name FROM employees WHERE id = ?1", t.employee);
      sql::exec(c,
                "INSERT INTO audit_log (employee_id, actor_name, action, entity, entity_id, detail, created_at)"
                " VALUES (?1, ?2, 'void_sale', 'sale', ?3, '', datetime('now', 'localtime'))",
                t.employee, name, std::to_string(id));
    });
  }
}

#define SALES_BENCH TAVREL_BENCH
// Run in this order, the reads come before the creates and voids change the shared shop; random
// interleaving mixes them.
SALES_BENCH(BM_Sales_List_Command);
SALES_BENCH(BM_Sales_List_Sql);
SALES_BENCH(BM_Sales_List500_Command);
SALES_BENCH(BM_Sales_List500_Sql);
SALES_BENCH(BM_Sales_Get_Command);
SALES_BENCH(BM_Sales_Get_Sql);
SALES_BENCH(BM_Sales_Today_Command);
SALES_BENCH(BM_Sales_Today_Sql);
SALES_BENCH(BM_Sales_Create10_Command);
SALES_BENCH(BM_Sales_Create10_Sql);
// The count is fixed because each iteration uses up a completed sale; a count chosen by running
// time could exhaust the list.
SALES_BENCH(BM_Sales_Void_Command)->Iterations(200);
SALES_BENCH(BM_Sales_Void_Sql)->Iterations(200);

}  // namespace
