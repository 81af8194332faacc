// The customer and item-type commands on a seeded shop (20,000 customers,
// 30,000 items, 50,000 tickets; the seeder's four item types, each given five
// more fields), each beside the bare SQL that answers it, on the same
// connection. Compare the medians:
//
//   build/tavrel_bench --benchmark_filter=Customers --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "commands/registry.h"
#include "customers/item_types.h"
#include "support/seed.h"
#include "support/support.h"

namespace {

using namespace tavrel;
using json = nlohmann::json;

struct CustomerShop {
  tavrel::testing::TempDir dir;
  std::unique_ptr<DbState> db;
  SessionState session;
  commands::Services services;
  std::string phone;  // a seeded customer's phone, typed with spaces and a dash

  CustomerShop() {
    db = std::make_unique<DbState>(db::open(dir.path / "tavrel.db"));
    auto seeded = tavrel::testing::seed_shop(*db);
    for (const auto& type : assets::list_asset_types(*db)) {
      assets::add_asset_field(*db, type.id, "Make", "text", std::nullopt, false);
      assets::add_asset_field(*db, type.id, "Model", "text", std::nullopt, false);
      assets::add_asset_field(*db, type.id, "Serial", "text", std::nullopt, false);
      assets::add_asset_field(*db, type.id, "Passcode", "sensitive", std::nullopt, false);
      assets::add_asset_field(*db, type.id, "Condition", "select", json::array({"Good", "Worn", "Broken"}), false);
    }
    std::string stored = db->with_conn([&](sql::Connection& c) {
      return sql::one<std::string>(c, "SELECT phone FROM customers WHERE id = ?1", seeded.customers[12345]).value();
    });
    phone = stored.substr(0, 5) + " " + stored.substr(5, 3) + "-" + stored.substr(8);
    session::set_signed_in(session, seeded.employees.front(), "owner", json::object());
    services.db = db.get();
    services.session = &session;
    db->with_conn([](sql::Connection& c) { c.exec("PRAGMA optimize"); });
  }
};

CustomerShop& shop() {
  static CustomerShop s;
  return s;
}

void command(benchmark::State& state, const char* name, const json& args) {
  CustomerShop& s = shop();
  std::string last;
  for (auto _ : state) {
    auto out = commands::dispatch_command(s.services, name, args);
    if (!out || !out->ok) {
      state.SkipWithError(out ? out->json.c_str() : "unknown command");
      break;
    }
    benchmark::DoNotOptimize(out->json.data());
    last = std::move(out->json);
  }
  if (!last.empty()) state.counters["rows"] = static_cast<double>(json::parse(last).size());
}

// Steps every row of each statement and reads every column as the engine gives it.
template <class... A>
size_t step_all(sql::Connection& c, std::string_view sql_text, const A&... args) {
  sql::Stmt st(c, sql_text);
  st.bind_all(args...);
  size_t n = 0;
  while (st.step())
    for (int i = 0; i < st.columns(); ++i) n += st.text(i).size();
  return n;
}

constexpr const char* kSearch =
    "SELECT id, name, phone, email, address, notes FROM customers "
    "WHERE deleted_at IS NULL AND (?1 = '' OR name LIKE ?2 OR phone LIKE ?2 OR email LIKE ?2 "
    "OR (?3 <> '' AND replace(replace(replace(replace(replace(replace(phone, ' ', ''), '-', ''), "
    "'(', ''), ')', ''), '+', ''), '.', '') LIKE ?4)) ORDER BY name, id LIMIT 200";

void search_sql(benchmark::State& state, const std::string& q, const std::string& digits) {
  CustomerShop& s = shop();
  for (auto _ : state) {
    size_t bytes = s.db->with_conn(
        [&](sql::Connection& c) { return step_all(c, kSearch, q, "%" + q + "%", digits, "%" + digits + "%"); });
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_Customers_ListByName_Command(benchmark::State& st) { command(st, "list_customers", {{"query", "patel"}}); }
void BM_Customers_ListByName_Sql(benchmark::State& st) { search_sql(st, "patel", ""); }
void BM_Customers_ListByPhone_Command(benchmark::State& st) {
  command(st, "list_customers", {{"query", shop().phone}});
}
void BM_Customers_ListByPhone_Sql(benchmark::State& st) {
  std::string digits;
  for (char ch : shop().phone)
    if (ch >= '0' && ch <= '9') digits += ch;
  search_sql(st, shop().phone, digits);
}

void BM_Customers_AssetTypesAdmin_Command(benchmark::State& st) {
  command(st, "list_asset_types_admin", json::object());
}
void BM_Customers_AssetTypesAdmin_Sql(benchmark::State& st) {
  CustomerShop& s = shop();
  for (auto _ : st) {
    size_t bytes = s.db->with_conn([&](sql::Connection& c) {
      return step_all(c, "SELECT id, key, label, active FROM asset_types ORDER BY sort_order, label, id") +
             step_all(c,
                      "SELECT asset_type_id, id, key, label, field_type, options, required FROM custom_field_defs "
                      "ORDER BY asset_type_id, sort_order, id") +
             step_all(c,
                      "SELECT asset_type_id, COUNT(*) FROM assets WHERE asset_type_id IS NOT NULL "
                      "GROUP BY asset_type_id");
    });
    benchmark::DoNotOptimize(bytes);
  }
}

#define CUSTOMERS_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true)
CUSTOMERS_BENCH(BM_Customers_ListByName_Command);
CUSTOMERS_BENCH(BM_Customers_ListByName_Sql);
CUSTOMERS_BENCH(BM_Customers_ListByPhone_Command);
CUSTOMERS_BENCH(BM_Customers_ListByPhone_Sql);
CUSTOMERS_BENCH(BM_Customers_AssetTypesAdmin_Command);
CUSTOMERS_BENCH(BM_Customers_AssetTypesAdmin_Sql);

}  // namespace
