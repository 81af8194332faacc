// The customer and item-type commands on the prebuilt shop (20,000
// customers, 30,000 items, 50,000 tickets at the shop scale; the seeder's four
// item types, each given five more fields), each beside the bare SQL that answers it, on the same
// connection. Compare the medians:
//
//   build/tavrel_bench --benchmark_filter=Customers --benchmark_enable_random_interleaving=true
#include <nlohmann/json.hpp>

#include "bench_twin.h"
#include "db/text_index.h"
#include "customers/customers.h"
#include "customers/item_types.h"

namespace {

using namespace tavrel;
using bench::step_all;
using json = nlohmann::json;

// Times the reading commands for customers, their items and item types against SQL written out
// here. Both halves of a pair use one shop, whose constructor adds the extra fields and then picks
// the phone, customer and item that serve as arguments. The _Command half goes through the
// dispatcher; the _Sql half hands its statements to twin(), which refuses them unless they match
// the command's own trace. The SQL must therefore follow the customers module to the letter,
// spacing and column order included. The added fields land in the run's shared database, so
// benchmarks of other files can meet them too.
struct CustomerShop : bench::SeededShop {
  std::string phone;  // a seeded customer's phone, typed with spaces and a dash
  int64_t owner = 0;  // the customer with the most items
  int64_t item = 0;   // one of that customer's items

  CustomerShop()
      : bench::SeededShop([](bench::SeededShop& s) {
          for (const auto& type : assets::list_asset_types(*s.db)) {
            assets::add_asset_field(*s.db, type.id, "Make", "text", std::nullopt, false);
            assets::add_asset_field(*s.db, type.id, "Model", "text", std::nullopt, false);
            assets::add_asset_field(*s.db, type.id, "Serial", "text", std::nullopt, false);
            assets::add_asset_field(*s.db, type.id, "Passcode", "sensitive", std::nullopt, false);
            assets::add_asset_field(*s.db, type.id, "Condition", "select", json::array({"Good", "Worn", "Broken"}),
                                    false);
          }
        }) {
    // Index 12345 must exist, so the shop needs at least 12,346 customers.
    std::string stored = db->with_conn([&](sql::Connection& c) {
      return sql::one<std::string>(c, "SELECT phone FROM customers WHERE id = ?1", seeded.customers[12345]).value();
    });
    // Ties go to the lowest customer id, so the same shop gives the same owner on each run. It has
    // to be found before item, whose query binds it.
    owner = db->with_conn([&](sql::Connection& c) {
      return sql::one<int64_t>(c,
                               "SELECT customer_id FROM assets WHERE deleted_at IS NULL GROUP BY customer_id "
                               "ORDER BY COUNT(*) DESC, customer_id LIMIT 1")
          .value();
    });
    item = db->with_conn([&](sql::Connection& c) {
      return sql::one<int64_t>(c, "SELECT MIN(id) FROM assets WHERE customer_id = ?1 AND deleted_at IS NULL", owner)
          .value();
    });
    // Stored digits such as 01234567890 become 01234 567-890, which the plain LIKE on phone no
    // longer finds, so the search must go by digits. A stored phone shorter than eight characters
    // makes substr throw.
    phone = stored.substr(0, 5) + " " + stored.substr(5, 3) + "-" + stored.substr(8);
  }
};

// Built on the first call, not at registration, so a run filtered to other files never adds these
// fields. The benchmarks reach it before their timed loop starts.
CustomerShop& shop() {
  static CustomerShop s;
  return s;
}

void command(benchmark::State& state, const char* name, const json& args) {
  bench::command(state, shop().services, name, args);
}

template <class Work>
void twin(benchmark::State& state, const char* name, const json& args, Work&& work) {
  // The benchmark library calls a function again for each repetition, so the trace check is
  // repeated too, outside the timed loop.
  bench::twin(state, shop().services, name, args, std::forward<Work>(work));
}

// The trailing space lets a WHERE clause follow directly. search_sql cuts this prefix off kSearch
// by its length, so kSearch must keep starting with it and be defined below it.
const std::string kSelect = "SELECT id, name, phone, email, address, notes FROM customers ";
// ?1 is the typed text, ?2 the same between percent signs, ?3 its digits, ?4 those between percent
// signs, ?5 the row limit. The test on ?3 matters: a text without digits makes ?4 a bare %%, which
// would match every customer with a phone.
const std::string kSearch =
    kSelect +
    "WHERE deleted_at IS NULL AND (?1 = '' OR name LIKE ?2 OR phone LIKE ?2 OR email LIKE ?2 "
    "OR (?3 <> '' AND replace(replace(replace(replace(replace(replace(phone, ' ', ''), '-', ''), "
    "'(', ''), ')', ''), '+', ''), '.', '') LIKE ?4)) "
    "ORDER BY name, id LIMIT ?5";

// The search's binds as the module makes them from the typed text.
void search_sql(benchmark::State& state, const std::string& q) {
  std::string digits;
  for (char ch : q)
    if (ch >= '0' && ch <= '9') digits += ch;
  // Over the candidates of the trigram query ?6 when both the text and its
  // digits narrow and the candidates are few.
  std::optional<std::string> narrow = db::trigram_query("%" + q + "%");
  if (narrow && !digits.empty()) {
    // A row may match by text or by digits, so the candidates must cover both, hence the OR. If
    // the digits give no trigram query, narrowing is dropped altogether, since the text's
    // candidates could miss rows that match only by phone.
    auto by_digits = db::trigram_query("%" + digits + "%");
    narrow = by_digits ? std::optional("(" + *narrow + ") OR (" + *by_digits + ")") : std::nullopt;
  }
  // Keeps the conditions, order and limit of kSearch but reaches customers through candidate ids.
  // DISTINCT stops a customer found twice from being listed twice, and SQLite's CROSS JOIN keeps
  // the candidates as the outer loop. The 6 is the first placeholder number kSearch leaves free.
  const std::string narrowed = "SELECT id, name, phone, email, address, notes FROM (SELECT DISTINCT k FROM (" +
                               db::candidates(db::Searched::Customers, 6) +
                               ")) m CROSS JOIN customers ON customers.id = m.k " + kSearch.substr(kSelect.size());
  twin(state, "list_customers", {{"query", q}}, [&](sql::Connection& c) {
    // The choice is made inside the work, so its cost is timed along with the search it leads to.
    if (narrow && db::few_candidates(c, db::Searched::Customers, *narrow, customers::kListLimit))
      return step_all(c, narrowed, q, "%" + q + "%", digits, "%" + digits + "%", customers::kListLimit, *narrow);
    return step_all(c, kSearch, q, "%" + q + "%", digits, "%" + digits + "%", customers::kListLimit);
  });
}

void BM_Customers_List_Command(benchmark::State& st) { command(st, "list_customers", json::object()); }
void BM_Customers_List_Sql(benchmark::State& st) {
  twin(st, "list_customers", json::object(),
       [](sql::Connection& c) { return step_all(c, kSearch, "", "%%", "", "%%", customers::kListLimit); });
}
void BM_Customers_ListByName_Command(benchmark::State& st) { command(st, "list_customers", {{"query", "patel"}}); }
void BM_Customers_ListByName_Sql(benchmark::State& st) { search_sql(st, "patel"); }
void BM_Customers_ListByPhone_Command(benchmark::State& st) {
  command(st, "list_customers", {{"query", shop().phone}});
}
void BM_Customers_ListByPhone_Sql(benchmark::State& st) { search_sql(st, shop().phone); }

// The customer's page: the customer and the items.
void BM_Customers_Get_Command(benchmark::State& st) { command(st, "get_customer", {{"id", shop().owner}}); }
void BM_Customers_Get_Sql(benchmark::State& st) {
  const int64_t id = shop().owner;
  twin(st, "get_customer", {{"id", id}},
       [id](sql::Connection& c) { return step_all(c, kSelect + "WHERE id = ?1 AND deleted_at IS NULL", id); });
}
void BM_Customers_Assets_Command(benchmark::State& st) {
  command(st, "list_customer_assets", {{"customerId", shop().owner}});
}
void BM_Customers_Assets_Sql(benchmark::State& st) {
  const int64_t id = shop().owner;
  twin(st, "list_customer_assets", {{"customerId", id}}, [id](sql::Connection& c) {
    // The LEFT JOIN keeps an item that has no type, with a null label.
    return step_all(c,
                    "SELECT a.id AS id, a.customer_id AS customer_id, a.asset_type_id AS asset_type_id, "
                    "t.label AS asset_type_label, a.name AS name, a.fields AS fields "
                    "FROM assets a LEFT JOIN asset_types t ON t.id = a.asset_type_id "
                    "WHERE a.customer_id = ?1 AND a.deleted_at IS NULL ORDER BY a.name, a.id",
                    id);
  });
}

void BM_Customers_AssetTypesAdmin_Command(benchmark::State& st) {
  command(st, "list_asset_types_admin", json::object());
}
void BM_Customers_GetAsset_Command(benchmark::State& st) { command(st, "get_asset", {{"id", shop().item}}); }
void BM_Customers_GetAsset_Sql(benchmark::State& st) {
  const int64_t id = shop().item;
  twin(st, "get_asset", {{"id", id}}, [id](sql::Connection& c) {
    return step_all(c,
                    "SELECT a.id AS id, a.customer_id AS customer_id, a.asset_type_id AS asset_type_id, "
                    "t.label AS asset_type_label, a.name AS name, a.fields AS fields "
                    "FROM assets a LEFT JOIN asset_types t ON t.id = a.asset_type_id "
                    "WHERE a.id = ?1 AND a.deleted_at IS NULL",
                    id);
  });
}

// Binding true to ?1 lets inactive types through; false leaves only those with active = 1.
constexpr const char* kTypes =
    "SELECT id, key, label, active FROM asset_types WHERE ?1 OR active = 1 ORDER BY sort_order, label, id";
// Removed fields are returned too, with their flag, and sorting by type first keeps each type's
// fields together.
constexpr const char* kFields =
    "SELECT asset_type_id, id, key, label, field_type, options, required, removed "
    "FROM custom_field_defs ORDER BY asset_type_id, sort_order, id";

// The in_use count has no deleted_at test, so deleted items count towards their type. The sizes
// are summed only to give twin() one result to keep.
void BM_Customers_AssetTypesAdmin_Sql(benchmark::State& st) {
  twin(st, "list_asset_types_admin", json::object(), [](sql::Connection& c) {
    return step_all(c, kTypes, true) + step_all(c, kFields) +
           step_all(c,
                    "SELECT asset_type_id, COUNT(*) AS in_use FROM assets "
                    "WHERE asset_type_id IS NOT NULL GROUP BY asset_type_id");
  });
}
void BM_Customers_AssetTypes_Command(benchmark::State& st) { command(st, "list_asset_types", json::object()); }
void BM_Customers_AssetTypes_Sql(benchmark::State& st) {
  twin(st, "list_asset_types", json::object(),
       [](sql::Connection& c) { return step_all(c, kTypes, false) + step_all(c, kFields); });
}

// Registration only stores the function, so a benchmark left out of this list compiles but never
// runs.
TAVREL_BENCH(BM_Customers_List_Command);
TAVREL_BENCH(BM_Customers_List_Sql);
TAVREL_BENCH(BM_Customers_ListByName_Command);
TAVREL_BENCH(BM_Customers_ListByName_Sql);
TAVREL_BENCH(BM_Customers_ListByPhone_Command);
TAVREL_BENCH(BM_Customers_ListByPhone_Sql);
TAVREL_BENCH(BM_Customers_Get_Command);
TAVREL_BENCH(BM_Customers_Get_Sql);
TAVREL_BENCH(BM_Customers_Assets_Command);
TAVREL_BENCH(BM_Customers_Assets_Sql);
TAVREL_BENCH(BM_Customers_GetAsset_Command);
TAVREL_BENCH(BM_Customers_GetAsset_Sql);
TAVREL_BENCH(BM_Customers_AssetTypesAdmin_Command);
TAVREL_BENCH(BM_Customers_AssetTypesAdmin_Sql);
TAVREL_BENCH(BM_Customers_AssetTypes_Command);
TAVREL_BENCH(BM_Customers_AssetTypes_Sql);

}  // namespace
