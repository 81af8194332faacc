// Backups under a passphrase, the backups list, and staged restores.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "db/db.h"
#include "sqlite3.h"
#include "support/support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::TempDir;
using testing::TestApp;

const char* kNotOurs = "Could not open that backup - wrong passphrase, or not a Tavrel backup.";
const char* kShort = "Choose a backup passphrase of at least 6 characters - you'll need it to restore.";
const char* kOwner = "This action requires an Owner sign-in.";

void exec(TestApp& a, const char* sql) {
  a.db->with_conn([&](sql::Connection& c) { c.exec(sql); });
}
std::string setting(sql::Connection& c, const char* key) {
  return sql::query_opt_text(c, "SELECT value FROM settings WHERE key = ?1", key).value_or("<none>");
}
int64_t audits(TestApp& a, const char* action) {
  return a.db->with_conn([&](sql::Connection& c) {
    sql::Stmt s(c, "SELECT COUNT(*) FROM audit_log WHERE action = ?1 AND entity = 'database' AND entity_id IS NULL");
    s.bind(1, action);
    s.step();
    return s.int64(0);
  });
}

// Opens a file with a passphrase key (or none) and reads from it.
bool readable_with(const fs::path& p, std::optional<std::string> key) {
  sql::Connection c = sql::Connection::open(p.string(), false);
  if (key) sqlite3_key_v2(c.handle(), "main", key->data(), static_cast<int>(key->size()));
  try {
    sql::query_int(c, "SELECT COUNT(*) FROM schema_migrations");
    return true;
  } catch (const AppError&) {
    return false;
  }
}

struct OwnerApp : TestApp {
  OwnerApp() {
    exec(*this, "INSERT INTO employees (name, role) VALUES ('Boss', 'owner'), ('Max', 'manager')");
    sign_in_as(1, "owner");
  }
  fs::path live() const { return dir.path / "tavrel.db"; }
  fs::path pending() const { return db::pending_restore_path(live()); }
};

TEST(BackupCommand, OwnerOnlyAndPassphraseCountedInCharacters) {
  OwnerApp a;
  EXPECT_EQ(a.err("backup_database", {{"passphrase", "abcde"}}), kShort);
  EXPECT_EQ(a.err("backup_database", {{"passphrase", "ééééé"}}), kShort);  // 10 bytes, 5 characters
  EXPECT_FALSE(fs::exists(a.dir.path / "backups"));
  std::string path = a.ok("backup_database", {{"passphrase", "ж€日本語ü"}});
  EXPECT_TRUE(readable_with(path, "ж€日本語ü"));

  a.sign_in_as(2, "manager");
  EXPECT_EQ(a.err("backup_database", {{"passphrase", "abc"}}), kOwner);
  EXPECT_EQ(a.err("list_backups"), kOwner);
  EXPECT_EQ(a.err("restore_database", {{"path", path}, {"passphrase", "x"}}), kOwner);
  EXPECT_EQ(a.err("list_audit"), kOwner);
  session::sign_out(a.session);
  EXPECT_EQ(a.err("backup_database", {{"passphrase", "abcdef"}}), kOwner);
}

TEST(BackupCommand, WritesAPrivatePassphraseOnlyFileNamedByLocalTimeAndAudits) {
  OwnerApp a;
  exec(a, "INSERT INTO settings (key, value) VALUES ('shop.name', 'Backed Up')");
  std::string path = a.ok("backup_database", {{"passphrase", "it's a secret"}});
  fs::path p(path);
  EXPECT_EQ(p.parent_path(), a.dir.path / "backups");
  EXPECT_TRUE(std::regex_match(p.filename().string(),
                               std::regex(R"(tavrel-backup-\d{4}-\d\d-\d\d_\d{6}\.db)")))
      << p.filename();
  struct stat st{};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((a.dir.path / "backups").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_TRUE(readable_with(p, "it's a secret"));
  EXPECT_FALSE(readable_with(p, std::nullopt));
  EXPECT_FALSE(readable_with(p, "x'" + db::database_key() + "'"));
  EXPECT_FALSE(readable_with(p, "its a secret"));

  EXPECT_EQ(audits(a, "backup_database"), 1);
  a.db->with_conn([&](sql::Connection& c) {
    EXPECT_EQ(sql::query_opt_text(c, "SELECT detail FROM audit_log WHERE action = ?1", "backup_database"), path);
    // The passphrase is written nowhere.
    EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM audit_log WHERE detail LIKE '%secret%'"), 0);
  });
  // The backup holds the data.
  sql::Connection b = sql::Connection::open(path, false);
  sqlite3_key_v2(b.handle(), "main", "it's a secret", 13);
  EXPECT_EQ(setting(b, "shop.name"), "Backed Up");
}

TEST(BackupDatabase, AFailedCopyLeavesNoFileAndTheConnectionUsable) {
  OwnerApp a;
  fs::path target = a.dir.path / "missing-folder" / "b.db";
  EXPECT_THROW(db::backup_database(*a.db, target, "abcdef"), AppError);
  EXPECT_FALSE(fs::exists(target));
  // The alias was released: a second backup under the same alias works.
  fs::path ok = a.dir.path / "ok.db";
  db::backup_database(*a.db, ok, "abcdef");
  EXPECT_TRUE(readable_with(ok, "abcdef"));
  // A target that exists is replaced.
  db::backup_database(*a.db, ok, "second");
  EXPECT_TRUE(readable_with(ok, "second"));
}

TEST(ListBackups, OnlyDotDbEntriesNewestNameFirstWithSizeInKiB) {
  OwnerApp a;
  EXPECT_EQ(a.ok("list_backups"), json::array());
  fs::path dir = a.dir.path / "backups";
  fs::create_directories(dir);
  auto write = [&](const char* name, size_t n) { std::ofstream(dir / name) << std::string(n, 'x'); };
  write("notes.txt", 10);
  write("old.DB", 10);
  write(".db", 10);
  write("x.db", 1023);
  write("tavrel-backup-2025-01-02_030405.db", 2048);
  write("tavrel-backup-2025-01-01_000000.db", 5000);
  json list = a.ok("list_backups");
  ASSERT_EQ(list.size(), 3u) << list.dump();
  EXPECT_EQ(list[0]["name"], "x.db");
  EXPECT_EQ(list[0]["size_kb"], 0);
  EXPECT_EQ(list[1]["name"], "tavrel-backup-2025-01-02_030405.db");
  EXPECT_EQ(list[1]["size_kb"], 2);
  EXPECT_EQ(list[1]["path"], (dir / "tavrel-backup-2025-01-02_030405.db").string());
  EXPECT_EQ(list[2]["size_kb"], 4);
}

TEST(RestoreCommand, RefusalsLeaveNothingStagedAndWriteNoAudit) {
  OwnerApp a;
  std::string good = a.ok("backup_database", {{"passphrase", "pass-'one'"}});
  // A plain database of another program and the live file (machine key).
  fs::path foreign = a.dir.path / "foreign.db";
  {
    sql::Connection f = sql::Connection::open(foreign.string());
    f.exec("CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x');");
  }
  fs::path text_file = a.dir.path / "notes.db";
  std::ofstream(text_file) << "just some words, not a database at all, but long enough to look like one";
  struct Case {
    std::string path, passphrase, error;
  };
  const Case cases[] = {
      {(a.dir.path / "nope.db").string(), "whatever", "Backup file not found."},
      {good, "wrong-pass", kNotOurs},
      {good, "", kNotOurs},
      {foreign.string(), "", kNotOurs},
      {foreign.string(), "pass-'one'", kNotOurs},
      {a.live().string(), "pass-'one'", kNotOurs},
      {text_file.string(), "pass-'one'", kNotOurs},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(a.err("restore_database", {{"path", k.path}, {"passphrase", k.passphrase}}), k.error) << k.path;
    EXPECT_FALSE(fs::exists(a.pending())) << k.path;
  }
  EXPECT_EQ(audits(a, "restore_database"), 0);
  // Nothing beside the live database was created.
  for (auto& e : fs::directory_iterator(a.dir.path))
    EXPECT_EQ(e.path().filename().string().find("restore"), std::string::npos) << e.path();
}

TEST(RestoreCommand, AGoodBackupIsStagedAndSwappedInAtTheNextOpen) {
  OwnerApp a;
  exec(a, "INSERT INTO settings (key, value) VALUES ('shop.name', 'At Backup')");
  std::string path = a.ok("backup_database", {{"passphrase", "qu'ote'"}});
  exec(a, "UPDATE settings SET value = 'After Backup' WHERE key = 'shop.name'");
  EXPECT_EQ(a.ok("restore_database", {{"path", path}, {"passphrase", "qu'ote'"}}), nullptr);
  EXPECT_EQ(audits(a, "restore_database"), 1);
  ASSERT_TRUE(fs::exists(a.pending()));
  // The running program still works on the old data.
  a.db->with_conn([](sql::Connection& c) { EXPECT_EQ(setting(c, "shop.name"), "After Backup"); });
  a.db.reset();
  sql::Connection c = db::open(a.live());
  EXPECT_EQ(setting(c, "shop.name"), "At Backup");
  EXPECT_FALSE(fs::exists(a.pending()));
  EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM schema_migrations"), 21);
}

TEST(RestoreDatabase, AFailedAttemptKeepsAnEarlierStagedRestore) {
  OwnerApp a;
  exec(a, "INSERT INTO settings (key, value) VALUES ('which', 'first')");
  fs::path first = a.dir.path / "first.db";
  db::backup_database(*a.db, first, "first-pass");
  db::restore_database(a.live(), first, "first-pass");
  auto staged_size = fs::file_size(a.pending());
  EXPECT_THROW(db::restore_database(a.live(), first, "wrong-pass"), AppError);
  ASSERT_TRUE(fs::exists(a.pending()));
  EXPECT_EQ(fs::file_size(a.pending()), staged_size);
  // A second good restore replaces the staged one.
  exec(a, "UPDATE settings SET value = 'second' WHERE key = 'which'");
  fs::path second = a.dir.path / "second.db";
  db::backup_database(*a.db, second, "second-pass");
  db::restore_database(a.live(), second, "second-pass");
  a.db.reset();
  sql::Connection c = db::open(a.live());
  EXPECT_EQ(setting(c, "which"), "second");
}

TEST(RestoreDatabase, ABackupOfAnOlderSchemaIsMigratedAfterTheSwap) {
  TempDir t;
  fs::path old_db = t.path / "old" / "tavrel.db";
  std::vector<db::Migration> first12(db::migrations().begin(), db::migrations().begin() + 12);
  {
    DbState old(db::open_with(old_db, first12));
    old.with_conn([](sql::Connection& c) { c.exec("INSERT INTO customers (name) VALUES ('Old Customer')"); });
    db::backup_database(old, t.path / "old-backup.db", "old-pass");
  }
  fs::path live = t.path / "live" / "tavrel.db";
  { db::open(live); }
  db::restore_database(live, t.path / "old-backup.db", "old-pass");
  sql::Connection c = db::open(live);
  EXPECT_EQ(sql::query_int(c, "SELECT MAX(version) FROM schema_migrations"), 21);
  EXPECT_EQ(sql::query_opt_text(c, "SELECT name FROM customers WHERE name = ?1", "Old Customer"), "Old Customer");
}

}  // namespace
}  // namespace tavrel
