// The fixtures the suites build on: a fresh test app with bare SQL at hand,
// and the small shop most suites start from.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "staff/employees.h"
#include "support/support.h"

namespace tavrel::testing {

// Holds a fresh test app, with bare SQL on its database for setting up rows
// and reading back what was stored (support.h says what each call answers).
struct AppFixture {
  TestApp app;

  template <class... A>
  void exec(const std::string& sql_text, const A&... args) {
    testing::exec(*app.db, sql_text, args...);
  }
  // Runs the text and answers the id of the row it inserted last.
  template <class... A>
  int64_t insert(const std::string& sql_text, const A&... args) {
    return testing::insert(*app.db, sql_text, args...);
  }
  // The integer in the first column of the query's first row; throws "Query
  // returned no rows" when there is none.
  template <class... A>
  int64_t count(const std::string& sql_text, const A&... args) {
    return testing::count(*app.db, sql_text, args...);
  }
  // The text in the first column of the query's first row, none for NULL;
  // throws as `count` does.
  template <class... A>
  std::optional<std::string> text(const std::string& sql_text, const A&... args) {
    return testing::text(*app.db, sql_text, args...);
  }
  // The first column of every row.
  template <class... A>
  std::vector<std::string> texts(const std::string& sql_text, const A&... args) {
    return testing::texts(*app.db, sql_text, args...);
  }
  // The first column of each query's first row, a line each.
  std::string lines_of(std::initializer_list<std::string_view> queries) { return testing::lines_of(*app.db, queries); }
  // Every row of every table (support.h's all_rows).
  std::string contents() { return testing::all_rows(*app.db); }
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
