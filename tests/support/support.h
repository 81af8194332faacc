// Shared test helpers: a temporary folder, a fresh migrated database,
// calling commands through the dispatcher as the front end does, with calls
// that check their outcome, and bare SQL on a connection or a database.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tavrel::testing {

namespace fs = std::filesystem;

struct TestApp : CommandApp {
  // Runs a command that must succeed and returns its result.
  json ok(std::string_view name, const json& args = json::object()) {
    auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.error();
    return a.value;
  }
  // Runs a command that must fail and returns its error text.
  std::string err(std::string_view name, const json& args = json::object()) {
    auto a = call(name, args);
    EXPECT_FALSE(a.ok) << name << " succeeded: " << a.value.dump();
    return a.error();
  }
};

// Bare SQL for setting up rows and reading back what was stored, on a raw
// connection (a file opened by hand, a backup, a database the next start
// opens) or on a database behind its lock, one lock hold a call. Without
// arguments the text may hold several statements; with them it is one
// statement with `args` bound from ?1 on. The readers answer the first
// column: `count` and `text` of the first row, throwing "Query returned no
// rows" when there is none (`text` answers none for NULL), `texts` of every
// row (NULL as "").
template <class... A>
void exec(sql::Connection& c, std::string_view sql_text, const A&... args) {
  if constexpr (sizeof...(A) == 0)
    c.exec(sql_text);
  else
    sql::exec(c, sql_text, args...);
}
// Runs the text and answers the id of the row it inserted last.
template <class... A>
int64_t insert(sql::Connection& c, std::string_view sql_text, const A&... args) {
  testing::exec(c, sql_text, args...);
  return c.last_insert_rowid();
}
template <class... A>
int64_t count(sql::Connection& c, std::string_view sql_text, const A&... args) {
  auto v = sql::one<int64_t>(c, sql_text, args...);
  if (!v) throw AppError::no_rows();
  return *v;
}
template <class... A>
std::optional<std::string> text(sql::Connection& c, std::string_view sql_text, const A&... args) {
  auto v = sql::one<std::optional<std::string>>(c, sql_text, args...);
  if (!v) throw AppError::no_rows();
  return *v;
}
template <class... A>
std::vector<std::string> texts(sql::Connection& c, std::string_view sql_text, const A&... args) {
  return sql::collect<std::string>(c, sql_text, args...);
}
// The first column of each query's first row, a line each ("" for NULL):
// what two databases are compared by.
inline std::string lines_of(sql::Connection& c, std::initializer_list<std::string_view> queries) {
  std::string out;
  for (std::string_view q : queries) out += testing::text(c, q).value_or("") + "\n";
  return out;
}

template <class... A>
void exec(DbState& db, std::string_view sql_text, const A&... args) {
  db.with_conn([&](sql::Connection& c) { testing::exec(c, sql_text, args...); });
}
template <class... A>
int64_t insert(DbState& db, std::string_view sql_text, const A&... args) {
  return db.with_conn([&](sql::Connection& c) { return testing::insert(c, sql_text, args...); });
}
template <class... A>
int64_t count(DbState& db, std::string_view sql_text, const A&... args) {
  return db.with_conn([&](sql::Connection& c) { return testing::count(c, sql_text, args...); });
}
template <class... A>
std::optional<std::string> text(DbState& db, std::string_view sql_text, const A&... args) {
  return db.with_conn([&](sql::Connection& c) { return testing::text(c, sql_text, args...); });
}
template <class... A>
std::vector<std::string> texts(DbState& db, std::string_view sql_text, const A&... args) {
  return db.with_conn([&](sql::Connection& c) { return testing::texts(c, sql_text, args...); });
}
inline std::string lines_of(DbState& db, std::initializer_list<std::string_view> queries) {
  return db.with_conn([&](sql::Connection& c) { return testing::lines_of(c, queries); });
}
// Every row of every table as text: equal before and after a call that left
// nothing written (a write its transaction took back included). A search
// index is read through the engine's tables that hold it (it cannot be
// scanned itself).
inline std::string all_rows(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    std::string out;
    for (const auto& table : testing::texts(c,
                                            "SELECT name FROM sqlite_master WHERE type = 'table' "
                                            "AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' ORDER BY name")) {
      sql::Stmt rows(c, "SELECT * FROM \"" + table + "\"");
      out += table + ":";
      while (rows.step())
        for (int i = 0; i < rows.columns(); ++i) out += (rows.is_null(i) ? "null" : rows.text(i)) + ",";
      out += "\n";
    }
    return out;
  });
}

}  // namespace tavrel::testing
