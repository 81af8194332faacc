// The one-call statement forms: changed-row counts, one statement per call,
// and rows read into records by their field keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "core/sql.h"
#include "sqlite3.h"

namespace tavrel::sql_test {

using json = nlohmann::json;

struct Part {
  std::string label;
};
TAVREL_RECORD(Part, REQ(label))

struct Item {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> note;
  double price = 0;
  std::optional<int64_t> stock;
  bool active = false;
  json extra = json::object();
  std::vector<Part> parts;  // filled by the caller, never from a column
};
TAVREL_RECORD(Item, REQ(id), REQ(name), OPT(note), REQ(price), OPT(stock), REQ(active), REQ(extra), REQ(parts))

constexpr const char* kSelect = "SELECT id, name, note, price, stock, active, extra FROM items ";

struct Db {
  sql::Connection c = sql::Connection::open(":memory:");
  Db() {
    c.exec(
        "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT, price REAL, stock INTEGER, "
        "active INTEGER, extra TEXT);"
        "INSERT INTO items VALUES (1, 'Strap', 'brown', 12.5, 3, 1, '{\"k\":[1,\"x\"]}');"
        "INSERT INTO items VALUES (2, 'Glass', NULL, 4, NULL, 0, NULL);"
        "INSERT INTO items VALUES (3, 'Crown', '', 0.25, 0, 1, 'not json');");
  }
};

std::string error_of(const std::function<void()>& f) {
  try {
    f();
    return "ok";
  } catch (const AppError& e) {
    return e.display();
  }
}

TEST(SqlRows, RowsReadIntoRecordsByFieldKey) {
  Db d;
  auto rows = sql::collect<Item>(d.c, std::string(kSelect) + "WHERE id > ?1 ORDER BY id", 0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rec::to_json(rows[0]),
            R"({"id":1,"name":"Strap","note":"brown","price":12.5,"stock":3,"active":true,"extra":{"k":[1,"x"]},)"
            R"("parts":[]})");
  // NULL is none for an optional; a JSON column that is NULL or not JSON keeps the initial value.
  EXPECT_EQ(rec::to_json(rows[1]),
            R"({"id":2,"name":"Glass","note":null,"price":4.0,"stock":null,"active":false,"extra":{},"parts":[]})");
  EXPECT_EQ(rows[2].note, std::optional<std::string>(""));
  EXPECT_EQ(rows[2].stock, std::optional<int64_t>(0));
  EXPECT_EQ(rows[2].extra, json::object());

  // Columns are matched by name, not by place; AS names a computed column.
  auto moved = sql::one<Item>(d.c,
                              "SELECT extra, active, stock, price, note, upper(name) AS name, id + 10 AS id "
                              "FROM items WHERE id = ?1",
                              1);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->id, 11);
  EXPECT_EQ(moved->name, "STRAP");
  EXPECT_EQ(moved->price, 12.5);
  EXPECT_EQ(moved->extra, json::parse(R"({"k":[1,"x"]})"));

  EXPECT_FALSE(sql::one<Item>(d.c, std::string(kSelect) + "WHERE id = ?1", 99));
  EXPECT_EQ(sql::one<int64_t>(d.c, "SELECT COUNT(*) FROM items WHERE active = ?1", true), 2);
  EXPECT_EQ(sql::collect<std::string>(d.c, "SELECT name FROM items ORDER BY name"),
            (std::vector<std::string>{"Crown", "Glass", "Strap"}));
  // A row holding NULL is told apart from no row.
  auto note = sql::one<std::optional<std::string>>(d.c, "SELECT note FROM items WHERE id = 2");
  ASSERT_TRUE(note);
  EXPECT_FALSE(*note);
}

TEST(SqlRows, AQueryThatDoesNotFitTheRecordFailsBeforeAnyRow) {
  Db d;
  struct Case {
    std::string sql;
    const char* error;
  } cases[] = {
      {"SELECT id, name, price, stock, active, extra FROM items",
       "database error: rows of Item: no column for field `note`"},
      {"SELECT id, name, note, price, stock, active, extra, 1 AS parts FROM items",
       "database error: rows of Item: field `parts` is not read from a column"},
      {"SELECT id, name, note AS notes, price, stock, active, extra FROM items",
       "database error: rows of Item: no column for field `note`"},
      {"SELECT id, name, note, note AS notes, price, stock, active, extra FROM items",
       "database error: rows of Item: column `notes` names no field"},
      {"SELECT id, name, note, price, stock, active, extra, name FROM items",
       "database error: rows of Item: column `name` appears twice"},
      // An empty table still checks the query.
      {"SELECT id, name, note, price, stock, active FROM items WHERE 0",
       "database error: rows of Item: no column for field `extra`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { sql::collect<Item>(d.c, c.sql); }), c.error) << c.sql;
    EXPECT_EQ(error_of([&] { sql::one<Item>(d.c, c.sql); }), c.error) << c.sql;
  }
  EXPECT_EQ(error_of([&] { sql::one<int64_t>(d.c, "SELECT id, name FROM items"); }),
            "database error: rows of a single value: 2 columns");
}

TEST(SqlExec, ReturnsTheChangedRowsAndRunsOneStatementOnly) {
  Db d;
  EXPECT_EQ(sql::exec(d.c, "UPDATE items SET stock = ?2 WHERE active = ?1", true, 7), 2);
  EXPECT_EQ(sql::exec(d.c, "UPDATE items SET stock = 1 WHERE id = ?1", 99), 0);
  EXPECT_EQ(sql::exec(d.c, "DELETE FROM items WHERE note IS ?1", sql::null), 1);
  EXPECT_EQ(sql::exec(d.c, "INSERT INTO items (name, note) VALUES (?1, ?2)", "Pin", std::optional<std::string>()), 1);
  EXPECT_EQ(sql::exec(d.c, "UPDATE items SET price = 1; -- every price\n"), 3);

  // A second statement is refused before the first one runs.
  EXPECT_EQ(error_of([&] { sql::exec(d.c, "UPDATE items SET price = 2; DELETE FROM items"); }),
            "database error: one statement expected:  DELETE FROM items");
  EXPECT_EQ(sql::one<int64_t>(d.c, "SELECT COUNT(*) FROM items WHERE price = 1"), 3);
  // Values only ever travel as parameters.
  const std::string hostile = "x'); DROP TABLE items; --";
  EXPECT_EQ(sql::exec(d.c, "UPDATE items SET note = ?1 WHERE id = 1", hostile), 1);
  EXPECT_EQ(sql::one<std::string>(d.c, "SELECT note FROM items WHERE id = 1"), hostile);
}

int live_statements(const sql::Connection& c) {
  int n = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(c.handle(), nullptr); s; s = sqlite3_next_stmt(c.handle(), s)) ++n;
  return n;
}

// A kept statement comes back as a fresh one would: from its first row, with
// only the values of this use bound, holding no read, and never handed to two
// uses at once.
TEST(SqlKeep, AKeptStatementIsReusedAsIfFreshlyPrepared) {
  Db d;
  constexpr const char* kNames = "SELECT name FROM items WHERE ?1 IS NULL OR id >= ?1 ORDER BY id";
  EXPECT_EQ(sql::one<std::string>(d.c, sql::keep, kNames, 2), "Glass");
  EXPECT_EQ(live_statements(d.c), 1);
  // Stopped after its first row last time, bound to 2 last time.
  EXPECT_EQ(sql::one<std::string>(d.c, sql::keep, kNames), "Strap");
  EXPECT_EQ(sql::one<std::string>(d.c, sql::keep, kNames), "Strap");
  EXPECT_EQ(live_statements(d.c), 1);

  // The same text while the first use still runs: a statement of its own.
  {
    sql::Stmt outer(d.c, sql::keep, kNames);
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(sql::collect<std::string>(d.c, sql::keep, kNames, 3), std::vector<std::string>{"Crown"});
    EXPECT_EQ(live_statements(d.c), 2);
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.text(0), "Glass");
  }

  // A kept write sees a change of schema made after it was kept.
  EXPECT_EQ(sql::exec(d.c, sql::keep, "UPDATE items SET stock = ?2 WHERE id = ?1", 1, 5), 1);
  d.c.exec(
      "CREATE TABLE seen (id INTEGER); CREATE TRIGGER items_seen AFTER UPDATE ON items BEGIN "
      "INSERT INTO seen VALUES (new.id); END;");
  EXPECT_EQ(sql::exec(d.c, sql::keep, "UPDATE items SET stock = ?2 WHERE id = ?1", 2, 6), 1);
  EXPECT_EQ(sql::one<int64_t>(d.c, "SELECT group_concat(id) FROM seen"), 2);

  // An idle kept statement holds no read: another connection's write goes
  // through and a kept read sees it.
  auto file = std::string(::testing::TempDir()) + "/keep-" + std::to_string(::getpid()) + ".db";
  std::remove(file.c_str());
  {
    sql::Connection a = sql::Connection::open(file);
    sql::Connection b = sql::Connection::open(file);
    a.exec("PRAGMA journal_mode = DELETE; CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2)");
    EXPECT_EQ(sql::one<int64_t>(a, sql::keep, "SELECT x FROM t ORDER BY x"), 1);
    EXPECT_EQ(error_of([&] { b.exec("DELETE FROM t WHERE x = 1"); }), "ok");
    EXPECT_EQ(sql::one<int64_t>(a, sql::keep, "SELECT x FROM t ORDER BY x"), 2);
  }
  std::remove(file.c_str());
}

TEST(SqlKeep, TheConnectionKeepsABoundedNumberAndFinalizesThemOnClose) {
  Db d;
  for (int i = 0; i < 100; ++i) sql::one<int64_t>(d.c, sql::keep, "SELECT " + std::to_string(i));
  EXPECT_EQ(live_statements(d.c), 64);
  sql::Connection moved = std::move(d.c);
  EXPECT_EQ(live_statements(moved), 64);

  // A connection closed with a statement left open would stay in memory
  // until that statement went: closing gives back all it took.
  sql::Connection::open(":memory:").close();
  const auto before = sqlite3_memory_used();
  {
    sql::Connection c = sql::Connection::open(":memory:");
    sql::one<int64_t>(c, sql::keep, "SELECT 1");
  }
  EXPECT_EQ(sqlite3_memory_used(), before);
}

}  // namespace tavrel::sql_test
