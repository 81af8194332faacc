// A product write checks its codes against the live catalogue by index: no
// statement it runs reads the whole products table, so a big catalogue does
// not make every new product slower than the last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/inventory.h"
#include "inventory/inventory_fixture.h"
#include "sqlite3.h"

namespace tavrel {
namespace {

using testing::product_input;
using testing::StockShop;

int remember(unsigned, void* ctx, void* stmt, void*) {
  static_cast<std::vector<std::string>*>(ctx)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

TEST(ProductCodeCheck, NoProductWriteScansTheCatalogue) {
  StockShop s;
  for (int i = 0; i < 20; ++i) s.product("Part " + std::to_string(i), 3);
  std::vector<std::string> statements;
  s.db().with_conn([&](sql::Connection& c) { sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, remember, &statements); });
  const int64_t id = inventory::create_product(s.db(), product_input("Screen", "AB-1", "5012345"));
  inventory::update_product(s.db(), id, product_input("Screen v2", "AB-2", "5012346"));
  s.db().with_conn([&](sql::Connection& c) { sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); });

  ASSERT_FALSE(statements.empty());
  s.db().with_conn([&](sql::Connection& c) {
    for (const auto& text : statements) {
      if (text.rfind("BEGIN", 0) == 0 || text.rfind("COMMIT", 0) == 0) continue;
      sql::Stmt plan(c, "EXPLAIN QUERY PLAN " + text);
      while (plan.step()) EXPECT_NE(plan.text(3).rfind("SCAN products", 0), 0u) << text;
    }
  });
}

}  // namespace
}  // namespace tavrel
