// Crash safety and damaged files: a writer killed with SIGKILL in the middle
// of committed writes loses nothing it acknowledged; damaged copies of the
// database or of a backup are refused and never replace good data.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "db/db.h"
#include "db/maintenance.h"
#include "commands/registry.h"
#include "kill_harness.h"
#include "support/seed_all.h"
#include "support/shop.h"
#include "support/test_app_internals.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::KillChild;
using testing::TempDir;

const char* kNotOurs = "Could not open that backup - wrong passphrase, or not a Tavrel backup.";
const char* kCorrupt = "That backup file looks corrupted, so it can't be restored safely. Try an earlier backup.";

// The writer's one write: the next numbered transaction of three rows and a
// counter update; now and then a checkpoint or a full VACUUM after it, so
// that kills also land inside those.
void write_next_transaction(KillChild& child, int64_t) {
  child.db.with_conn([](sql::Connection& c) {
    int64_t tx = 0;
    in_transaction(c, [&] {
      tx = sql::query_int(c, "SELECT COALESCE(MAX(tx), 0) + 1 FROM stress");
      for (int r = 0; r < 3; ++r)
        sql::Stmt(c, "INSERT INTO stress (tx, payload) VALUES (?1, randomblob(700))").bind(1, tx).run();
      sql::Stmt(c, "UPDATE settings SET value = ?1 WHERE key = 'stress.last'").bind(1, std::to_string(tx)).run();
    });
    if (tx % 97 == 0) c.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    if (tx % 401 == 0) c.exec("VACUUM;");
  });
}

TEST(CrashSafety, KilledWriterLosesNoAcknowledgedWriteAndTheFileStaysSound) {
  testing::KillDatabase db([](DbState& d) {
    testing::exec(d,
                  "CREATE TABLE stress (id INTEGER PRIMARY KEY, tx INTEGER NOT NULL, payload BLOB);"
                  "INSERT INTO settings (key, value) VALUES ('stress.last', '0');");
  });
  testing::Killer killer(db, 12345);
  // Every acknowledged transaction is there whole; no transaction is there in part.
  killer.run(25, write_next_transaction, 5, 60, "SELECT COUNT(DISTINCT tx) FROM stress",
             [](sql::Connection& c, int64_t committed) {
               EXPECT_EQ(sql::query_int(c, "SELECT COALESCE(MAX(tx), 0) FROM stress"), committed);
               EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM (SELECT tx FROM stress GROUP BY tx "
                                           "HAVING COUNT(*) <> 3)"),
                         0);
               EXPECT_EQ(sql::query_int(c, "SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'stress.last'"),
                         committed);
             });
  EXPECT_GT(killer.acknowledged(), 100) << "the writer barely wrote; the kills proved little";
  killer.summary("numbered transactions", 10);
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

// A database with enough rows to span many pages, in the program's own
// tables (a restore accepts no table the program does not make).
void fill(sql::Connection& c) {
  in_transaction(c, [&] {
    for (int i = 0; i < 3000; ++i)
      sql::Stmt(c, "INSERT INTO customers (name) VALUES (printf('row %08d', ?1))").bind(1, i).run();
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
      if (!refused) refused = sql::query_int(c, "SELECT COUNT(*) FROM customers") != 3000;
    } catch (const AppError& e) {
      refused = true;
      EXPECT_FALSE(e.detail().empty()) << d.what;
    }
    EXPECT_TRUE(refused) << d.what;
  }
  EXPECT_EQ(read_file(good), original);
  sql::Connection c = db::open(good);
  EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM customers"), 3000);
}

TEST(DamagedFiles, ADamagedBackupIsRefusedAndReplacesNothing) {
  testing::AppFixture a;
  a.app.db->with_conn([](sql::Connection& c) { fill(c); });
  a.exec("INSERT INTO settings (key, value) VALUES ('which', 'live')");
  fs::path live = a.app.dir.path / "tavrel.db";
  fs::path backup = a.app.dir.path / "good-backup.db";
  db::backup_database(*a.app.db, backup, "backup-pass");
  // An earlier good restore is already staged.
  db::restore_database(live, backup, "backup-pass");
  const std::string staged = read_file(db::pending_restore_path(live));
  const std::string original = read_file(backup);
  for (const Damage& d : kDamages) {
    fs::path copy = a.app.dir.path / (std::string("damaged-") + std::to_string(&d - kDamages) + ".db");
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
  EXPECT_EQ(a.text("SELECT value FROM settings WHERE key = ?1", "which"), "live");
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM customers"), 3000);
}

TEST(CrashSafety, ARestoreKilledWhileStagingNeverLeavesAHalfWrittenStagedFile) {
  testing::KillDatabase live([](DbState& d) {
    d.with_conn([](sql::Connection& c) {
      in_transaction(c, [&] {
        for (int i = 0; i < 20000; ++i)
          sql::Stmt(c, "INSERT INTO customers (name, notes) VALUES ('Big', hex(randomblob(250)))").run();
      });
    });
  });
  fs::path backup;
  {
    DbState d(db::open(live.path));
    backup = db::backup_database(d, live.dir.path / "backup.db", "kill-pass");
  }
  testing::Killer killer(live, 777);
  for (int round = 0; round < 5; ++round) {
    killer.round([&](KillChild&, int64_t) { db::restore_database(live.path, backup, "kill-pass"); }, 0, 1);
    fs::path pending = db::pending_restore_path(live.path);
    if (!fs::exists(pending)) continue;
    // Whatever is staged is a complete copy under the machine key.
    fs::path probe = live.dir.path / ("probe" + std::to_string(round)) / "tavrel.db";
    fs::create_directories(probe.parent_path());
    fs::copy_file(pending, probe);
    sql::Connection c = testing::reopen_checked(probe);
    EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM customers"), 20000) << "round " << round;
  }
  killer.summary("restore staging", 3);
}

TEST(LockSharing, CommandsWaitForAVacuumRunningOnAnotherThreadAndThenSucceed) {
  testing::AppFixture a;
  a.app.db->with_conn([](sql::Connection& c) { fill(c); });
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) maintenance::optimize_database(*a.app.db);
  });
  for (int i = 0; i < 50; ++i) {
    auto r = a.app.call("get_settings");
    EXPECT_TRUE(r.ok) << r.error();
  }
  worker.join();
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM customers"), 3000);
}

// While a restore waits for the restart, each command either is refused
// before it runs or writes nothing at all. The engine is set to refuse every
// write, so a command left open that writes shows here as its error.
TEST(StagedRestore, EveryCommandIsRefusedBeforeItRunsOrWritesNothing) {
  testing::TestApp app;
  testing::seed_whole_shop(*app.db, testing::whole_shop_sizes(testing::Scale::Small, 5));
  const int64_t owner = testing::read_seeded_shop(*app.db).employees.front();
  app.app.restore_staged = true;
  testing::exec(*app.db, "PRAGMA query_only = ON");
  int reads = 0;
  for (const auto& [name, cmd] : commands::table().all()) {
    app.sign_in_as(owner, "owner");
    auto answer = app.call(name, nlohmann::json::parse(cmd.sample_args().dump()));
    std::string error = answer.ok ? "" : answer.error();
    if (cmd.writes) {
      EXPECT_EQ(error, commands::kRestoreWaiting) << name;
    } else {
      ++reads;
      EXPECT_NE(error, commands::kRestoreWaiting) << name;
      EXPECT_EQ(error.find("readonly"), std::string::npos) << name << " writes: " << error;
    }
  }
  EXPECT_GT(reads, 40);
}

}  // namespace
}  // namespace tavrel
