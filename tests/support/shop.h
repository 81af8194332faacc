// The fixtures the suites build on: a fresh test app with bare SQL at hand,
// and the small shop most suites start from.
#pragma once

#include <cstdint>
#include <string>

#include "staff/employees.h"
#include "support/support.h"

namespace tavrel::testing {

// Holds a fresh test app, with bare SQL on its database for setting up rows
// and reading back what was stored. Without arguments the text may hold
// several statements; with them it is one statement with `args` bound from
// ?1 on.
struct AppFixture {
  TestApp app;

  template <class... A>
  void exec(const std::string& sql_text, const A&... args) {
    app.db->with_conn([&](sql::Connection& c) { run(c, sql_text, args...); });
  }
  // Runs the text and answers the id of the row it inserted last.
  template <class... A>
  int64_t insert(const std::string& sql_text, const A&... args) {
    return app.db->with_conn([&](sql::Connection& c) {
      run(c, sql_text, args...);
      return c.last_insert_rowid();
    });
  }
  // The integer in the first column of the query's first row; throws "Query
  // returned no rows" when there is none.
  template <class... A>
  int64_t count(const std::string& sql_text, const A&... args) {
    return app.db->with_conn([&](sql::Connection& c) {
      auto v = sql::one<int64_t>(c, sql_text, args...);
      if (!v) throw AppError::no_rows();
      return *v;
    });
  }

 private:
  template <class... A>
  static void run(sql::Connection& c, const std::string& sql_text, const A&... args) {
    if constexpr (sizeof...(A) == 0) c.exec(sql_text);
    else sql::exec(c, sql_text, args...);
  }
};

// Olive the owner and Tess the technician (nobody signed in), and two
// customers: Ann Archer (phone 555-0101, ann@example.com) and Bob Baker (no
// contact).
struct ShopFixture : AppFixture {
  int64_t owner = 0, tech = 0, ann = 0, bob = 0;

  ShopFixture() {
    owner = employees::create_employee(*app.db, NewEmployee{"Olive", "owner", std::nullopt});
    tech = employees::create_employee(*app.db, NewEmployee{"Tess", "technician", std::nullopt});
    ann = insert("INSERT INTO customers (name, phone, email) VALUES ('Ann Archer', '555-0101', 'ann@example.com')");
    bob = insert("INSERT INTO customers (name) VALUES ('Bob Baker')");
  }
};

}  // namespace tavrel::testing
