// Opening the database: key derivation, file modes, encryption of a plain
// file, the staged-restore swap, the lock on the file, the migration runner,
// connection options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/held.h"
#include "core/platform.h"
#include "sqlite3.h"
#include "support/support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::count;
using testing::TempDir;
using testing::text;

std::string first_bytes(const fs::path& p, size_t n) {
  std::ifstream in(p, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}

// Sets an environment variable for one scope.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

// A plain (unencrypted) database holding one row in a table of our own.
void make_plain_db(const fs::path& p) {
  sql::Connection c = sql::Connection::open(p.string());
  c.exec("PRAGMA journal_mode = WAL; CREATE TABLE keepme (v TEXT); INSERT INTO keepme VALUES ('kept');");
}

// A live database at `live` and a restore staged beside it, made at `staged`
// first; the setting 'origin' says which is which.
void stage_restore(const fs::path& live, const fs::path& staged) {
  {
    sql::Connection c = db::open(staged);
    c.exec("INSERT INTO settings (key, value) VALUES ('origin', 'staged')");
  }
  {
    sql::Connection c = db::open(live);
    c.exec("INSERT INTO settings (key, value) VALUES ('origin', 'live')");
  }
  fs::rename(staged, db::pending_restore_path(live));
}

TEST(DbKey, IsSha256OfContextAndMachineIdInLowerHex) {
  ScopedEnv ctx("TAVREL_DB_KEY_CONTEXT", "a-test-context");
  std::string id = platform::machine_id().value_or("unknown-machine");
  std::string input = "a-test-context:" + id;
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(input.data(), input.size(), d, &n, EVP_sha256(), nullptr);
  std::string expect = db::to_hex(std::string_view(reinterpret_cast<char*>(d), n));
  std::string key = db::database_key();
  EXPECT_EQ(key, expect);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(db::to_hex(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
}

TEST(DbOpen, FreshFileIsEncryptedMigratedPrivateAndConfigured) {
  TempDir t;
  fs::path dir = t.path / "nested" / "data";
  fs::path p = dir / "tavrel.db";
  {
    sql::Connection c = db::open(p);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), db::migrations().back().version);
    EXPECT_EQ(count(c, "SELECT MIN(version) FROM schema_migrations"), 1);
    EXPECT_EQ(count(c, "SELECT MAX(version) FROM schema_migrations"), db::migrations().back().version);
    EXPECT_EQ(text(c, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(count(c, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count(c, "PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(count(c, "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(count(c, "PRAGMA cache_size"), -65536);
    EXPECT_EQ(count(c, "PRAGMA temp_store"), 2);  // MEMORY
    // Held alone from the first access: the journal's index is in memory, the file never mapped.
    EXPECT_EQ(text(c, "PRAGMA locking_mode"), "exclusive");
    EXPECT_EQ(count(c, "PRAGMA mmap_size"), 0);
    c.exec("INSERT INTO settings (key, value) VALUES ('probe', 'x')");
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const char* f : {"tavrel.db", "tavrel.db-wal"}) {
      ASSERT_EQ(stat((dir / f).c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    EXPECT_FALSE(fs::exists(dir / "tavrel.db-shm"));
  }
  EXPECT_NE(first_bytes(p, 16), std::string("SQLite format 3\0", 16));
  // Without the key the file is unreadable.
  sql::Connection raw = sql::Connection::open(p.string(), false);
  EXPECT_THROW(raw.exec("SELECT COUNT(*) FROM sqlite_master"), AppError);
}

TEST(DbOpen, SecondOpenAppliesNothingAndKeepsData) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  std::string first_applied;
  {
    sql::Connection c = db::open(p);
    c.exec("UPDATE schema_migrations SET applied_at = '2000-01-01 00:00:00'");
    c.exec("INSERT INTO settings (key, value) VALUES ('probe', 'x')");
  }
  sql::Connection c = db::open(p);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), db::migrations().back().version);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations WHERE applied_at <> '2000-01-01 00:00:00'"), 0);
  EXPECT_EQ(text(c, "SELECT value FROM settings WHERE key = 'probe'"), "x");
}

TEST(DbOpen, PlainFileIsEncryptedInPlaceWithRowsKept) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  make_plain_db(p);
  ASSERT_EQ(first_bytes(p, 16), std::string("SQLite format 3\0", 16));
  {
    sql::Connection c = db::open(p);
    EXPECT_EQ(text(c, "SELECT v FROM keepme"), "kept");
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), db::migrations().back().version);
  }
  EXPECT_NE(first_bytes(p, 16), std::string("SQLite format 3\0", 16));
  EXPECT_FALSE(fs::exists(t.path / "tavrel.db.enc-tmp"));
  sql::Connection again = db::open(p);
  EXPECT_EQ(text(again, "SELECT v FROM keepme"), "kept");
}

TEST(DbOpen, EmptyFileBecomesANewDatabase) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  std::ofstream(p).close();
  sql::Connection c = db::open(p);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), db::migrations().back().version);
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file that can't be opened is never made over: it is kept beside, as it was.
TEST(DbOpen, FileOfAnotherKeyFailsAndIsKeptAsItWas) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  {
    ScopedEnv ctx("TAVREL_DB_KEY_CONTEXT", "another-machine-context-26");
    db::open(p);
  }
  const std::string before = read_all(p);
  try {
    db::open(p);
    FAIL() << "opened with the wrong key";
  } catch (const db::ShopKept& e) {
    EXPECT_NE(std::string(e.what()).find("file is not a database"), std::string::npos) << e.what();
    EXPECT_EQ(read_all(t.path / e.kept), before);
    EXPECT_NE(db::shop_kept_text(e).find(e.kept), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(p));
}

TEST(DbOpen, StagedRestoreIsSwappedInAndStaleJournalsRemoved) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  stage_restore(p, t.path / "other" / "tavrel.db");
  // Journals that belong to the replaced file.
  std::ofstream(t.path / "tavrel.db-wal") << "stale";
  std::ofstream(t.path / "tavrel.db-shm") << "stale";
  sql::Connection c = db::open(p);
  EXPECT_EQ(text(c, "SELECT value FROM settings WHERE key = 'origin'"), "staged");
  EXPECT_FALSE(fs::exists(db::pending_restore_path(p)));
}

// Runs `body` in a child process, as another program; its exit status.
int as_another_program(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (const db::HeldElsewhere&) {
      code = 1;
    } catch (...) {
      code = 2;
    }
    std::_Exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The database file is held by one program at a time, whatever name reaches
// it (a second name made by a hard link). A descriptor that a restart handed
// on with the lock is kept while it is still the file at the name; once a
// staged restore has put another file there, that file is locked instead.
TEST(DbOpen, OneProgramHoldsTheDatabaseFileWhateverNameReachesIt) {
  TempDir t;
  const fs::path p = t.path / "tavrel.db";
  const fs::path linked = t.path / "linked" / "tavrel.db";
  db::open(p);
  fs::create_directory(linked.parent_path());
  fs::create_hard_link(p, linked);
  const int held = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);  // as the running program holds it
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto open_at = [](const fs::path& path) { return [path] { return db::open_exclusive(path).conn ? 0 : 3; }; };
  EXPECT_EQ(as_another_program(open_at(p)), 1);
  EXPECT_EQ(as_another_program(open_at(linked)), 1);
  // The program that a restart started, with the descriptor.
  EXPECT_EQ(as_another_program([&] {
              DbState db(db::open_exclusive(p, held));
              return db::held_lock_descriptor(db) == held ? 0 : 3;
            }),
            0);

  stage_restore(p, t.path / "other" / "tavrel.db");
  EXPECT_EQ(as_another_program([&] {
              DbState db(db::open_exclusive(p, held));
              const std::optional<std::string> origin = db.with_conn(
                  [](sql::Connection& c) { return text(c, "SELECT value FROM settings WHERE key = 'origin'"); });
              if (origin != "staged") return 3;
              struct stat locked {
              }, named{};
              ::fstat(db::held_lock_descriptor(db), &locked);
              ::stat(p.c_str(), &named);
              if (locked.st_ino != named.st_ino) return 4;
              const int probe = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
              return ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 5;
            }),
            0);

  ::close(held);
  EXPECT_EQ(as_another_program(open_at(linked)), 0) << "the lock went with its holder";
}

TEST(DbOpen, JournalThatCannotBeRemovedStopsTheOpenBeforeTheSwap) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  stage_restore(p, t.path / "src.db");
  // A non-empty folder in place of the journal cannot be removed.
  fs::create_directories(t.path / "tavrel.db-wal" / "x");
  EXPECT_THROW(db::open(p), AppError);
  // Nothing was swapped: the restore still waits and the live file is the old
  // one, so a later start can never pair the restored data with that journal.
  EXPECT_TRUE(fs::exists(db::pending_restore_path(p)));
  fs::remove_all(t.path / "tavrel.db-wal");
  {
    sql::Connection c = sql::Connection::open(p.string(), false);
    std::string key = "x'" + db::database_key() + "'";
    ASSERT_EQ(sqlite3_key_v2(c.handle(), "main", key.data(), static_cast<int>(key.size())), SQLITE_OK);
    EXPECT_EQ(text(c, "SELECT value FROM settings WHERE key = 'origin'"), "live");
  }
  sql::Connection c = db::open(p);
  EXPECT_EQ(text(c, "SELECT value FROM settings WHERE key = 'origin'"), "staged");
  EXPECT_FALSE(fs::exists(db::pending_restore_path(p)));
}

TEST(DbOpen, JournalThatCannotBeRemovedStopsThePlainFileConversionBeforeTheRename) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  {
    // A rollback-journal file, which never looks at the shared-memory file,
    // so the folder below stops only the journal removal.
    sql::Connection c = sql::Connection::open(p.string());
    c.exec("CREATE TABLE keepme (v TEXT); INSERT INTO keepme VALUES ('kept');");
  }
  fs::create_directories(t.path / "tavrel.db-shm" / "x");
  try {
    db::open(p);
    ADD_FAILURE() << "opened beside a journal that cannot be removed";
  } catch (const AppError& e) {
    EXPECT_NE(e.display().find("journal"), std::string::npos) << e.display();
  }
  // Still the plain file, converted at the next start.
  EXPECT_EQ(first_bytes(p, 15), "SQLite format 3");
  fs::remove_all(t.path / "tavrel.db-shm");
  sql::Connection c = db::open(p);
  EXPECT_EQ(text(c, "SELECT v FROM keepme"), "kept");
  EXPECT_NE(first_bytes(p, 15), "SQLite format 3");
}

TEST(DbOpen, WorkFilesOfAKilledRestoreAreRemoved) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  { db::open(p); }
  const char* leftovers[] = {"tavrel.restore-tmp", "tavrel.restore-tmp-journal", "tavrel.restore-copy",
                             "tavrel.restore-copy-journal"};
  for (const char* f : leftovers) std::ofstream(t.path / f) << std::string(5000, 'x');
  {
    sql::Connection c = db::open(p);
    EXPECT_EQ(text(c, "PRAGMA quick_check"), "ok");
  }
  for (const char* f : leftovers) EXPECT_FALSE(fs::exists(t.path / f)) << f;
}

// The runner with migration lists of its own.
TEST(MigrationRunner, EachMigrationCommitsAloneAndAFailureRollsBackOnlyItself) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  std::vector<db::Migration> good = {
      {1, "CREATE TABLE a (v INTEGER); INSERT INTO a VALUES (1);"},
      {2, "CREATE TABLE b (v INTEGER);"},
  };
  std::vector<db::Migration> with_bad = good;
  with_bad.push_back({3, "CREATE TABLE c (v INTEGER); INSERT INTO c VALUES (1); INSERT INTO nowhere VALUES (1);"});
  { db::open_with(p, good); }
  EXPECT_THROW(db::open_with(p, with_bad), AppError);
  {
    sql::Connection c = db::open_with(p, good);
    EXPECT_EQ(count(c, "SELECT MAX(version) FROM schema_migrations"), 2);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'c'"), 0);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM a"), 1);
  }
  // Fixed, the third applies from where the database stopped.
  with_bad.back().sql = "CREATE TABLE c (v INTEGER);";
  sql::Connection c = db::open_with(p, with_bad);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), 3);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM a"), 1);
}

TEST(MigrationRunner, OnlyVersionsAboveTheHighestAreApplied) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  {
    sql::Connection c = db::open_with(p, {});
    c.exec("INSERT INTO schema_migrations (version) VALUES (5)");
  }
  // Version 3 is below the highest recorded one and is skipped, gap or not.
  sql::Connection c = db::open_with(p, {{3, "CREATE TABLE three (v);"}, {6, "CREATE TABLE six (v);"}});
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'three'"), 0);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'six'"), 1);
}

TEST(MigrationRunner, DatabaseStoppedAtTwelveMigratesToTheEndWithRowsIntact) {
  TempDir t;
  fs::path p = t.path / "tavrel.db";
  std::vector<db::Migration> first12(db::migrations().begin(), db::migrations().begin() + 12);
  ASSERT_EQ(first12.back().version, 12);
  {
    sql::Connection c = db::open_with(p, first12);
    c.exec(
        "INSERT INTO customers (name, phone) VALUES ('Ada', '555');"
        "INSERT INTO settings (key, value) VALUES ('shop.name', 'Old Shop');");
  }
  sql::Connection c = db::open(p);
  EXPECT_EQ(count(c, "SELECT MAX(version) FROM schema_migrations"), db::migrations().back().version);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM schema_migrations"), db::migrations().back().version);
  EXPECT_EQ(text(c, "SELECT name FROM customers WHERE phone = '555'"), "Ada");
  EXPECT_EQ(text(c, "SELECT value FROM settings WHERE key = 'shop.name'"), "Old Shop");
  EXPECT_EQ(text(c, "PRAGMA quick_check"), "ok");
}

}  // namespace
}  // namespace tavrel
