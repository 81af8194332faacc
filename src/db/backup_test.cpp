// Backups under a passphrase, the backups list, and staged restores.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <regex>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "customers/customers.h"
#include "db/db.h"
#include "reports/reporting.h"
#include "sqlite3.h"
#include "support/shop.h"
#include "support/test_app_internals.h"
#include "kill_harness.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::TempDir;

const char* kNotOurs = "Could not open that backup - wrong passphrase, or not a Tavrel backup.";
const char* kShort = "Choose a backup passphrase of at least 6 characters - you'll need it to restore.";
const char* kOwner = "This action requires an Owner sign-in.";
const char* kAltered = "This backup holds changes Tavrel doesn't make, so it can't be restored.";
const char* kWaiting = "A restore is waiting for Tavrel to restart.";
const char* kControl = "The passphrase can't hold control characters.";
const char* kInvisible =
    "The passphrase can't hold invisible characters (zero-width spaces, direction marks, line separators).";
const char* kBeingPrepared = "A restore is already being prepared.";
const char* kRestoreFailed =
    "The backup couldn't be restored: Tavrel couldn't read it or write its copy in its data folder. Check that the "
    "disk has room and try again.";

std::string setting(sql::Connection& c, const char* key) {
  return sql::query_opt_text(c, "SELECT value FROM settings WHERE key = ?1", key).value_or("<none>");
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

// A plain (unencrypted) file holding this program's whole schema, restorable
// with an empty passphrase, after `then_sql` has run on it.
fs::path plain_tavrel_file(const fs::path& p, const char* then_sql) {
  sql::Connection c = sql::Connection::open(p.string());
  db::run_migrations(c, db::migrations());
  c.exec("INSERT INTO settings (key, value) VALUES ('which', 'plain')");
  c.exec(then_sql);
  return p;
}

struct OwnerApp : testing::AppFixture {
  OwnerApp() {
    exec("INSERT INTO employees (name, role) VALUES ('Boss', 'owner'), ('Max', 'manager')");
    app.sign_in_as(1, "owner");
  }
  fs::path live() const { return app.dir.path / "tavrel.db"; }
  fs::path pending() const { return db::pending_restore_path(live()); }
  // The audit entries of `action` on the database as a whole.
  int64_t audits(const char* action) {
    return count("SELECT COUNT(*) FROM audit_log WHERE action = ?1 AND entity = 'database' AND entity_id IS NULL",
                 action);
  }
};

TEST(BackupCommand, OwnerOnlyAndPassphraseCountedInCharacters) {
  OwnerApp a;
  EXPECT_EQ(a.app.err("backup_database", {{"passphrase", "abcde"}}), kShort);
  EXPECT_EQ(a.app.err("backup_database", {{"passphrase", "ééééé"}}), kShort);  // 10 bytes, 5 characters
  EXPECT_FALSE(fs::exists(a.app.dir.path / "backups"));
  std::string path = a.app.ok("backup_database", {{"passphrase", "ж€日本語ü"}});
  EXPECT_TRUE(readable_with(path, "ж€日本語ü"));

  a.app.sign_in_as(2, "manager");
  EXPECT_EQ(a.app.err("backup_database", {{"passphrase", "abc"}}), kOwner);
  EXPECT_EQ(a.app.err("list_backups"), kOwner);
  EXPECT_EQ(a.app.err("restore_database", {{"path", path}, {"passphrase", "x"}}), kOwner);
  EXPECT_EQ(a.app.err("list_audit"), kOwner);
  session::sign_out(a.app.session);
  EXPECT_EQ(a.app.err("backup_database", {{"passphrase", "abcdef"}}), kOwner);
}

// The engine reads a key up to its first NUL: six NULs would make a backup
// that one NUL opens. A control character is refused before the characters
// are counted, in a backup and, before the file is looked at, in a restore.
// A character nobody can see or type again (a format character, a line or
// paragraph separator) is refused in a new backup's passphrase, and still
// taken by a restore, which may open a backup made before it was refused.
TEST(BackupCommand, APassphraseWithAControlCharacterIsRefusedBeforeItIsCounted) {
  OwnerApp a;
  const std::string good = a.app.ok("backup_database", {{"passphrase", "abcdef"}});
  struct Case {
    const char* what;
    std::string passphrase;
    const char* error;  // null: accepted
    bool restore_takes_it = false;
  } cases[] = {
      {"six zero-width spaces (U+200B)", "\u200b\u200b\u200b\u200b\u200b\u200b", kInvisible, true},
      {"six line separators (U+2028)", "\u2028\u2028\u2028\u2028\u2028\u2028", kInvisible, true},
      {"a paragraph separator (U+2029)", "abc\u2029def", kInvisible, true},
      {"a soft hyphen (U+00AD)", "abc\u00adef", kInvisible, true},
      {"a right-to-left mark (U+200F)", "abcdef\u200f", kInvisible, true},
      {"a byte-order mark (U+FEFF)", "\ufeffabcdef", kInvisible, true},
      {"a tag character beyond the basic plane (U+E0041)", "abcdef\U000E0041", kInvisible, true},
      {"an invisible character and a NUL", std::string("\u200babcdef\0", 10), kControl},
      {"six NULs", std::string(6, '\0'), kControl},
      {"three NULs, too short as well", std::string(3, '\0'), kControl},
      {"a NUL after six letters", std::string("abcdef\0", 7), kControl},
      {"a line break", "abc\ndef", kControl},
      {"a tab", "abc\tdef", kControl},
      {"a DEL",
       "abc\x7f"
       "def",
       kControl},
      {"a C1 control (U+0085)",
       "abc\xc2\x85"
       "def",
       kControl},
      {"the last C1 control (U+009F)",
       "abc\xc2\x9f"
       "def",
       kControl},
      {"a no-break space (U+00A0) is no control",
       "abc\xc2\xa0"
       "def",
       nullptr},
      {"letters around the C1 block",
       "~\xc2\xa1\xc3\xbf\xc4\x80"
       "ab",
       nullptr},
      {"letters, an emoji and a space around the invisible ones", "caf\u00e9 \U0001F600 \u2027\u2030", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const fs::path missing = a.app.dir.path / "missing.db";
    if (k.error) {
      EXPECT_EQ(a.app.err("backup_database", {{"passphrase", k.passphrase}}), k.error);
      EXPECT_THROW(db::backup_database(*a.app.db, a.app.dir.path / "direct.db", k.passphrase), AppError);
      EXPECT_FALSE(fs::exists(a.app.dir.path / "direct.db"));
      // Refused before the file is looked at: a missing file is not what it says.
      if (k.restore_takes_it) {
        EXPECT_EQ(a.app.err("restore_database", {{"path", missing.string()}, {"passphrase", k.passphrase}}),
                  "Backup file not found.");
      } else {
        EXPECT_EQ(a.app.err("restore_database", {{"path", missing.string()}, {"passphrase", k.passphrase}}), k.error);
        EXPECT_EQ(a.app.err("restore_database", {{"path", good}, {"passphrase", k.passphrase}}), k.error);
      }
    } else {
      const std::string path = a.app.ok("backup_database", {{"passphrase", k.passphrase}});
      EXPECT_TRUE(readable_with(path, k.passphrase));
      EXPECT_EQ(a.app.err("restore_database", {{"path", missing.string()}, {"passphrase", k.passphrase}}),
                "Backup file not found.");
    }
  }
  // Only the backups of the accepted passphrases were written.
  EXPECT_EQ(a.app.ok("list_backups").size(), 4u);
  EXPECT_FALSE(fs::exists(a.pending()));
}

TEST(BackupCommand, WritesAPrivatePassphraseOnlyFileNamedByLocalTimeAndAudits) {
  OwnerApp a;
  a.exec("INSERT INTO settings (key, value) VALUES ('shop.name', 'Backed Up')");
  std::string path = a.app.ok("backup_database", {{"passphrase", "it's a secret"}});
  fs::path p(path);
  EXPECT_EQ(p.parent_path(), a.app.dir.path / "backups");
  EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex(R"(tavrel-backup-\d{4}-\d\d-\d\d_\d{6}\.db)")))
      << p.filename();
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((a.app.dir.path / "backups").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_TRUE(readable_with(p, "it's a secret"));
  EXPECT_FALSE(readable_with(p, std::nullopt));
  EXPECT_FALSE(readable_with(p, "x'" + db::database_key() + "'"));
  EXPECT_FALSE(readable_with(p, "its a secret"));

  EXPECT_EQ(a.audits("backup_database"), 1);
  EXPECT_EQ(a.text("SELECT detail FROM audit_log WHERE action = ?1", "backup_database"), path);
  // The passphrase is written nowhere.
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM audit_log WHERE detail LIKE '%secret%'"), 0);
  // The backup holds the data.
  sql::Connection b = sql::Connection::open(path, false);
  sqlite3_key_v2(b.handle(), "main", "it's a secret", 13);
  EXPECT_EQ(setting(b, "shop.name"), "Backed Up");
}

TEST(BackupDatabase, AFailedCopyLeavesNoFileAndTheConnectionUsable) {
  OwnerApp a;
  fs::path target = a.app.dir.path / "missing-folder" / "b.db";
  EXPECT_THROW(db::backup_database(*a.app.db, target, "abcdef"), AppError);
  EXPECT_FALSE(fs::exists(target));
  // The alias was released: a second backup under the same alias works.
  fs::path ok = a.app.dir.path / "ok.db";
  EXPECT_EQ(db::backup_database(*a.app.db, ok, "abcdef"), ok);
  EXPECT_TRUE(readable_with(ok, "abcdef"));
}

TEST(BackupDatabase, ATakenNameIsNeverReplacedButNumbered) {
  OwnerApp a;
  fs::path dir = a.app.dir.path / "backups";
  fs::create_directories(dir);
  fs::path target = dir / "tavrel-backup-2025-01-02_030405.db";
  EXPECT_EQ(db::backup_database(*a.app.db, target, "first-pass"), target);
  EXPECT_EQ(db::backup_database(*a.app.db, target, "second-pass"), dir / "tavrel-backup-2025-01-02_030405_2.db");
  EXPECT_EQ(db::backup_database(*a.app.db, target, "third-pass"), dir / "tavrel-backup-2025-01-02_030405_3.db");
  // Each keeps its own passphrase, and nothing else was left in the folder.
  EXPECT_TRUE(readable_with(target, "first-pass"));
  EXPECT_TRUE(readable_with(dir / "tavrel-backup-2025-01-02_030405_2.db", "second-pass"));
  EXPECT_TRUE(readable_with(dir / "tavrel-backup-2025-01-02_030405_3.db", "third-pass"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
  // The numbered one counts as the newer in the list.
  json list = a.app.ok("list_backups");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "tavrel-backup-2025-01-02_030405_3.db");
  EXPECT_EQ(list[2]["name"], "tavrel-backup-2025-01-02_030405.db");

  // Two backups by the command in a row never share a file.
  std::string one = a.app.ok("backup_database", {{"passphrase", "pass-one"}});
  std::string two = a.app.ok("backup_database", {{"passphrase", "pass-two"}});
  EXPECT_NE(one, two);
  EXPECT_TRUE(readable_with(one, "pass-one"));
  EXPECT_TRUE(readable_with(two, "pass-two"));
}

TEST(ListBackups, OnlyDotDbEntriesNewestNameFirstWithSizeInKiB) {
  OwnerApp a;
  EXPECT_EQ(a.app.ok("list_backups"), json::array());
  fs::path dir = a.app.dir.path / "backups";
  fs::create_directories(dir);
  auto write = [&](const char* name, size_t n) { std::ofstream(dir / name) << std::string(n, 'x'); };
  write("notes.txt", 10);
  write("old.DB", 10);
  write(".db", 10);
  write("x.db", 1023);
  write("tavrel-backup-2025-01-02_030405.db", 2048);
  write("tavrel-backup-2025-01-01_000000.db", 5000);
  json list = a.app.ok("list_backups");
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
  std::string good = a.app.ok("backup_database", {{"passphrase", "pass-'one'"}});
  // A plain database of another program and the live file (machine key).
  fs::path foreign = a.app.dir.path / "foreign.db";
  {
    sql::Connection f = sql::Connection::open(foreign.string());
    f.exec("CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x');");
  }
  fs::path text_file = a.app.dir.path / "notes.db";
  std::ofstream(text_file) << "just some words, not a database at all, but long enough to look like one";
  // Plain files shaped like ours but that would restore an empty shop or one
  // no command can read.
  fs::path no_record = plain_tavrel_file(a.app.dir.path / "no-record.db", "DELETE FROM schema_migrations");
  fs::path from_future =
      plain_tavrel_file(a.app.dir.path / "future.db", "INSERT INTO schema_migrations (version) VALUES (999)");
  fs::path no_tickets = plain_tavrel_file(a.app.dir.path / "no-tickets.db", "DROP TABLE tickets");
  fs::path only_record = a.app.dir.path / "only-record.db";
  {
    sql::Connection f = sql::Connection::open(only_record.string());
    f.exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY); INSERT INTO schema_migrations VALUES (21);");
  }
  struct Case {
    std::string path, passphrase, error;
  };
  const Case cases[] = {
      {(a.app.dir.path / "nope.db").string(), "whatever", "Backup file not found."},
      {good, "wrong-pass", kNotOurs},
      {good, "", kNotOurs},
      {foreign.string(), "", kNotOurs},
      {foreign.string(), "pass-'one'", kNotOurs},
      {a.live().string(), "pass-'one'", kNotOurs},
      {text_file.string(), "pass-'one'", kNotOurs},
      {no_record.string(), "", kNotOurs},
      {from_future.string(), "", kNotOurs},
      {no_tickets.string(), "", kNotOurs},
      {only_record.string(), "", kNotOurs},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(a.app.err("restore_database", {{"path", k.path}, {"passphrase", k.passphrase}}), k.error) << k.path;
    EXPECT_FALSE(fs::exists(a.pending())) << k.path;
  }
  EXPECT_EQ(a.audits("restore_database"), 0);
  // Nothing beside the live database was created.
  for (auto& e : fs::directory_iterator(a.app.dir.path))
    EXPECT_EQ(e.path().filename().string().find("restore"), std::string::npos) << e.path();
}

TEST(RestoreCommand, AGoodBackupIsStagedAndSwappedInAtTheNextOpen) {
  OwnerApp a;
  a.exec("INSERT INTO settings (key, value) VALUES ('shop.name', 'At Backup')");
  std::string path = a.app.ok("backup_database", {{"passphrase", "qu'ote'"}});
  a.exec("UPDATE settings SET value = 'After Backup' WHERE key = 'shop.name'");
  EXPECT_EQ(a.app.ok("restore_database", {{"path", path}, {"passphrase", "qu'ote'"}}), nullptr);
  // Its audit entry goes into the restored shop, not into the database it replaces.
  EXPECT_EQ(a.audits("restore_database"), 0);
  ASSERT_TRUE(fs::exists(a.pending()));
  // The running program still works on the old data.
  a.app.db->with_conn([](sql::Connection& c) { EXPECT_EQ(setting(c, "shop.name"), "After Backup"); });
  a.app.db.reset();
  sql::Connection c = db::open(a.live());
  EXPECT_EQ(setting(c, "shop.name"), "At Backup");
  EXPECT_FALSE(fs::exists(a.pending()));
  EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM schema_migrations"), db::migrations().back().version);
}

// The restored shop's trail ends with the restore itself: who restored (by name, and by id where
// the backup's employee of that id has that name), which file, and when; a backup of a version
// that kept no names on entries gets the same entry once brought up to date.
TEST(RestoreCommand, TheRestoredTrailNamesWhoRestoredWhichBackupAndWhen) {
  struct Case {
    const char* what;
    std::function<fs::path(OwnerApp&)> backup;
    std::string passphrase;
    std::string employee_id;  // as the entry keeps it, "-" for none
  } cases[] = {
      {"a backup of this shop",
       [](OwnerApp& a) {
         return fs::path(a.app.ok("backup_database", {{"passphrase", "trail-pass"}}));
       },
       "trail-pass", "1"},
      {"a shop whose employee 1 is somebody else",
       [](OwnerApp& a) {
         return plain_tavrel_file(a.app.dir.path / "other.db",
                                  "INSERT INTO employees (name, role) VALUES ('Someone Else', 'owner')");
       },
       "", "-"},
      {"a backup of an older version",
       [](OwnerApp& a) {
         std::vector<db::Migration> first12(db::migrations().begin(), db::migrations().begin() + 12);
         DbState old(db::open_with(a.app.dir.path / "old" / "tavrel.db", first12));
         testing::exec(old, "INSERT INTO employees (name, role) VALUES ('Boss', 'owner')");
         return db::backup_database(old, a.app.dir.path / "old-backup.db", "trail-pass");
       },
       "trail-pass", "1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    OwnerApp a;
    const fs::path backup = k.backup(a);
    const auto before = a.text("SELECT datetime('now', 'localtime')");
    ASSERT_EQ(a.app.ok("restore_database", {{"path", backup.string()}, {"passphrase", k.passphrase}}), nullptr);
    const auto after = a.text("SELECT datetime('now', 'localtime')");
    EXPECT_EQ(a.audits("restore_database"), 0);

    a.app.db.reset();
    DbState restored(db::open(a.live()));
    const char* newest =
        "SELECT action || ' ' || entity || ' ' || COALESCE(entity_id, '-') || ' ' || detail || ' ' || "
        "COALESCE(actor_name, '-') || ' ' || COALESCE(employee_id, '-') FROM audit_log ORDER BY id DESC";
    EXPECT_EQ(testing::text(restored, newest),
              "restore_database database - " + backup.string() + " Boss " + k.employee_id);
    const auto at = testing::text(restored, "SELECT created_at FROM audit_log ORDER BY id DESC");
    ASSERT_TRUE(at && before && after);
    EXPECT_LE(*before, *at);
    EXPECT_LE(*at, *after);
  }
}

// A path that names no regular file is refused before anything reads it: a named pipe would
// otherwise hold the restore until somebody wrote into it.
TEST(RestoreCommand, APathThatNamesNoRegularFileIsRefusedWithoutWaiting) {
  OwnerApp a;
  const fs::path pipe = a.app.dir.path / "pipe.db";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
  const fs::path folder = a.app.dir.path / "folder.db";
  fs::create_directory(folder);
  const fs::path link = a.app.dir.path / "link-to-pipe.db";
  fs::create_symlink(pipe, link);
  for (const fs::path& p : {pipe, folder, link, fs::path("/dev/null")}) {
    SCOPED_TRACE(p.string());
    auto restore = std::async(std::launch::async, [&] {
      return a.app.call("restore_database", {{"path", p.string()}, {"passphrase", "any-pass"}});
    });
    if (restore.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the restore is waiting for somebody to write into the pipe";
      ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    }
    auto answer = restore.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), kNotOurs);
    EXPECT_FALSE(fs::exists(a.pending()));
  }
}

// Holds the first restore that reaches a point of its progress until the
// test lets it go: a step of its own, or the wait for the writes in progress
// that staging begins with (held by a write pass the test keeps).
class HeldRestore {
 public:
  HeldRestore(DbState& db, std::optional<db::RestoreStep> at) : db_(db), at_(at) {
    if (!at_) {
      write_ = db_.begin_write();
      db::set_restore_wait(std::chrono::minutes(10));  // the hold, not the wait, decides
      return;
    }
    db::set_restore_step_hook([this](db::RestoreStep step) {
      if (step != *at_ || taken_.exchange(true)) return;
      std::unique_lock<std::mutex> l(mu_);
      reached_ = true;
      cv_.notify_all();
      cv_.wait(l, [&] { return released_; });
    });
  }
  ~HeldRestore() {
    release();
    db::set_restore_step_hook({});
    db::set_restore_wait(saved_wait_);
  }
  // Until the restore is held there (false if it never comes).
  bool wait_reached() {
    for (int i = 0; i < 6000; ++i) {
      if (!at_ && !db_.writes_open()) return true;
      std::unique_lock<std::mutex> l(mu_);
      if (cv_.wait_for(l, std::chrono::milliseconds(10), [&] { return reached_; })) return true;
    }
    return false;
  }
  void release() {
    write_ = WriteGate::Pass();
    std::lock_guard<std::mutex> l(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  DbState& db_;
  std::optional<db::RestoreStep> at_;
  std::chrono::milliseconds saved_wait_ = db::restore_wait();
  WriteGate::Pass write_;
  std::atomic<bool> taken_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool reached_ = false, released_ = false;
};

// The restore's work files beside the live database, with their sizes.
std::map<std::string, uintmax_t> restore_files(const fs::path& folder) {
  std::map<std::string, uintmax_t> out;
  for (auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("tavrel.restore-", 0) == 0) out[name] = fs::file_size(e.path());
  }
  return out;
}

// A second restore asked while one is being prepared (a double click, a
// second tab) is refused at once and touches nothing of the first, whichever
// point of its way the first has reached and whichever backup is the larger;
// the first goes on and is staged.
TEST(RestoreCommand, ASecondRestoreWhileOneIsPreparedIsRefusedAtOnceAndTheFirstGoesOn) {
  struct Backup {
    std::string path, passphrase, which;
  };
  OwnerApp source;
  source.exec("INSERT INTO settings (key, value) VALUES ('which', 'small')");
  const Backup small{source.app.ok("backup_database", {{"passphrase", "small-pass"}}), "small-pass", "small"};
  source.exec(
      "UPDATE settings SET value = 'large' WHERE key = 'which';"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO customers (name, notes) SELECT 'Customer ' || i, hex(randomblob(500)) FROM n");
  const Backup large{source.app.ok("backup_database", {{"passphrase", "large-pass"}}), "large-pass", "large"};
  ASSERT_GT(fs::file_size(large.path), 8 * fs::file_size(small.path));

  const std::pair<const char*, std::optional<db::RestoreStep>> points[] = {
      {"the first has opened and checked its backup", db::RestoreStep::opened},
      {"the first has read its copy out", db::RestoreStep::copied},
      {"the first has written its copy under the machine key", db::RestoreStep::exported},
      {"the first waits for the writes in progress", std::nullopt},
  };
  for (bool large_first : {false, true}) {
    const Backup& first = large_first ? large : small;
    const Backup& second = large_first ? small : large;
    for (const auto& [what, point] : points) {
      SCOPED_TRACE(std::string(large_first ? "large first: " : "small first: ") + what);
      OwnerApp a;
      HeldRestore hold(*a.app.db, point);
      auto one = std::async(std::launch::async, [&] {
        return a.app.call("restore_database", {{"path", first.path}, {"passphrase", first.passphrase}});
      });
      if (!hold.wait_reached()) {
        hold.release();
        ADD_FAILURE() << "the first restore never got there: " << one.get().error();
        continue;
      }
      const auto files = restore_files(a.app.dir.path);

      auto two = std::async(std::launch::async, [&] {
        return a.app.call("restore_database", {{"path", second.path}, {"passphrase", second.passphrase}});
      });
      // At once: while the first is still held.
      if (two.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
        ADD_FAILURE() << "the second restore waited for the first";
      EXPECT_EQ(restore_files(a.app.dir.path), files);
      // Writes are still taken while the first reads its backup, and refused once it waits for them.
      EXPECT_EQ(a.app.db->restore_state(), point ? DbState::Restore::preparing : DbState::Restore::closing);
      hold.release();
      const auto refused = two.get();
      EXPECT_FALSE(refused.ok);
      EXPECT_EQ(refused.error(), kBeingPrepared);

      const auto staged = one.get();
      EXPECT_TRUE(staged.ok) << staged.error();
      EXPECT_EQ(a.app.db->restore_state(), DbState::Restore::staged);
      a.app.db.reset();
      sql::Connection c = db::open(a.live());
      EXPECT_EQ(setting(c, "which"), first.which);
    }
  }
}

// What the engine or the file system says when a restore can't write its
// copies is never the answer: the restore says so in its own words, stages
// nothing and leaves writes open.
TEST(RestoreCommand, AFailureOfTheEngineAnswersTheRestoresOwnText) {
  OwnerApp a;
  const std::string backup = a.app.ok("backup_database", {{"passphrase", "engine-pass"}});
  // A folder with a file in it where a work file or the staged copy goes can't be removed or written.
  const char* in_the_way[] = {"tavrel.restore-copy", "tavrel.restore-tmp", "tavrel.restore-pending"};
  for (const char* name : in_the_way) {
    SCOPED_TRACE(name);
    const fs::path folder = a.app.dir.path / name;
    fs::create_directory(folder);
    std::ofstream(folder / "keep") << "x";
    EXPECT_EQ(a.app.err("restore_database", {{"path", backup}, {"passphrase", "engine-pass"}}), kRestoreFailed);
    EXPECT_EQ(a.app.db->restore_state(), DbState::Restore::none);
    EXPECT_TRUE(a.app.call("create_customer", {{"input", {{"name", std::string("After ") + name}}}}).ok);
    fs::remove_all(folder);
    for (auto& e : fs::directory_iterator(a.app.dir.path))
      EXPECT_EQ(e.path().filename().string().find("restore"), std::string::npos) << e.path();
  }
  EXPECT_EQ(a.app.ok("restore_database", {{"path", backup}, {"passphrase", "engine-pass"}}), nullptr);
}

// The key-derivation salt at the head of an encrypted file, as hex.
std::string salt_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string head(16, '\0');
  in.read(head.data(), 16);
  return db::to_hex(head.substr(0, static_cast<size_t>(in.gcount())));
}

TEST(BackupDatabase, EveryCopyHasASaltOfItsOwn) {
  OwnerApp a;
  a.exec("INSERT INTO settings (key, value) VALUES ('which', 'salted')");
  const std::string one = a.app.ok("backup_database", {{"passphrase", "one passphrase"}});
  const std::string two = a.app.ok("backup_database", {{"passphrase", "one passphrase"}});
  fs::path staged = a.pending();
  std::set<std::string> salts;
  for (const fs::path& p : {fs::path(one), fs::path(two), a.live()}) {
    std::string salt = salt_of(p);
    EXPECT_EQ(salt.size(), 32u) << p;
    EXPECT_NE(salt, std::string(32, '0')) << p;
    EXPECT_TRUE(salts.insert(salt).second) << p << " shares its salt " << salt;
  }
  // Both restore, and the staged copy under the machine key has a salt of its own too.
  for (const std::string& backup : {one, two}) {
    db::restore_database(a.live(), backup, "one passphrase");
    std::string salt = salt_of(staged);
    EXPECT_NE(salt, std::string(32, '0'));
    EXPECT_TRUE(salts.insert(salt).second) << "the staged copy of " << backup << " shares its salt " << salt;
    fs::path probe = a.app.dir.path / ("probe-" + fs::path(backup).stem().string()) / "tavrel.db";
    fs::create_directories(probe.parent_path());
    fs::copy_file(staged, probe);
    sql::Connection c = db::open(probe);
    EXPECT_EQ(setting(c, "which"), "salted");
  }
}

// A real backup under "tamper-pass", changed afterwards by `tamper` with
// that passphrase, as anyone who knows it could.
fs::path tampered_backup(DbState& from, const fs::path& p, const char* tamper) {
  db::backup_database(from, p, "tamper-pass");
  sql::Connection c = sql::Connection::open(p.string(), false);
  sqlite3_key_v2(c.handle(), "main", "tamper-pass", 11);
  c.exec(tamper);
  return p;
}

TEST(RestoreCommand, AFileWithASchemaTheProgramDoesNotMakeIsRefused) {
  OwnerApp a;
  // Statistics as the periodic optimize leaves them are the engine's, not a change.
  a.exec("INSERT INTO customers (name) VALUES ('Ann'), ('Bob'); ANALYZE;");
  struct Case {
    const char* what;
    const char* sql;
  };
  const Case cases[] = {
      {"a trigger halving each payment",
       "CREATE TRIGGER halve AFTER INSERT ON payments BEGIN "
       "UPDATE payments SET amount = amount / 2 WHERE id = new.id; END"},
      {"a view", "CREATE VIEW everyone AS SELECT name, phone FROM customers"},
      {"an index", "CREATE INDEX idx_customers_notes ON customers(notes)"},
      {"a table with a column added", "ALTER TABLE customers ADD COLUMN secret TEXT"},
      {"a dropped index", "DROP INDEX idx_payments_sale"},
      {"a table of its own", "CREATE TABLE extras (t TEXT)"},
      {"a search index left behind by its writes", "DROP TRIGGER tickets_note_insert"},
      {"a search index of another tokenizer",
       "DROP TABLE assets_search; CREATE VIRTUAL TABLE assets_search USING fts5(name, content='', detail=none)"},
      {"a table rebuilt without its checks",
       "PRAGMA foreign_keys = OFF; CREATE TABLE p2 AS SELECT * FROM payments; DROP TABLE payments; "
       "ALTER TABLE p2 RENAME TO payments; CREATE INDEX idx_payments_sale ON payments(sale_id);"},
  };
  int n = 0;
  for (const Case& k : cases) {
    fs::path p = tampered_backup(*a.app.db, a.app.dir.path / ("tampered-" + std::to_string(++n) + ".db"), k.sql);
    EXPECT_EQ(a.app.err("restore_database", {{"path", p.string()}, {"passphrase", "tamper-pass"}}), kAltered) << k.what;
    EXPECT_FALSE(fs::exists(a.pending())) << k.what;
  }
  EXPECT_EQ(a.audits("restore_database"), 0);
  // The same backup untouched restores.
  fs::path fine = tampered_backup(*a.app.db, a.app.dir.path / "untouched.db", "SELECT 1");
  EXPECT_EQ(a.app.ok("restore_database", {{"path", fine.string()}, {"passphrase", "tamper-pass"}}), nullptr);
  EXPECT_TRUE(fs::exists(a.pending()));
}

// The search indexes only choose which rows a search reads: a file whose
// indexes miss its rows, or name rows it does not hold, would hide customers
// from every search. They are made again from the restored rows.
TEST(RestoreDatabase, TheSearchIndexesAreMadeAgainFromTheRestoredRows) {
  OwnerApp a;
  a.exec("INSERT INTO customers (name, phone) VALUES ('Annabel Lee', '0161 496 0000'), ('Bob Stone', NULL)");
  fs::path p = tampered_backup(*a.app.db, a.app.dir.path / "emptied.db",
                               "INSERT INTO customer_names_search (customer_names_search) VALUES ('delete-all');"
                               "INSERT INTO customer_contacts_search (customer_contacts_search) VALUES ('delete-all');"
                               "INSERT INTO customer_names_search (rowid, name) VALUES (2, 'Annabel');"
                               // notes of texts the index never held: given to its 'delete', they would
                               // take postings of other rows' texts
                               "REPLACE INTO search_notes VALUES ('customers', 1, 1, 'Bob Stone', NULL, NULL);"
                               "REPLACE INTO search_notes VALUES ('customers', 2, 1, 'Annabel Lee', NULL, NULL);");
  db::restore_database(a.live(), p, "tamper-pass");
  a.app.db.reset();
  DbState restored(db::open(a.live()));
  auto named = [&](const std::string& q) {
    std::vector<std::string> out;
    for (const Customer& c : customers::list_customers(restored, q)) out.push_back(c.name);
    return out;
  };
  EXPECT_EQ(named("Annabel"), std::vector<std::string>{"Annabel Lee"});
  EXPECT_EQ(named("0161 496"), std::vector<std::string>{"Annabel Lee"});
  EXPECT_EQ(named("Stone"), std::vector<std::string>{"Bob Stone"});
  EXPECT_EQ(
      restored.with_conn([](sql::Connection& c) { return sql::query_int(c, "SELECT count(*) FROM search_notes"); }), 0);
}

// The business report reads its sums from summaries that triggers keep: a
// file whose summaries miss its sales, or hold sales it has not, would give
// wrong takings for every range. They are made again from the restored rows.
TEST(RestoreDatabase, TheReportSummariesAreMadeAgainFromTheRestoredRows) {
  OwnerApp a;
  const json sale = {
      {"items",
       json::array(
           {{{"description", "Cable"}, {"kind", "labor"}, {"qty", 2}, {"unit_price", 12.5}, {"taxable", false}}})},
      {"payments", json::array({{{"method", "cash"}, {"amount", 25}}})}};
  a.app.ok("create_sale", {{"sale", sale}});
  fs::path p = tampered_backup(*a.app.db, a.app.dir.path / "summaries.db",
                               "DELETE FROM sales_by_slot;"
                               "UPDATE sale_lines_by_period SET revenue = revenue + 1000, qty = qty + 7;"
                               // a sale of 99 a day before, that no row holds
                               "INSERT INTO sales_by_slot (slot, employee_key, n, total, tax, discount) VALUES "
                               "((unixepoch('now') + 62167219200) / 900 - 96, '', 1, 99, 0, 0);");
  db::restore_database(a.live(), p, "tamper-pass");
  a.app.db.reset();
  DbState restored(db::open(a.live()));
  // A range wide enough that the sale lies inside it, where the summaries answer.
  const BusinessReport r = reporting::business_report(restored, "2000-01-01", "2099-12-31");
  EXPECT_EQ(r.sales.count, 1);
  EXPECT_DOUBLE_EQ(r.sales.total, 25);
  ASSERT_EQ(r.top_products.size(), 1u);
  EXPECT_EQ(r.top_products[0].description, "Cable");
  EXPECT_DOUBLE_EQ(r.top_products[0].qty, 2);
  EXPECT_DOUBLE_EQ(r.top_products[0].revenue, 25);
}

// Until the restart swaps the staged restore in, a write would go to the
// database about to be replaced: it is refused before it runs.
TEST(RestoreCommand, OnceStagedEveryWriteIsRefusedUntilTheRestartAndReadsAnswer) {
  OwnerApp a;
  a.exec("INSERT INTO customers (name) VALUES ('Before Backup')");
  std::string path = a.app.ok("backup_database", {{"passphrase", "staged-pass"}});
  // A refused restore stages nothing and leaves writes alone.
  EXPECT_EQ(a.app.err("restore_database", {{"path", path}, {"passphrase", "wrong-pass"}}), kNotOurs);
  a.app.ok("create_customer", {{"input", {{"name", "Before Restore"}}}});

  a.app.ok("restore_database", {{"path", path}, {"passphrase", "staged-pass"}});
  const int64_t customers = a.count("SELECT COUNT(*) FROM customers");
  const int64_t audits = a.count("SELECT COUNT(*) FROM audit_log");
  const json sale = {{"items", json::array({{{"description", "Cable"}, {"qty", 1}, {"unit_price", 100}}})},
                     {"payments", json::array({{{"method", "cash"}, {"amount", 100}}})}};
  const std::pair<const char*, json> writes[] = {
      {"create_customer", {{"input", {{"name", "After Restore"}}}}},
      {"create_sale", {{"sale", sale}}},
      {"save_settings", {{"settings", a.app.ok("get_settings")}}},
      {"backup_database", {{"passphrase", "staged-pass"}}},
      {"restore_database", {{"path", path}, {"passphrase", "staged-pass"}}},
      {"sign_in_employee", {{"id", 1}, {"password", nullptr}}},
  };
  for (const auto& [name, args] : writes) EXPECT_EQ(a.app.err(name, args), kWaiting) << name;
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM customers"), customers);
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM audit_log"), audits);
  EXPECT_EQ(std::distance(fs::directory_iterator(a.app.dir.path / "backups"), fs::directory_iterator()), 1);

  json listed = a.app.ok("list_customers", {{"query", nullptr}});
  EXPECT_NE(listed.dump().find("Before Restore"), std::string::npos) << listed.dump();
  EXPECT_TRUE(a.app.call("app_bootstrap").ok);
  EXPECT_EQ(a.app.ok("list_backups").size(), 1u);

  // The restart: the backup's data, and writes work again.
  a.app.db.reset();
  DbState after(db::open(a.live()));
  EXPECT_EQ(testing::count(after, "SELECT COUNT(*) FROM customers WHERE name = 'Before Restore'"), 0);
  EXPECT_EQ(testing::count(after, "SELECT COUNT(*) FROM customers WHERE name = 'Before Backup'"), 1);
}

TEST(RestoreDatabase, AFailedAttemptKeepsAnEarlierStagedRestore) {
  OwnerApp a;
  a.exec("INSERT INTO settings (key, value) VALUES ('which', 'first')");
  fs::path first = a.app.dir.path / "first.db";
  db::backup_database(*a.app.db, first, "first-pass");
  db::restore_database(a.live(), first, "first-pass");
  auto staged_size = fs::file_size(a.pending());
  EXPECT_THROW(db::restore_database(a.live(), first, "wrong-pass"), AppError);
  ASSERT_TRUE(fs::exists(a.pending()));
  EXPECT_EQ(fs::file_size(a.pending()), staged_size);
  // A second good restore replaces the staged one.
  a.exec("UPDATE settings SET value = 'second' WHERE key = 'which'");
  fs::path second = a.app.dir.path / "second.db";
  db::backup_database(*a.app.db, second, "second-pass");
  db::restore_database(a.live(), second, "second-pass");
  a.app.db.reset();
  sql::Connection c = db::open(a.live());
  EXPECT_EQ(setting(c, "which"), "second");
}

TEST(RestoreDatabase, ABackupOfAnOlderSchemaIsMigratedAfterTheSwap) {
  TempDir t;
  fs::path old_db = t.path / "old" / "tavrel.db";
  std::vector<db::Migration> first12(db::migrations().begin(), db::migrations().begin() + 12);
  fs::path live = t.path / "live" / "tavrel.db";
  { db::open(live); }
  {
    DbState old(db::open_with(old_db, first12));
    testing::exec(old, "INSERT INTO customers (name) VALUES ('Old Customer')");
    // What a later version makes is a change at this one.
    tampered_backup(old, t.path / "old-later-index.db",
                    "CREATE INDEX idx_customers_lower_name ON customers(lower(name)) WHERE deleted_at IS NULL");
    db::backup_database(old, t.path / "old-backup.db", "old-pass");
  }
  try {
    db::restore_database(live, t.path / "old-later-index.db", "tamper-pass");
    ADD_FAILURE() << "an old backup with a later version's index was restored";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), kAltered);
  }
  db::restore_database(live, t.path / "old-backup.db", "old-pass");
  sql::Connection c = db::open(live);
  EXPECT_EQ(sql::query_int(c, "SELECT MAX(version) FROM schema_migrations"), db::migrations().back().version);
  EXPECT_EQ(sql::query_opt_text(c, "SELECT name FROM customers WHERE name = ?1", "Old Customer"), "Old Customer");
}

TEST(RestoreDatabase, APlainFileOfOursRestoresWithAnEmptyPassphrase) {
  OwnerApp a;
  fs::path plain = plain_tavrel_file(a.app.dir.path / "plain.db", "SELECT 1");
  db::restore_database(a.live(), plain, "");
  a.app.db.reset();
  sql::Connection c = db::open(a.live());
  EXPECT_EQ(setting(c, "which"), "plain");
}

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A file left by a writer that died inside a transaction carries a journal
// that would put it back. The restore only reads the chosen file, so it
// refuses it, and the file and its journal are left as they were.
TEST(RestoreDatabase, TheChosenFileIsOnlyReadNeverRolledBack) {
  OwnerApp a;
  fs::path crashed = plain_tavrel_file(a.app.dir.path / "crashed.db", "SELECT 1");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      sql::Connection c = sql::Connection::open(crashed.string(), false);
      // A small cache makes the engine write changed pages into the file
      // before the commit, with the originals in the journal.
      c.exec("PRAGMA cache_size = 10; BEGIN;");
      for (int i = 0; i < 2000; ++i)
        sql::Stmt(c, "INSERT INTO customers (name) VALUES (printf('Customer %d', ?1))").bind(1, i).run();
      _exit(0);  // no commit
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fs::path journal = crashed.string() + "-journal";
  ASSERT_TRUE(fs::exists(journal));
  const std::string file_before = bytes_of(crashed), journal_before = bytes_of(journal);

  EXPECT_EQ(a.app.err("restore_database", {{"path", crashed.string()}, {"passphrase", ""}}), kNotOurs);
  EXPECT_EQ(bytes_of(crashed), file_before);
  EXPECT_EQ(bytes_of(journal), journal_before);
  EXPECT_FALSE(fs::exists(a.pending()));
}

TEST(BackupCommand, TextsAreValidUtf8WhateverTheFileNames) {
  OwnerApp a;
  // A data folder whose name holds a Latin-1 byte.
  fs::path data = a.app.dir.path / "caf\xe9";
  fs::create_directories(data);
  a.app.app.data_dir = data;
  std::string path = a.app.ok("backup_database", {{"passphrase", "latin-one"}});
  const std::string shown = (a.app.dir.path / "caf\xEF\xBF\xBD" / "backups").string() + "/";
  EXPECT_EQ(path.rfind(shown, 0), 0u) << path;
  // The file itself is where the folder really is.
  fs::path real = data / "backups" / fs::path(path).filename();
  EXPECT_TRUE(readable_with(real, "latin-one"));
  EXPECT_EQ(a.text("SELECT detail FROM audit_log WHERE action = ?1", "backup_database"), path);

  // A file in the backups folder whose name is not UTF-8.
  std::ofstream(data / "backups" / "old-\xff\xfe.db") << "x";
  json list = a.app.ok("list_backups");  // the answer parses as JSON
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["name"], "old-\xEF\xBF\xBD\xEF\xBF\xBD.db");
  EXPECT_EQ(list[1]["path"],
            (a.app.dir.path / "caf\xEF\xBF\xBD" / "backups" / "old-\xEF\xBF\xBD\xEF\xBF\xBD.db").string());
}

TEST(BackupCommand, ABackupsFolderThatCannotBeMadeAnswersTheSystemText) {
  OwnerApp a;
  std::ofstream(a.app.dir.path / "backups") << "a file in the way";
  EXPECT_EQ(a.app.err("backup_database", {{"passphrase", "abcdef"}}), std::strerror(EEXIST));
  EXPECT_EQ(a.app.err("backup_folder"), std::strerror(EEXIST));
  EXPECT_EQ(a.audits("backup_database"), 0);
}

// The folder the Backups card names, made (private) before any backup: a
// backup from another computer put in it is listed, and restores.
TEST(BackupCommand, TheBackupsFolderIsNamedMadeAndListsABackupPutInIt) {
  OwnerApp a;
  const fs::path folder = a.app.dir.path / "backups";
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(a.app.ok("backup_folder"), folder.string());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(a.app.ok("backup_folder"), folder.string());
  EXPECT_EQ(a.app.ok("list_backups").size(), 0u);

  // A backup made elsewhere and copied in.
  const fs::path elsewhere = a.app.dir.path / "usb";
  fs::create_directories(elsewhere);
  const fs::path made = db::backup_database(*a.app.db, elsewhere / "tavrel-backup-2026-03-01_101500.db", "moving-1");
  fs::copy_file(made, folder / made.filename());
  auto listed = a.app.ok("list_backups");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["path"], (folder / made.filename()).string());
  EXPECT_TRUE(a.app.ok("restore_database", {{"path", listed[0]["path"]}, {"passphrase", "moving-1"}}).is_null());

  a.app.sign_in_as(2, "manager");
  EXPECT_EQ(a.app.err("backup_folder"), kOwner);
}

// ----------------------------------------------------------- killed midway

// A live database of some megabytes, so that a backup or a restore takes
// long enough for kills to land inside it.
void fill_live_rows(sql::Connection& c, int rows) {
  in_transaction(c, [&] {
    for (int i = 0; i < rows; ++i)
      sql::Stmt(c, "INSERT INTO customers (name, notes) VALUES (printf('Customer %05d', ?1), hex(randomblob(250)))")
          .bind(1, i)
          .run();
  });
}

void fill_live(DbState& d) {
  d.with_conn([](sql::Connection& c) {
    c.exec("INSERT INTO settings (key, value) VALUES ('which', 'live')");
    fill_live_rows(c, 8000);
  });
}

int64_t customers_in(sql::Connection& c) { return sql::query_int(c, "SELECT COUNT(*) FROM customers"); }

// The copy goes in steps: between two of them the lock is free, another
// command answers and writes, and what it wrote (a row changed in a page
// already copied, a row added) is in the backup, which the progress told of.
TEST(BackupDatabase, OtherWorkGoesOnBetweenTheStepsAndIsInTheCopy) {
  OwnerApp a;
  a.exec("INSERT INTO settings (key, value) VALUES ('which', 'before')");
  a.app.db->with_conn([](sql::Connection& c) { fill_live_rows(c, 30000); });
  EXPECT_EQ(a.app.ok("backup_progress"), json());
  std::mutex mu;
  std::condition_variable cv;
  bool paused = false, written = false;
  std::vector<json> seen;
  db::set_backup_step_hook([&](const BackupProgress& p) {
    std::unique_lock<std::mutex> l(mu);
    if (paused) return;
    paused = true;
    cv.notify_all();
    // Bounded only for the failing case: a lock held across the steps keeps the write out.
    cv.wait_for(l, std::chrono::seconds(20), [&] { return written; });
    EXPECT_LT(p.copied, p.total);
  });
  std::string path;
  std::thread backup(
      [&] { path = db::backup_database(*a.app.db, a.app.dir.path / "stepped.db", "step-pass").string(); });
  bool between_steps = false;
  {
    std::unique_lock<std::mutex> l(mu);
    between_steps = cv.wait_for(l, std::chrono::seconds(60), [&] { return paused; });
  }
  if (!between_steps) {
    backup.join();
    db::set_backup_step_hook(nullptr);
    FAIL() << "the backup was made in one step";
  }
  const json progress = a.app.ok("backup_progress");
  a.exec("UPDATE settings SET value = 'during' WHERE key = 'which'");
  a.exec("INSERT INTO customers (name) VALUES ('Written Meanwhile')");
  {
    std::lock_guard<std::mutex> l(mu);
    written = true;
  }
  cv.notify_all();
  backup.join();
  db::set_backup_step_hook(nullptr);
  EXPECT_GT(progress.value("copied", 0), 0) << progress;
  EXPECT_LT(progress.value("copied", 0), progress.value("total", 0)) << progress;
  EXPECT_EQ(a.app.ok("backup_progress"), json());
  sql::Connection b = sql::Connection::open(path, false);
  sqlite3_key_v2(b.handle(), "main", "step-pass", 9);
  EXPECT_EQ(testing::text(b, "PRAGMA quick_check"), "ok");
  EXPECT_EQ(setting(b, "which"), "during");
  EXPECT_EQ(sql::query_int(b, "SELECT COUNT(*) FROM customers WHERE name = 'Written Meanwhile'"), 1);
  EXPECT_EQ(sql::query_int(b, "SELECT COUNT(*) FROM customers"), 30001);
  b.close();
  // And it restores.
  db::restore_database(a.live(), path, "step-pass");
  EXPECT_TRUE(fs::exists(a.pending()));
}

// Each round kills the child's first backup a random part of the way in
// (the first round lets one finish, to time it). Backups that finished
// before a kill take the next free name in the series.
TEST(BackupDatabase, KilledMidwayLeavesNothingListedOrRestorable) {
  testing::KillDatabase store(fill_live);
  const fs::path live = store.path;
  const fs::path folder = store.dir.path / "backups";
  fs::create_directories(folder);
  const fs::path target = folder / "tavrel-backup-2025-01-02_030405.db";
  testing::Killer killer(store, 4242);
  std::set<std::string> checked;
  for (int round = 0; round < 8; ++round) {
    killer.round([&](testing::KillChild& child, int64_t) { db::backup_database(child.db, target, "kill-pass"); }, 0, 0);
    SCOPED_TRACE("round " + std::to_string(round));
    // Every backup listed is complete under its passphrase.
    for (auto& e : fs::directory_iterator(folder)) {
      std::string name = e.path().filename().string();
      if (e.path().extension() != ".db") continue;
      if (!checked.insert(name).second) continue;
      sql::Connection b = sql::Connection::open(e.path().string(), false);
      sqlite3_key_v2(b.handle(), "main", "kill-pass", 9);
      EXPECT_EQ(testing::text(b, "PRAGMA quick_check"), "ok") << name;
      EXPECT_EQ(customers_in(b), 8000) << name;
    }
    // A partial left behind, chosen by hand, is refused unless the kill
    // came after its copy was complete.
    for (auto& e : fs::directory_iterator(folder)) {
      if (e.path().extension() != ".partial") continue;
      try {
        db::restore_database(live, e.path(), "kill-pass");
      } catch (const AppError&) {
        EXPECT_FALSE(fs::exists(db::pending_restore_path(live)));
        continue;
      }
      fs::path probe = store.dir.path / "probe" / "tavrel.db";
      fs::create_directories(probe.parent_path());
      fs::rename(db::pending_restore_path(live), probe);
      sql::Connection p = db::open(probe);
      EXPECT_EQ(customers_in(p), 8000) << "an unfinished backup was accepted";
      p.close();
      fs::remove_all(probe.parent_path());
    }
  }
  killer.summary("backups", 3);
  sql::Connection c = testing::reopen_checked(live);
  EXPECT_EQ(customers_in(c), 8000);
  // The next backup clears what the killed ones left.
  DbState d(std::move(c));
  db::backup_database(d, target, "kill-pass");
  for (auto& e : fs::directory_iterator(folder)) EXPECT_EQ(e.path().extension(), ".db") << e.path();
}

// As above for restores: each round kills the child's first restore a random
// part of the way in, and the next start finds a whole staged copy or none.
TEST(RestoreDatabase, KilledMidwayStagesAWholeCopyOrNothingAndStartUpClearsTheRest) {
  testing::KillDatabase store(fill_live);
  const fs::path live = store.path;
  const fs::path backup = store.dir.path / "backup.db";
  {
    DbState d(db::open(live));
    testing::exec(d, "UPDATE settings SET value = 'backup' WHERE key = 'which'");
    db::backup_database(d, backup, "kill-pass");
    testing::exec(d, "UPDATE settings SET value = 'live' WHERE key = 'which'");
  }
  testing::Killer killer(store, 2024);
  int left_work_files = 0;
  for (int round = 0; round < 6; ++round) {
    killer.round([&](testing::KillChild&, int64_t) { db::restore_database(live, backup, "kill-pass"); }, 0, 0);
    SCOPED_TRACE("round " + std::to_string(round));
    for (auto& e : fs::directory_iterator(store.dir.path))
      if (e.path().filename().string().rfind("tavrel.restore-", 0) == 0 &&
          e.path().filename() != "tavrel.restore-pending")
        ++left_work_files;
    bool staged = fs::exists(db::pending_restore_path(live));
    {
      // Start-up: the staged copy, if any, is whole; the work files are gone.
      sql::Connection c = testing::reopen_checked(live);
      EXPECT_EQ(customers_in(c), 8000);
      std::string which = setting(c, "which");
      if (staged) {
        EXPECT_EQ(which, "backup");
      }
      c.exec("UPDATE settings SET value = 'live' WHERE key = 'which'");
    }
    for (auto& e : fs::directory_iterator(store.dir.path))
      EXPECT_EQ(e.path().filename().string().find("restore"), std::string::npos) << e.path();
  }
  killer.summary("restores", 3);
  EXPECT_GE(left_work_files, 1) << "no kill left a work file for start-up to clear";
}

}  // namespace
}  // namespace tavrel
