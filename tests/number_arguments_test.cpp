// Number arguments that become money, quantities or stock: an infinite value
// (which a caller can build in memory, though JSON text cannot carry it) is
// refused with the argument error before the command reads or writes
// anything.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "staff/employees.h"
#include "support/shop.h"

namespace tavrel {
namespace {

using json = nlohmann::json;

const double kInf = std::numeric_limits<double>::infinity();

// Rows below address product 1 and document 1 by id. The closing check relies on this product's
// stock of 4 with tracking on: 4 + 1.5 gives 5.5.
struct Shop : testing::AppFixture {
  Shop() {
    // The signed-in owner passes the inventory guard, which the finite adjust_stock call at the
    // end of the first test needs in order to succeed.
    int64_t owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    app.sign_in_as(owner, "owner");
    exec(
        "INSERT INTO products (name, stock_qty, track_stock) VALUES ('Cable', 4, 1);"
        "INSERT INTO documents (kind, number, status, total) VALUES ('invoice', 1, 'draft', 100);");
  }
  // SQLite's running total of rows inserted, updated or deleted on the connection. It does not go
  // back down, so a row inserted and then deleted still shows, which comparing table sizes would
  // miss.
  int64_t changes() { return count("SELECT total_changes()"); }
  // The answer to `args`, which must be the argument error for `key`, and
  // nothing written meanwhile.
  void expect_refused(const std::string& command, const json& args, const std::string& key) {
    const int64_t before = changes();
    std::string text = app.err(command, args);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("invalid args `" + key + "` for command `" + command + "`: ", 0), 0u) << text;
    // The prefix alone would also fit other argument errors for the same key, such as a wrong
    // type; this pins the cause to the number.
    EXPECT_NE(text.find("expected a finite f64"), std::string::npos) << text;
    EXPECT_EQ(changes(), before) << command;
  }
};

json sale_line(double qty, double price) {
  return {{"description", "Cable"}, {"kind", "product"}, {"product_id", 1}, {"qty", qty},
          {"unit_price", price},    {"taxable", true}};
}
json product(double cost, double price, double stock) {
  return {{"name", "P"},     {"kind", "product"},   {"cost", cost},       {"price", price},
          {"taxable", true}, {"track_stock", true}, {"stock_qty", stock}, {"reorder_level", 0}};
}

TEST(NumberArguments, InfiniteMoneyQuantitiesAndStockAreRefusedBeforeAnythingIsWritten) {
  Shop s;
  struct Row {
    const char* command;
    json args;
    // The top-level argument the error must name, even when the infinite number sits deeper: a bad
    // qty inside a sale's items is reported as `sale`.
    const char* key;
  };
  // A brace list becomes a JSON object when each element is a pair starting with a string,
  // otherwise an array, hence the extra braces around a single item or payment. Rows with -kInf
  // catch a check that only looks for large positive values.
  const std::vector<Row> rows = {
      {"adjust_stock", {{"productId", 1}, {"delta", kInf}, {"reason", "count"}}, "delta"},
      {"adjust_stock", {{"productId", 1}, {"delta", -kInf}, {"reason", "count"}}, "delta"},
      {"create_sale", {{"sale", {{"items", {sale_line(kInf, 2)}}}}}, "sale"},
      {"create_sale", {{"sale", {{"items", {sale_line(1, kInf)}}}}}, "sale"},
      {"create_sale", {{"sale", {{"items", {sale_line(1, 2)}}, {"discount", -kInf}}}}, "sale"},
      {"create_sale", {{"sale", {{"items", {sale_line(1, 2)}}, {"tax_rate", kInf}}}}, "sale"},
      {"create_sale",
       {{"sale", {{"items", {sale_line(1, 2)}}, {"payments", {{{"method", "cash"}, {"amount", kInf}}}}}}},
       "sale"},
      {"create_document", {{"doc", {{"kind", "invoice"}, {"items", {sale_line(kInf, 2)}}}}}, "doc"},
      {"update_document", {{"id", 1}, {"doc", {{"kind", "invoice"}, {"items", {sale_line(1, kInf)}}}}}, "doc"},
      {"record_document_payment", {{"documentId", 1}, {"method", "cash"}, {"amount", kInf}}, "amount"},
      {"create_purchase_order",
       {{"po", {{"items", {{{"product_id", 1}, {"description", "Cable"}, {"qty", kInf}, {"unit_cost", 1}}}}}}},
       "po"},
      {"receive_purchase_order_items", {{"id", 1}, {"lines", {{{"item_id", 1}, {"qty", kInf}}}}}, "lines"},
      {"create_product", {{"input", product(1, kInf, 0)}}, "input"},
      {"update_product", {{"id", 1}, {"input", product(-kInf, 1, 0)}}, "input"},
      {"import_products", {{"rows", {{{"name", "P"}, {"stock_qty", kInf}}}}}, "rows"},
      {"create_checkout",
       {{"amount", kInf}, {"currency", "gbp"}, {"description", "d"}, {"reference", "sale"}},
       "amount"},
  };
  for (const Row& r : rows) {
    // dump() writes a non-finite number as null, so the trace shows "delta":null for the first
    // row.
    SCOPED_TRACE(std::string(r.command) + " " + r.args.dump());
    s.expect_refused(r.command, r.args, r.key);
  }
  // The same arguments with finite numbers pass decoding.
  EXPECT_DOUBLE_EQ(s.app.ok("adjust_stock", {{"productId", 1}, {"delta", 1.5}, {"reason", "count"}}).get<double>(),
                   5.5);
}

// Every number among a command's sample arguments, in any command added later too.
TEST(NumberArguments, EveryNumberArgumentOfTheTableRefusesInfinity) {
  Shop s;
  size_t seen = 0;
  for (const auto& [name, cmd] : commands::table().all()) {
    // The round trip through text gives numbers the types a parsed request would have: 1.5 comes
    // back as a float, 1 as an integer.
    const json sample = json::parse(cmd.sample_args().dump());
    for (const auto& [key, value] : sample.items()) {
      std::vector<json::json_pointer> spots;
      // Collects the path of each float it reaches through nested objects; integers are passed
      // over. It is a std::function because a lambda cannot call itself by name.
      std::function<void(const json&, const json::json_pointer&)> walk = [&](const json& v,
                                                                             const json::json_pointer& at) {
        if (v.is_number_float()) spots.push_back(at);
        if (v.is_object())
          for (const auto& [k, child] : v.items()) walk(child, at / k);
      };
      // The path starts with the argument's own key, so it can be applied to the whole argument
      // object later.
      walk(value, json::json_pointer("/" + key));
      for (const auto& at : spots) {
        // A fresh copy for each spot keeps one infinite value per call, so a refusal cannot be
        // owed to another number.
        json args = sample;
        args[at] = kInf;
        SCOPED_TRACE(name + " " + at.to_string());
        s.expect_refused(name, args, key);
        ++seen;
      }
    }
  }
  // Without a minimum the test would pass even if the walk found no numbers at all.
  EXPECT_GT(seen, 5u);
}

}  // namespace
}  // namespace tavrel
