// The schema migrations: the versions, what they seed, the constraints that
// keep the data consistent, and upgrading a database that holds data.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "migrations.h"
#include "sql.h"

namespace tavrel {
namespace {

using sql::Connection;
using sql::Stmt;

// A keyless in-memory database with foreign keys enforced, as the live
// connection runs.
Connection memory_db() {
  Connection c = Connection::open(":memory:");
  c.exec("PRAGMA foreign_keys = ON;");
  c.exec(
      "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY,"
      " applied_at TEXT NOT NULL DEFAULT (datetime('now')));");
  return c;
}

// Applies the migrations with versions in [from, to], each in its own
// transaction, recording the version as the runner does.
void apply(Connection& c, int64_t from, int64_t to) {
  for (const auto& m : db::migrations()) {
    if (m.version < from || m.version > to) continue;
    c.exec("BEGIN");
    try {
      c.exec(m.sql);
      Stmt(c, "INSERT INTO schema_migrations (version) VALUES (?1)").bind(1, m.version).run();
      c.exec("COMMIT");
    } catch (...) {
      c.exec("ROLLBACK");
      throw;
    }
  }
}

Connection migrated_db() {
  Connection c = memory_db();
  apply(c, 1, 21);
  return c;
}

int64_t count(Connection& c, const std::string& sql) { return sql::query_int(c, sql); }

std::vector<std::string> strings(Connection& c, const std::string& sql) {
  std::vector<std::string> out;
  Stmt s(c, sql);
  while (s.step()) out.push_back(s.text(0));
  return out;
}

[[maybe_unused]] std::vector<std::string> column_names(Connection& c, const std::string& table) {
  return strings(c, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

TEST(Migrations, VersionsOneToTwentyOneApplyInOrderOnAnEmptyDatabase) {
  const auto& list = db::migrations();
  ASSERT_EQ(list.size(), 21u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].version, static_cast<int64_t>(i + 1));
    ASSERT_NE(list[i].sql, nullptr);
  }

  Connection c = migrated_db();
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), 21);
  EXPECT_EQ(count(c, "SELECT MAX(version) FROM schema_migrations"), 21);
  EXPECT_EQ(strings(c, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
}

}  // namespace
}  // namespace tavrel
