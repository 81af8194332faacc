// The customer and item-type commands on a seeded shop (20,000 customers,
// 30,000 items, 50,000 tickets; the seeder's four item types, each given five
// more fields), each beside the bare SQL that answers it, on the same
// connection. Compare the medians:
//
//   build/tavrel_bench --benchmark_filter=Customers --benchmark_enable_random_interleaving=true
#include <nlohmann/json.hpp>

#include "bench_shop.h"
#include "customers/item_types.h"

namespace {

using namespace tavrel;
using bench::step_all;
using json = nlohmann::json;

struct CustomerShop : bench::SeededShop {
  std::string phone;  // a seeded customer's phone, typed with spaces and a dash

  CustomerShop()
      : bench::SeededShop({}, [](bench::SeededShop& s) {
          for (const auto& type : assets::list_asset_types(*s.db)) {
            assets::add_asset_field(*s.db, type.id, "Make", "text", std::nullopt, false);
            assets::add_asset_field(*s.db, type.id, "Model", "text", std::nullopt, false);
            assets::add_asset_field(*s.db, type.id, "Serial", "text", std::nullopt, false);
            assets::add_asset_field(*s.db, type.id, "Passcode", "sensitive", std::nullopt, false);
            assets::add_asset_field(*s.db, type.id, "Condition", "select", json::array({"Good", "Worn", "Broken"}),
                                    false);
          }
        }) {
    std::string stored = db->with_conn([&](sql::Connection& c) {
      return sql::one<std::string>(c, "SELECT phone FROM customers WHERE id = ?1", seeded.customers[12345]).value();
    });
    phone = stored.substr(0, 5) + " " + stored.substr(5, 3) + "-" + stored.substr(8);
  }
};

CustomerShop& shop() {
  static CustomerShop s;
  return s;
}

void command(benchmark::State& state, const char* name, const json& args) {
  bench::command(state, shop().services, name, args);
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

TAVREL_BENCH(BM_Customers_ListByName_Command);
TAVREL_BENCH(BM_Customers_ListByName_Sql);
TAVREL_BENCH(BM_Customers_ListByPhone_Command);
TAVREL_BENCH(BM_Customers_ListByPhone_Sql);
TAVREL_BENCH(BM_Customers_AssetTypesAdmin_Command);
TAVREL_BENCH(BM_Customers_AssetTypesAdmin_Sql);

}  // namespace
