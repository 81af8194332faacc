// Crash safety and damaged files: a writer killed with SIGKILL in the middle
// of committed writes loses nothing it acknowledged; damaged copies of the
// database or of a backup are refused and never replace good data.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "db/db.h"
#include "db/maintenance.h"
#include "support/support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestApp;

const char* kNotOurs = "Could not open that backup - wrong passphrase, or not a Tavrel backup.";
const char* kCorrupt = "That backup file looks corrupted, so it can't be restored safely. Try an earlier backup.";

// The child: numbered transactions of three rows and a counter update each,
// reporting every committed number on `ack`; now and then a checkpoint or a
// full VACUUM, so that kills also land inside those.
[[noreturn]] void write_until_killed(const fs::path& path, int ack) {
  try {
    sql::Connection c = db::open(path);
    c.exec(
        "CREATE TABLE IF NOT EXISTS stress (id INTEGER PRIMARY KEY, tx INTEGER NOT NULL, payload BLOB);"
        "INSERT OR IGNORE INTO settings (key, value) VALUES ('stress.last', '0');");
    int64_t tx = sql::query_int(c, "SELECT COALESCE(MAX(tx), 0) FROM stress");
    for (;;) {
      ++tx;
      in_transaction(c, [&] {
        for (int r = 0; r < 3; ++r)
          sql::Stmt(c, "INSERT INTO stress (tx, payload) VALUES (?1, randomblob(700))").bind(1, tx).run();
        sql::Stmt(c, "UPDATE settings SET value = ?1 WHERE key = 'stress.last'").bind(1, std::to_string(tx)).run();
      });
      if (write(ack, &tx, sizeof tx) != sizeof tx) _exit(3);
      if (tx % 97 == 0) c.exec("PRAGMA wal_checkpoint(TRUNCATE);");
      if (tx % 401 == 0) c.exec("VACUUM;");
    }
  } catch (...) {
    _exit(2);
  }
}

TEST(CrashSafety, KilledWriterLosesNoAcknowledgedWriteAndTheFileStaysSound) {
  TempDir t;
  fs::path path = t.path / "tavrel.db";
  { db::open(path); }
  std::mt19937 rng(12345);
  std::set<int64_t> acked;
  const int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      write_until_killed(path, fds[1]);
    }
    close(fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + rng() % 200));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with status " << status << " in round " << round;
    int64_t tx;
    while (read(fds[0], &tx, sizeof tx) == sizeof tx) acked.insert(tx);
    close(fds[0]);

    sql::Connection c = db::open(path);
    sql::Stmt check(c, "PRAGMA quick_check");
    ASSERT_TRUE(check.step());
    ASSERT_EQ(check.text(0), "ok") << "round " << round;
    if (acked.empty()) continue;
    // Every acknowledged transaction is there whole; no transaction is there in part.
    int64_t max_acked = *acked.rbegin();
    EXPECT_GE(sql::query_int(c, "SELECT MAX(tx) FROM stress"), max_acked);
    EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM (SELECT tx FROM stress GROUP BY tx HAVING COUNT(*) <> 3)"), 0);
    EXPECT_EQ(sql::query_int(c, "SELECT COUNT(DISTINCT tx) FROM stress"), sql::query_int(c, "SELECT MAX(tx) FROM stress"));
    EXPECT_EQ(sql::query_int(c, "SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'stress.last'"),
              sql::query_int(c, "SELECT MAX(tx) FROM stress"));
  }
  EXPECT_GT(acked.size(), 100u) << "the writer barely wrote; the kills proved little";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

struct Damage {
  const char* what;
  std::string (*apply)(std::string);
};
const Damage kDamages[] = {
    {"cut to half", [](std::string s) { return s.substr(0, s.size() / 2); }},
    {"cut inside the last page", [](std::string s) { return s.substr(0, s.size() - 100); }},
    {"cut to 10 bytes", [](std::string s) { return s.substr(0, 10); }},
    {"flipped byte in the salt", [](std::string s) { s[3] ^= 0x01; return s; }},
    {"flipped byte in page 1", [](std::string s) { s[2000] ^= 0x40; return s; }},
    {"flipped byte in the last page", [](std::string s) { s[s.size() - 2000] ^= 0x01; return s; }},
};

// A database with enough rows to span many pages.
void fill(sql::Connection& c) {
  c.exec("CREATE TABLE bulk (v TEXT)");
  in_transaction(c, [&] {
    for (int i = 0; i < 3000; ++i) sql::Stmt(c, "INSERT INTO bulk VALUES (printf('row %08d', ?1))").bind(1, i).run();
  });
  c.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

TEST(DamagedFiles, ADamagedDatabaseNeverReadsAsGoodData) {
  TempDir t;
  fs::path good = t.path / "good" / "tavrel.db";
  {
    sql::Connection c = db::open(good);
    fill(c);
  }
  const std::string original = read_file(good);
  for (const Damage& d : kDamages) {
    fs::path copy = t.path / d.what / "tavrel.db";
    fs::create_directories(copy.parent_path());
    write_file(copy, d.apply(original));
    bool refused = false;
    try {
      sql::Connection c = db::open(copy);
      sql::Stmt q(c, "PRAGMA quick_check");
      refused = !q.step() || q.text(0) != "ok";
      if (!refused) refused = sql::query_int(c, "SELECT COUNT(*) FROM bulk") != 3000;
    } catch (const AppError& e) {
      refused = true;
      EXPECT_FALSE(e.detail().empty()) << d.what;
    }
    EXPECT_TRUE(refused) << d.what;
  }
  EXPECT_EQ(read_file(good), original);
  sql::Connection c = db::open(good);
  EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM bulk"), 3000);
}

TEST(DamagedFiles, ADamagedBackupIsRefusedAndReplacesNothing) {
  TestApp a;
  a.db->with_conn([](sql::Connection& c) {
    fill(c);
    c.exec("INSERT INTO settings (key, value) VALUES ('which', 'live')");
  });
  fs::path live = a.dir.path / "tavrel.db";
  fs::path backup = a.dir.path / "good-backup.db";
  db::backup_database(*a.db, backup, "backup-pass");
  // An earlier good restore is already staged.
  db::restore_database(live, backup, "backup-pass");
  const std::string staged = read_file(db::pending_restore_path(live));
  const std::string original = read_file(backup);
  for (const Damage& d : kDamages) {
    fs::path copy = a.dir.path / (std::string("damaged-") + std::to_string(&d - kDamages) + ".db");
    write_file(copy, d.apply(original));
    try {
      db::restore_database(live, copy, "backup-pass");
      ADD_FAILURE() << d.what << ": restored";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Message) << d.what << ": " << e.display();
      EXPECT_TRUE(e.display() == kNotOurs || e.display() == kCorrupt) << d.what << ": " << e.display();
      if (std::string(d.what) == "flipped byte in the last page") {
        EXPECT_EQ(e.display(), kCorrupt);
      }
    }
    EXPECT_EQ(read_file(db::pending_restore_path(live)), staged) << d.what;
  }
  a.db->with_conn([](sql::Connection& c) {
    EXPECT_EQ(sql::query_opt_text(c, "SELECT value FROM settings WHERE key = ?1", "which"), "live");
    EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM bulk"), 3000);
  });
}

TEST(CrashSafety, ARestoreKilledWhileStagingNeverLeavesAHalfWrittenStagedFile) {
  TempDir t;
  fs::path live = t.path / "tavrel.db";
  fs::path backup = t.path / "backup.db";
  {
    DbState d(db::open(live));
    d.with_conn([](sql::Connection& c) {
      c.exec("CREATE TABLE big (b BLOB)");
      in_transaction(c, [&] {
        for (int i = 0; i < 20000; ++i) sql::Stmt(c, "INSERT INTO big VALUES (randomblob(500))").run();
      });
    });
    db::backup_database(d, backup, "kill-pass");
  }
  std::mt19937 rng(777);
  for (int round = 0; round < 6; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        for (;;) db::restore_database(live, backup, "kill-pass");
      } catch (...) {
        _exit(2);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 900));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "restore loop ended with status " << status;
    fs::path pending = db::pending_restore_path(live);
    if (!fs::exists(pending)) continue;
    // Whatever is staged is a complete copy under the machine key.
    fs::path probe = t.path / ("probe" + std::to_string(round)) / "tavrel.db";
    fs::create_directories(probe.parent_path());
    fs::copy_file(pending, probe);
    sql::Connection c = db::open(probe);
    sql::Stmt q(c, "PRAGMA quick_check");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), "ok") << "round " << round;
    EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM big"), 20000);
  }
}

TEST(LockSharing, CommandsWaitForAVacuumRunningOnAnotherThreadAndThenSucceed) {
  TestApp a;
  a.db->with_conn([](sql::Connection& c) { fill(c); });
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) maintenance::optimize_database(*a.db);
  });
  for (int i = 0; i < 50; ++i) {
    auto r = a.call("get_settings");
    EXPECT_TRUE(r.ok) << r.error();
  }
  worker.join();
  a.db->with_conn([](sql::Connection& c) { EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM bulk"), 3000); });
}

}  // namespace
}  // namespace tavrel
