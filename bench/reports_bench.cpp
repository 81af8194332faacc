// The report, search and import commands on a seeded shop (the shop seeder's
// 20,000 customers and 50,000 tickets, 2,000 products, the sales seeder's
// 100,000 sales of them, 10,000 quotes and invoices and 10,000 appointments),
// each beside the bare SQL that answers it, on the same connection. Compare
// the medians:
//
//   build/tavrel_bench --benchmark_filter=Reports --benchmark_enable_random_interleaving=true
#include <nlohmann/json.hpp>

#include "bench_shop.h"
#include "support/seed_reports.h"

namespace {

using namespace tavrel;
using bench::step_all;
using json = nlohmann::json;

struct ReportsShop : bench::SeededShop {
  ReportsShop() : bench::SeededShop({}, [](bench::SeededShop& s) { testing::seed_reports(*s.db, s.seeded); }) {}
};

ReportsShop& shop() {
  static ReportsShop s;
  return s;
}

void command(benchmark::State& state, const char* name, const json& args) {
  bench::command(state, shop().services, name, args);
}

// One import per iteration; false when it was refused.
bool run_import(ReportsShop& s, benchmark::State& state, const char* name, const json& args) {
  auto out = commands::dispatch_command(s.services, name, args);
  if (out && out->ok) return true;
  state.SkipWithError(out ? out->json.c_str() : "unknown command");
  return false;
}

// ------------------------------------------------------------------ report

// The figures as one would write them by hand: the range as the UTC times of
// the local midnights, on the creation index; the days by local date.
void report_sql(benchmark::State& state, const std::string& from, const std::string& to) {
  ReportsShop& s = shop();
  const std::string lo = s.db->with_conn([&](sql::Connection& c) {
    return sql::one<std::string>(c, "SELECT datetime(?1, 'utc')", from).value();
  });
  const std::string hi = s.db->with_conn([&](sql::Connection& c) {
    return sql::one<std::string>(c, "SELECT datetime(?1, '+1 day', 'utc')", to).value();
  });
  const std::string counted = "WITH c AS (SELECT id, total, tax, discount, employee_id, created_at FROM sales "
                              "WHERE created_at >= ?1 AND created_at < ?2 AND deleted_at IS NULL AND "
                              "+status = 'completed') ";
  for (auto _ : state) {
    size_t bytes = s.db->with_conn([&](sql::Connection& c) {
      return step_all(c, counted + "SELECT sum(total), count(*), sum(tax), sum(discount) FROM c", lo, hi) +
             step_all(c,
                      counted + "SELECT sum(i.qty * coalesce(i.unit_cost, p.cost)) FROM c JOIN sale_items i ON "
                                "i.sale_id = c.id JOIN products p ON p.id = i.product_id",
                      lo, hi) +
             step_all(c,
                      counted + "SELECT date(created_at, 'localtime'), sum(total), count(*) FROM c GROUP BY 1 "
                                "ORDER BY 1",
                      lo, hi) +
             step_all(c,
                      counted + "SELECT i.description, sum(i.qty), sum(i.line_total) AS r, max(i.product_id) FROM c "
                                "JOIN sale_items i ON i.sale_id = c.id GROUP BY i.description ORDER BY r DESC LIMIT 10",
                      lo, hi) +
             step_all(c, "SELECT count(*) FROM tickets WHERE created_at >= ?1 AND created_at < ?2 AND deleted_at IS NULL",
                      lo, hi) +
             step_all(c,
                      "SELECT count(*) FROM tickets WHERE closed_at >= ?1 AND closed_at < ?2 AND deleted_at IS NULL",
                      lo, hi) +
             step_all(c,
                      "SELECT count(*) FROM tickets t JOIN ticket_statuses s ON s.key = t.status_key "
                      "WHERE t.deleted_at IS NULL AND s.is_terminal = 0") +
             step_all(c,
                      counted + "SELECT e.name, count(*), sum(c.total) AS t, c.employee_id FROM c LEFT JOIN employees "
                                "e ON e.id = c.employee_id GROUP BY c.employee_id ORDER BY t DESC",
                      lo, hi) +
             step_all(c,
                      "SELECT sum(stock_qty * cost), sum(stock_qty * price), count(CASE WHEN reorder_level > 0 AND "
                      "stock_qty <= reorder_level THEN 1 END) FROM products WHERE deleted_at IS NULL AND track_stock = 1");
    });
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_Reports_Report30Days_Command(benchmark::State& st) {
  command(st, "business_report", {{"from", "2024-12-01"}, {"to", "2024-12-30"}});
}
void BM_Reports_Report30Days_Sql(benchmark::State& st) { report_sql(st, "2024-12-01", "2024-12-30"); }
void BM_Reports_ReportYear_Command(benchmark::State& st) {
  command(st, "business_report", {{"from", "2024-01-01"}, {"to", "2024-12-31"}});
}
void BM_Reports_ReportYear_Sql(benchmark::State& st) { report_sql(st, "2024-01-01", "2024-12-31"); }

// ------------------------------------------------------------------ search

void search_sql(benchmark::State& state, const std::string& q) {
  ReportsShop& s = shop();
  const std::string p = "%" + q + "%";
  for (auto _ : state) {
    size_t bytes = s.db->with_conn([&](sql::Connection& c) {
      return step_all(c,
                      "SELECT id, name, phone, email FROM customers WHERE deleted_at IS NULL AND "
                      "(name LIKE ?1 OR phone LIKE ?1 OR email LIKE ?1) ORDER BY name LIMIT 6",
                      p) +
             step_all(c,
                      "SELECT t.id, t.number, c.name, t.reported_fault FROM tickets t JOIN customers c ON "
                      "c.id = t.customer_id WHERE t.deleted_at IS NULL AND (CAST(t.number AS TEXT) LIKE ?1 OR "
                      "t.reported_fault LIKE ?1 OR c.name LIKE ?1) ORDER BY t.id DESC LIMIT 6",
                      p) +
             step_all(c,
                      "SELECT name, sku FROM products WHERE deleted_at IS NULL AND (name LIKE ?1 OR sku LIKE ?1 OR "
                      "barcode LIKE ?1) ORDER BY name LIMIT 6",
                      p) +
             step_all(c,
                      "SELECT d.id, d.kind, d.number, c.name FROM documents d LEFT JOIN customers c ON "
                      "c.id = d.customer_id WHERE d.deleted_at IS NULL AND (CAST(d.number AS TEXT) LIKE ?1 OR "
                      "c.name LIKE ?1) ORDER BY d.id DESC LIMIT 6",
                      p) +
             step_all(c,
                      "SELECT a.title, a.start_at, c.name FROM appointments a LEFT JOIN customers c ON "
                      "c.id = a.customer_id WHERE a.deleted_at IS NULL AND (a.title LIKE ?1 OR a.notes LIKE ?1 OR "
                      "c.name LIKE ?1) ORDER BY a.start_at DESC LIMIT 6",
                      p);
    });
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_Reports_SearchA_Command(benchmark::State& st) { command(st, "search", {{"query", "a"}}); }
void BM_Reports_SearchA_Sql(benchmark::State& st) { search_sql(st, "a"); }
void BM_Reports_Search1001_Command(benchmark::State& st) { command(st, "search", {{"query", "1001"}}); }
void BM_Reports_Search1001_Sql(benchmark::State& st) { search_sql(st, "1001"); }
void BM_Reports_SearchNothing_Command(benchmark::State& st) { command(st, "search", {{"query", "qqzzx"}}); }
void BM_Reports_SearchNothing_Sql(benchmark::State& st) { search_sql(st, "qqzzx"); }

// ------------------------------------------------------------------ import

// 5,000 rows: nine in ten new, one in ten repeating a seeded customer or
// product. Each round's inserts are removed again outside the timing.
json customer_rows() {
  json rows = json::array();
  for (int i = 0; i < 5000; ++i) {
    if (i % 10 == 9)
      rows.push_back({{"name", "Ann Archer " + std::to_string(i)}, {"phone", "07 123 " + std::to_string(i)}});
    else
      rows.push_back({{"name", "Imported Person " + std::to_string(i)},
                      {"phone", "+44 7700 " + std::to_string(900000 + i)},
                      {"email", "person" + std::to_string(i) + "@import.example"},
                      {"address", std::to_string(i) + " High Street"}});
  }
  return rows;
}
json product_rows() {
  json rows = json::array();
  for (int i = 0; i < 5000; ++i) {
    if (i % 10 == 9)
      rows.push_back({{"name", "Repeat"}, {"sku", "SKU-" + std::to_string(10000 + i % 2000)}});
    else
      rows.push_back({{"name", "Imported part " + std::to_string(i)},
                      {"sku", "IMP-" + std::to_string(i)},
                      {"barcode", "99" + std::to_string(1000000 + i)},
                      {"price", 12.5},
                      {"cost", 6},
                      {"stock_qty", i % 7},
                      {"kind", "part"}});
  }
  return rows;
}

// The highest ids before a round; what a round inserts is above them.
struct Marks {
  int64_t customers = 0, products = 0, ledger = 0;
};
Marks marks(ReportsShop& s) {
  return s.db->with_conn([](sql::Connection& c) {
    auto max_id = [&](const char* table) {
      return sql::one<int64_t>(c, std::string("SELECT coalesce(max(id), 0) FROM ") + table).value();
    };
    return Marks{max_id("customers"), max_id("products"), max_id("stock_ledger")};
  });
}

// Runs `round` once per iteration and removes what it inserted outside the timing.
template <class F>
void rounds(benchmark::State& state, F round) {
  ReportsShop& s = shop();
  const Marks m = marks(s);
  for (auto _ : state) {
    if (!round(s)) break;
    state.PauseTiming();
    s.db->with_conn([&](sql::Connection& c) {
      in_transaction(c, [&] {
        sql::exec(c, "DELETE FROM audit_log");
        sql::exec(c, "DELETE FROM stock_ledger WHERE id > ?1", m.ledger);
        sql::exec(c, "DELETE FROM products WHERE id > ?1", m.products);
        sql::exec(c, "DELETE FROM customers WHERE id > ?1", m.customers);
      });
    });
    state.ResumeTiming();
  }
}

void import_command(benchmark::State& state, const char* name, const json& rows) {
  const json args = {{"rows", rows}};
  rounds(state, [&](ReportsShop& s) { return run_import(s, state, name, args); });
}

// The statements of the import, row by row in one transaction.
void import_customers_sql(benchmark::State& state) {
  const json rows = customer_rows();
  rounds(state, [&](ReportsShop& s) {
    s.db->with_conn([&](sql::Connection& c) {
      in_transaction(c, [&] {
        for (const auto& r : rows) {
          std::string name = r["name"], phone = r["phone"];
          std::optional<std::string> email, address;
          if (r.contains("email")) email = r["email"];
          if (r.contains("address")) address = r["address"];
          std::string digits;
          for (char ch : phone)
            if (ch >= '0' && ch <= '9') digits += ch;
          bool dup = sql::one<int64_t>(
                         c,
                         "SELECT EXISTS (SELECT 1 FROM customers WHERE deleted_at IS NULL AND lower(name) = lower(?1) "
                         "AND (replace(replace(replace(replace(replace(replace(phone, ' ', ''), '-', ''), '(', ''), "
                         "')', ''), '+', ''), '.', '') = ?2 OR (?3 IS NOT NULL AND lower(email) = lower(?3))))",
                         name, digits, email)
                         .value();
          if (!dup)
            sql::exec(c, "INSERT INTO customers (name, phone, email, address) VALUES (?1, ?2, ?3, ?4)", name, phone,
                      email, address);
        }
      });
    });
    return true;
  });
}

void import_products_sql(benchmark::State& state) {
  const json rows = product_rows();
  rounds(state, [&](ReportsShop& s) {
    s.db->with_conn([&](sql::Connection& c) {
      in_transaction(c, [&] {
        for (const auto& r : rows) {
          std::string name = r["name"], sku = r["sku"];
          std::optional<std::string> barcode;
          if (r.contains("barcode")) barcode = r["barcode"];
          if (sql::one<int64_t>(c, "SELECT EXISTS (SELECT 1 FROM products WHERE deleted_at IS NULL AND sku = ?1)", sku)
                  .value())
            continue;
          auto clash = [&](const std::string& code) {
            return sql::one<std::string>(c,
                                         "SELECT name FROM products WHERE deleted_at IS NULL AND (lower(sku) = "
                                         "lower(?1) OR lower(barcode) = lower(?1)) ORDER BY id LIMIT 1",
                                         code);
          };
          if (clash(sku) || (barcode && clash(*barcode))) continue;
          double stock = r.value("stock_qty", 0.0);
          sql::exec(c,
                    "INSERT INTO products (sku, barcode, name, kind, cost, price, taxable, track_stock, stock_qty, "
                    "reorder_level) VALUES (?1, ?2, ?3, 'part', ?4, ?5, 1, 1, ?6, 0)",
                    sku, barcode, name, r.value("cost", 0.0), r.value("price", 0.0), stock);
          if (stock != 0)
            sql::exec(c, "INSERT INTO stock_ledger (product_id, delta, reason, note) VALUES (?1, ?2, 'adjust', ?3)",
                      c.last_insert_rowid(), stock, "Imported opening balance");
        }
      });
    });
    return true;
  });
}

void BM_Reports_ImportCustomers_Command(benchmark::State& st) { import_command(st, "import_customers", customer_rows()); }
void BM_Reports_ImportCustomers_Sql(benchmark::State& st) { import_customers_sql(st); }
void BM_Reports_ImportProducts_Command(benchmark::State& st) { import_command(st, "import_products", product_rows()); }
void BM_Reports_ImportProducts_Sql(benchmark::State& st) { import_products_sql(st); }

#define REPORTS_IMPORT_BENCH(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
TAVREL_BENCH(BM_Reports_Report30Days_Command);
TAVREL_BENCH(BM_Reports_Report30Days_Sql);
TAVREL_BENCH(BM_Reports_ReportYear_Command);
TAVREL_BENCH(BM_Reports_ReportYear_Sql);
TAVREL_BENCH(BM_Reports_SearchA_Command);
TAVREL_BENCH(BM_Reports_SearchA_Sql);
TAVREL_BENCH(BM_Reports_Search1001_Command);
TAVREL_BENCH(BM_Reports_Search1001_Sql);
TAVREL_BENCH(BM_Reports_SearchNothing_Command);
TAVREL_BENCH(BM_Reports_SearchNothing_Sql);
REPORTS_IMPORT_BENCH(BM_Reports_ImportCustomers_Command);
REPORTS_IMPORT_BENCH(BM_Reports_ImportCustomers_Sql);
REPORTS_IMPORT_BENCH(BM_Reports_ImportProducts_Command);
REPORTS_IMPORT_BENCH(BM_Reports_ImportProducts_Sql);

}  // namespace
