// The report, search and import commands on the prebuilt shop (at the shop
// scale 20,000 customers and 50,000 tickets, 5,000 products, 100,000 sales of
// them, 10,000 quotes and invoices and 5,000 appointments),
// each beside the bare SQL that answers it, on the same connection. Compare
// the medians:
//
//   build/tavrel_bench --benchmark_filter=Reports --benchmark_enable_random_interleaving=true
#include <nlohmann/json.hpp>

#include "bench_twin.h"
#include "db/text_index.h"

namespace {

using namespace tavrel;
using bench::step_all;
using json = nlohmann::json;

struct ReportsShop : bench::SeededShop {
  std::string long_term;  // a customer's whole name

  // TAVREL_BENCH_WITHOUT_TRIGGERS=1 drops the search indexes' and the status
  // counts' triggers first, to show what they add to the writes.
  ReportsShop()
      : bench::SeededShop([](bench::SeededShop& s) {
          const char* without = std::getenv("TAVREL_BENCH_WITHOUT_TRIGGERS");
          if (without == nullptr || std::string_view(without) != "1") return;
          s.db->with_conn([](sql::Connection& c) {
            std::vector<std::string> names;
            sql::Stmt q(c,
                        "SELECT name FROM sqlite_master WHERE type = 'trigger' AND "
                        "(name LIKE '%\\_search\\_%' ESCAPE '\\' OR name LIKE 'tickets\\_count\\_%' ESCAPE '\\')");
            while (q.step()) names.push_back(q.text(0));
            for (const std::string& n : names) c.exec("DROP TRIGGER " + n);
          });
        }) {
    long_term = db->with_conn([&](sql::Connection& c) {
      return sql::one<std::string>(
                 c, "SELECT name FROM customers ORDER BY id LIMIT 1 OFFSET (SELECT COUNT(*) / 2 FROM customers)")
          .value();
    });
  }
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

template <class Work>
void twin(benchmark::State& state, const char* name, const json& args, Work&& work) {
  bench::twin(state, shop().services, name, args, std::forward<Work>(work));
}

// ------------------------------------------------------------------ report

// The statements the report ran before its summaries, text for text (the
// report still runs them for a range that is not two real dates): ?1 = from,
// ?2 = to; each row's stored UTC time narrowed by an index range a day wider
// than the local dates, then compared by its local date where it is near the
// range's ends. The summaries' statements are built for each range, so the
// report has no bare twin: the _Rows benchmarks time these statements on the
// same connection, what the command cost before.
#define DAY_BOUND(param, shift)                          \
  "CASE WHEN " param                                     \
  " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' " \
  "THEN date(substr(" param ", 1, 10), '" shift "') END"
#define INNER_BOUND(param, shift)                                                                 \
  "CASE WHEN " param " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' AND date(substr(" param \
  ", 1, 10), '+0 days') = substr(" param ", 1, 10) THEN date(substr(" param ", 1, 10), '" shift "') END"
#define LOCAL_DATE_IN_RANGE(col)                                                           \
  col " >= coalesce(" DAY_BOUND("?1", "-1 day") ", '') AND " col " < coalesce(" DAY_BOUND( \
      "?2", "+2 days") ", '~') AND ((" col                                                 \
                       " >= " INNER_BOUND("?1", "+2 days") " AND " col " < " INNER_BOUND(  \
                           "?2", "+0 days") " AND date(" col ") IS NOT NULL) OR date(" col \
                                            ", 'localtime') BETWEEN ?1 AND ?2)"
#define COUNTED                                                                                          \
  "WITH counted AS (SELECT id, total, tax, discount, employee_id, date(created_at, 'localtime') AS day " \
  "FROM sales WHERE " LOCAL_DATE_IN_RANGE("created_at") " AND deleted_at IS NULL AND +status = 'completed') "

constexpr const char* kReport[] = {
    COUNTED
    "SELECT coalesce(sum(total), 0) AS total, count(*) AS count, "
    "coalesce(sum(tax), 0) AS tax, coalesce(sum(discount), 0) AS discount FROM counted",
    COUNTED
    "SELECT coalesce(sum(i.qty * coalesce(i.unit_cost, p.cost)), 0) "
    "FROM counted s JOIN sale_items i ON i.sale_id = s.id JOIN products p ON p.id = i.product_id",
    COUNTED "SELECT day AS date, sum(total) AS total, count(*) AS count FROM counted GROUP BY day ORDER BY day",
    COUNTED
    "SELECT i.description AS description, sum(i.qty) AS qty, sum(i.line_total) AS revenue, "
    "max(i.product_id) AS product_id FROM counted s JOIN sale_items i ON i.sale_id = s.id "
    "GROUP BY i.description ORDER BY revenue DESC, description LIMIT 10",
    "SELECT count(*) FROM tickets WHERE " LOCAL_DATE_IN_RANGE("created_at") " AND deleted_at IS NULL",
    "SELECT count(*) FROM tickets WHERE " LOCAL_DATE_IN_RANGE("closed_at") " AND deleted_at IS NULL",
};
constexpr const char* kOpenNow =
    "SELECT COALESCE(SUM(n.live), 0) FROM ticket_status_counts n "
    "JOIN ticket_statuses s ON s.key = n.status_key WHERE s.is_terminal = 0";
constexpr const char* kEmployees = COUNTED
    "SELECT coalesce(e.name, 'Unassigned') AS name, count(*) AS count, sum(s.total) AS total, "
    "s.employee_id AS employee_id FROM counted s LEFT JOIN employees e ON e.id = s.employee_id "
    "GROUP BY s.employee_id ORDER BY total DESC, name, employee_id";
constexpr const char* kInventory =
    "SELECT coalesce(sum(stock_qty * cost), 0) AS cost_value, "
    "coalesce(sum(stock_qty * price), 0) AS retail_value, "
    "count(CASE WHEN reorder_level > 0 AND stock_qty <= reorder_level THEN 1 END) "
    "AS low_stock FROM products WHERE deleted_at IS NULL AND track_stock = 1";

#undef COUNTED
#undef LOCAL_DATE_IN_RANGE
#undef INNER_BOUND
#undef DAY_BOUND

void report_rows(benchmark::State& state, const std::string& from, const std::string& to) {
  for (auto _ : state) {
    size_t n = shop().db->with_conn([&](sql::Connection& c) {
      size_t bytes = 0;
      for (const char* q : kReport) bytes += step_all(c, q, from, to);
      return bytes + step_all(c, kOpenNow) + step_all(c, kEmployees, from, to) + step_all(c, kInventory);
    });
    benchmark::DoNotOptimize(n);
  }
}

void BM_Reports_Report30Days_Command(benchmark::State& st) {
  command(st, "business_report", {{"from", "2024-12-01"}, {"to", "2024-12-30"}});
}
void BM_Reports_Report30Days_Rows(benchmark::State& st) { report_rows(st, "2024-12-01", "2024-12-30"); }
void BM_Reports_ReportMonth_Command(benchmark::State& st) {
  command(st, "business_report", {{"from", "2024-06-01"}, {"to", "2024-06-30"}});
}
void BM_Reports_ReportMonth_Rows(benchmark::State& st) { report_rows(st, "2024-06-01", "2024-06-30"); }
void BM_Reports_ReportYear_Command(benchmark::State& st) {
  command(st, "business_report", {{"from", "2024-01-01"}, {"to", "2024-12-31"}});
}
void BM_Reports_ReportYear_Rows(benchmark::State& st) { report_rows(st, "2024-01-01", "2024-12-31"); }

// ------------------------------------------------------------------ search

#define NON_BLANK(col) "trim(" col ", ' ' || char(9, 10, 11, 12, 13)) <> ''"

// ?1 the pattern, ?2 the limit.
constexpr const char* kSearch[] = {
    "SELECT 'customer' AS kind, name AS label, "
    "CASE WHEN " NON_BLANK("phone") " THEN phone ELSE email END AS sublabel, "
    "'/customers/' || id AS route, 'customers' AS area "
    "FROM customers WHERE deleted_at IS NULL AND (name LIKE ?1 OR phone LIKE ?1 OR email LIKE ?1) "
    "ORDER BY name, id LIMIT ?2",

    "SELECT 'repair' AS kind, '#' || t.number || ' \xC2\xB7 ' || c.name AS label, "
    "CASE WHEN " NON_BLANK("t.reported_fault") " THEN t.reported_fault END AS sublabel, "
    "'/tickets/' || t.id AS route, 'repairs' AS area "
    "FROM tickets t JOIN customers c ON c.id = t.customer_id WHERE t.deleted_at IS NULL AND "
    "(CAST(t.number AS TEXT) LIKE ?1 OR t.reported_fault LIKE ?1 OR c.name LIKE ?1) "
    "ORDER BY t.id DESC LIMIT ?2",

    "SELECT 'product' AS kind, name AS label, CASE WHEN " NON_BLANK("sku") " THEN sku END AS sublabel, "
    "'/inventory' AS route, 'inventory' AS area "
    "FROM products WHERE deleted_at IS NULL AND (name LIKE ?1 OR sku LIKE ?1 OR barcode LIKE ?1) "
    "ORDER BY name, id LIMIT ?2",

    "SELECT d.kind AS kind, CASE WHEN d.kind = 'invoice' THEN 'Invoice #' ELSE 'Quote #' END || d.number AS label, "
    "CASE WHEN " NON_BLANK("c.name") " THEN c.name END AS sublabel, "
    "'/' || d.kind || 's/' || d.id AS route, d.kind || 's' AS area "
    "FROM documents d LEFT JOIN customers c ON c.id = d.customer_id WHERE d.deleted_at IS NULL AND "
    "(CAST(d.number AS TEXT) LIKE ?1 OR c.name LIKE ?1) "
    "ORDER BY d.id DESC LIMIT ?2",

    "SELECT 'appointment' AS kind, a.title AS label, "
    "CASE WHEN " NON_BLANK("c.name") " THEN substr(a.start_at, 1, 10) || ' \xC2\xB7 ' || c.name "
    "ELSE substr(a.start_at, 1, 10) END AS sublabel, '/calendar' AS route, 'appointments' AS area "
    "FROM appointments a LEFT JOIN customers c ON c.id = a.customer_id WHERE a.deleted_at IS NULL AND "
    "(a.title LIKE ?1 OR a.notes LIKE ?1 OR c.name LIKE ?1) "
    "ORDER BY a.start_at DESC, a.id DESC LIMIT ?2",
};

#undef NON_BLANK

constexpr int64_t kSearchLimit = 6;  // the command's default

// Each kind's list, and its table as the statement names it; the narrowed
// form reads the candidates of the trigram query ?3 first.
struct SearchKind {
  db::Searched list;
  std::string_view from, table, alias;
};
constexpr SearchKind kSearchKinds[] = {
    {db::Searched::Customers, "FROM customers", "customers", "customers"},
    {db::Searched::Tickets, "FROM tickets t", "tickets t", "t"},
    {db::Searched::Products, "FROM products", "products", "products"},
    {db::Searched::Documents, "FROM documents d", "documents d", "d"},
    {db::Searched::Appointments, "FROM appointments a", "appointments a", "a"},
};

std::string narrowed_search(size_t i) {
  const SearchKind& k = kSearchKinds[i];
  std::string s = kSearch[i];
  s.replace(s.find(k.from), k.from.size(),
            "FROM (SELECT DISTINCT k FROM (" + db::candidates(k.list, 3) + ")) m CROSS JOIN " + std::string(k.table) +
                " ON " + std::string(k.alias) + ".id = m.k");
  return s;
}

// The command trims the typed text and searches with the default limit,
// each kind over its candidates when they are few.
void search_sql(benchmark::State& state, const std::string& q) {
  const std::string pattern = "%" + q + "%";
  const auto narrow = db::trigram_query(pattern);
  twin(state, "search", {{"query", q}}, [&](sql::Connection& c) {
    size_t n = 0;
    for (size_t i = 0; i < std::size(kSearch); ++i) {
      if (narrow && db::few_candidates(c, kSearchKinds[i].list, *narrow, kSearchLimit))
        n += step_all(c, narrowed_search(i), pattern, kSearchLimit, *narrow);
      else
        n += step_all(c, kSearch[i], pattern, kSearchLimit);
    }
    return n;
  });
}

void BM_Reports_SearchA_Command(benchmark::State& st) { command(st, "search", {{"query", "a"}}); }
void BM_Reports_SearchA_Sql(benchmark::State& st) { search_sql(st, "a"); }
void BM_Reports_Search1001_Command(benchmark::State& st) { command(st, "search", {{"query", "1001"}}); }
void BM_Reports_Search1001_Sql(benchmark::State& st) { search_sql(st, "1001"); }
void BM_Reports_SearchNothing_Command(benchmark::State& st) { command(st, "search", {{"query", "qqzzx"}}); }
void BM_Reports_SearchNothing_Sql(benchmark::State& st) { search_sql(st, "qqzzx"); }
// A long term: a customer's whole name, as typed from a card.
void BM_Reports_SearchLong_Command(benchmark::State& st) { command(st, "search", {{"query", shop().long_term}}); }
void BM_Reports_SearchLong_Sql(benchmark::State& st) { search_sql(st, shop().long_term); }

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
  int64_t customers = 0, products = 0, ledger = 0, audit = 0;
};
Marks marks(ReportsShop& s) {
  return s.db->with_conn([](sql::Connection& c) {
    auto max_id = [&](const char* table) {
      return sql::one<int64_t>(c, std::string("SELECT coalesce(max(id), 0) FROM ") + table).value();
    };
    return Marks{max_id("customers"), max_id("products"), max_id("stock_ledger"), max_id("audit_log")};
  });
}

// Runs `round` once per iteration and removes what it inserted outside the
// timing: the rows above the marks, and only those, so the shop the later
// benchmarks read is the one seeded. Nothing refers to those rows, so the
// clean-up runs without the foreign-key checks: with them, each removed
// customer or product was looked up in every table that may name it (sales,
// sale lines, messages, ... where that column has no index), which took
// minutes a round at the shop scale.
template <class F>
void rounds(benchmark::State& state, F round) {
  ReportsShop& s = shop();
  const Marks m = marks(s);
  for (auto _ : state) {
    if (!round(s)) break;
    state.PauseTiming();
    s.db->with_conn([&](sql::Connection& c) {
      c.exec("PRAGMA foreign_keys = OFF");
      try {
        in_transaction(c, [&] {
          sql::exec(c, "DELETE FROM audit_log WHERE id > ?1", m.audit);
          sql::exec(c, "DELETE FROM stock_ledger WHERE id > ?1", m.ledger);
          sql::exec(c, "DELETE FROM products WHERE id > ?1", m.products);
          sql::exec(c, "DELETE FROM customers WHERE id > ?1", m.customers);
        });
      } catch (...) {
        c.exec("PRAGMA foreign_keys = ON");
        throw;
      }
      c.exec("PRAGMA foreign_keys = ON");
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
                                         "SELECT name FROM products WHERE deleted_at IS NULL AND (sku = ?1 "
                                         "COLLATE NOCASE OR barcode = ?1 COLLATE NOCASE) ORDER BY id LIMIT 1",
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

// One import of 10,000 product rows into a catalogue of range(0) products, on
// a database of its own: half the rows keyed by SKU with a barcode, half by
// name alone, each with an opening stock. The catalogue is built again before
// each round, outside the timing.
void BM_Reports_ImportTenThousandProducts(benchmark::State& state) {
  const int64_t stocked = state.range(0);
  json rows = json::array();
  for (int i = 0; i < 10000; ++i) {
    json r = {{"name", "Imported " + std::to_string(i)}, {"price", 2.5}, {"stock_qty", 1 + i % 7}};
    if (i % 2 == 0) {
      r["sku"] = "IMP-" + std::to_string(i);
      r["barcode"] = "77" + std::to_string(1000000 + i);
    }
    rows.push_back(std::move(r));
  }
  const json args = {{"rows", std::move(rows)}};
  testing::TempDir dir;
  DbState db(db::open(dir.path / "tavrel.db"));
  SessionState session;
  const int64_t owner = db.with_conn([](sql::Connection& c) {
    c.exec("INSERT INTO employees (name, role) VALUES ('Olive', 'owner')");
    return c.last_insert_rowid();
  });
  session::set_signed_in(session, owner, "owner", json::object());
  commands::Services services;
  services.db = &db;
  services.session = &session;
  for (auto _ : state) {
    state.PauseTiming();
    db.with_conn([&](sql::Connection& c) {
      in_transaction(c, [&] {
        sql::exec(c, "DELETE FROM audit_log");
        sql::exec(c, "DELETE FROM stock_ledger");
        sql::exec(c, "DELETE FROM products");
        for (int64_t i = 0; i < stocked; ++i)
          sql::exec(c, "INSERT INTO products (sku, barcode, name, price) VALUES (?1, ?2, ?3, 4)",
                    "STK-" + std::to_string(i), "50" + std::to_string(1000000 + i), "Stocked " + std::to_string(i));
      });
    });
    state.ResumeTiming();
    auto out = commands::dispatch_command(services, "import_products", args);
    if (!out || !out->ok) {
      state.SkipWithError(out ? out->json.c_str() : "unknown command");
      break;
    }
  }
}

void BM_Reports_ImportCustomers_Command(benchmark::State& st) {
  import_command(st, "import_customers", customer_rows());
}
void BM_Reports_ImportCustomers_Sql(benchmark::State& st) { import_customers_sql(st); }
void BM_Reports_ImportProducts_Command(benchmark::State& st) { import_command(st, "import_products", product_rows()); }
void BM_Reports_ImportProducts_Sql(benchmark::State& st) { import_products_sql(st); }

// A rare pair of letters: a prefix of the padded trigrams.
void BM_Reports_SearchTwoLetters_Command(benchmark::State& st) { command(st, "search", {{"query", "zq"}}); }
void BM_Reports_SearchTwoLetters_Sql(benchmark::State& st) { search_sql(st, "zq"); }

// The writes that the search indexes' triggers follow, one row per iteration
// (the rows stay: a few thousand beside the shop's own).
void BM_Writes_CreateCustomer_Command(benchmark::State& st) {
  command(st, "create_customer",
          {{"input", {{"name", "Bench O'Customer"}, {"phone", "07700 900 555"}, {"email", "bench@example.com"}}}});
}
void BM_Writes_CreateTicket_Command(benchmark::State& st) {
  command(st, "create_ticket",
          {{"input", {{"customer_id", shop().seeded.customers[100]}, {"reported_fault", "Cracked screen, no power"}}}});
}
void BM_Writes_UpdateTicket_Command(benchmark::State& st) {
  // Each iteration changes the fault text, so the index is written every time.
  const int64_t id = shop().seeded.tickets[200];
  int64_t n = 0;
  for (auto _ : st) {
    auto out = commands::dispatch_command(
        shop().services, "update_ticket",
        {{"id", id},
         {"edit", {{"reported_fault", (n++ % 2) ? "Will not charge" : "Cracked screen"}, {"priority", "normal"}}}});
    if (!out || !out->ok) {
      st.SkipWithError(out ? out->json.c_str() : "unknown command");
      return;
    }
  }
}
void BM_Writes_CreateProduct_Command(benchmark::State& st) {
  command(st, "create_product",
          {{"input",
            {{"name", "Bench part"},
             {"kind", "part"},
             {"cost", 1},
             {"price", 2},
             {"taxable", true},
             {"track_stock", false},
             {"stock_qty", 0},
             {"reorder_level", 0}}}});
}

#define REPORTS_IMPORT_BENCH(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
TAVREL_BENCH(BM_Reports_Report30Days_Command);
TAVREL_BENCH(BM_Reports_Report30Days_Rows);
TAVREL_BENCH(BM_Reports_ReportMonth_Command);
TAVREL_BENCH(BM_Reports_ReportMonth_Rows);
TAVREL_BENCH(BM_Reports_ReportYear_Command);
TAVREL_BENCH(BM_Reports_ReportYear_Rows);
TAVREL_BENCH(BM_Reports_SearchA_Command);
TAVREL_BENCH(BM_Reports_SearchA_Sql);
TAVREL_BENCH(BM_Reports_Search1001_Command);
TAVREL_BENCH(BM_Reports_Search1001_Sql);
TAVREL_BENCH(BM_Reports_SearchNothing_Command);
TAVREL_BENCH(BM_Reports_SearchNothing_Sql);
TAVREL_BENCH(BM_Reports_SearchLong_Command);
TAVREL_BENCH(BM_Reports_SearchLong_Sql);
TAVREL_BENCH(BM_Reports_SearchTwoLetters_Command);
TAVREL_BENCH(BM_Reports_SearchTwoLetters_Sql);
TAVREL_BENCH(BM_Writes_CreateCustomer_Command);
TAVREL_BENCH(BM_Writes_CreateTicket_Command);
TAVREL_BENCH(BM_Writes_UpdateTicket_Command);
TAVREL_BENCH(BM_Writes_CreateProduct_Command);
REPORTS_IMPORT_BENCH(BM_Reports_ImportCustomers_Command);
REPORTS_IMPORT_BENCH(BM_Reports_ImportCustomers_Sql);
REPORTS_IMPORT_BENCH(BM_Reports_ImportProducts_Command);
REPORTS_IMPORT_BENCH(BM_Reports_ImportProducts_Sql);
REPORTS_IMPORT_BENCH(BM_Reports_ImportTenThousandProducts)->Arg(0)->Arg(20000);

}  // namespace
