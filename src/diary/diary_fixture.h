// The shop the diary and reminder tests start from: a fresh database with an
// owner and two customers, and direct SQL on its connection for setting up
// rows and reading back what was stored.
#pragma once

#include <string>

#include "staff/employees.h"
#include "support/shop.h"

namespace tavrel::testing {

struct DiaryFixture : AppFixture {
  int64_t owner = 0, ann = 0, bob = 0;

  DiaryFixture() {
    owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    ann = insert("INSERT INTO customers (name) VALUES ('Ann Archer')");
    bob = insert("INSERT INTO customers (name) VALUES ('Bob Baker')");
  }
  // One text column of the row with that id; "<no row>" when there is none.
  std::string text(const std::string& sql_text, int64_t id) {
    return app.db->with_conn(
        [&](sql::Connection& c) { return sql::one<std::string>(c, sql_text, id).value_or("<no row>"); });
  }
};

}  // namespace tavrel::testing
