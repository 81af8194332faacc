// Crash safety and damaged files: a writer killed with SIGKILL in the middle
// of committed writes loses nothing it acknowledged; damaged copies of the
// database or of a backup are refused and never replace good data.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "db/db.h"
#include "db/maintenance.h"
#include "commands/registry.h"
#include "db/held.h"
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
               EXPECT_EQ(sql::query_int(c,
                                        "SELECT COUNT(*) FROM (SELECT tx FROM stress GROUP BY tx "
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
    {"flipped byte in the salt",
     [](std::string s) {
       s[3] ^= 0x01;
       return s;
     }},
    {"flipped byte in page 1",
     [](std::string s) {
       s[2000] ^= 0x40;
       return s;
     }},
    {"flipped byte in the last page",
     [](std::string s) {
       s[s.size() - 2000] ^= 0x01;
       return s;
     }},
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

// Files removed or replaced under a running program, which then goes on
// writing through the command table and is killed. A journal that is no
// longer at its name is written back into the database before the next write
// and a new one begun there, so every write goes on and survives the kill. A
// database file that is no longer at its name refuses every write from the
// next one on (reads go on), after writing its journal back into the file the
// program holds: the moved file then holds every write acknowledged before,
// and the journal left at the name is empty, never replayed onto the file put
// there.
TEST(FilesUnderTheProgram, NothingAcknowledgedIsLostWhenTheDatabaseOrItsJournalIsMovedAway) {
  testing::KillDatabase other;  // a shop of its own, to put in the place of the one at work
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> change;
    bool writes_go_on;
    const char* shop;  // where the shop's file is afterwards, within the folder; none when it is gone
  };
  const auto move_away = [](const fs::path& dir) {
    fs::create_directory(dir / "moved");
    fs::rename(dir / "tavrel.db", dir / "moved" / "tavrel.db");
  };
  const Case cases[] = {
      {"the journal removed", [](const fs::path& dir) { fs::remove(dir / "tavrel.db-wal"); }, true, "tavrel.db"},
      {"the journal and its index removed",
       [](const fs::path& dir) {
         fs::remove(dir / "tavrel.db-wal");
         fs::remove(dir / "tavrel.db-shm");
       },
       true, "tavrel.db"},
      {"the journal replaced",
       [](const fs::path& dir) {
         std::ofstream(dir / "journal.new") << "a file of another program";
         fs::rename(dir / "journal.new", dir / "tavrel.db-wal");
       },
       true, "tavrel.db"},
      {"the database renamed", move_away, false, "moved/tavrel.db"},
      {"the database replaced by another shop",
       [&](const fs::path& dir) {
         move_away(dir);
         fs::copy_file(other.path, dir / "tavrel.db");
       },
       false, "moved/tavrel.db"},
      {"the database removed", [](const fs::path& dir) { fs::remove(dir / "tavrel.db"); }, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::KillDatabase shop;
    const fs::path dir = shop.path.parent_path();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      std::string fault;
      try {
        // Never closed: the kill ends it with its connection open.
        KillChild& child = *new KillChild(shop.path, shop.owner);
        db::watch_files(child.db);
        auto create = [&](const std::string& name) {
          return *commands::dispatch_command(child.services, "create_customer", {{"input", {{"name", name}}}});
        };
        if (!create("Before").ok) fault = "the first customer was refused";
        c.change(dir);
        for (int i = 0; i < 50 && fault.empty(); ++i) {
          const auto out = create("After " + std::to_string(i));
          if (c.writes_go_on && !out.ok) fault = "a write was refused: " + out.json;
          if (!c.writes_go_on && (out.ok || out.json != commands::error_json(db::kDatabaseMoved)))
            fault = "a write was answered " + out.json;
        }
        const auto read = commands::dispatch_command(child.services, "list_customers", nlohmann::json::object());
        if (fault.empty() && !read->ok) fault = "a read was refused: " + read->json;
      } catch (const std::exception& e) {
        fault = e.what();
      }
      (void)!write(fds[1], fault.data(), fault.size());
      kill(getpid(), SIGKILL);  // as a power cut would end it: nothing closed
    }
    close(fds[1]);
    std::string fault;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) fault.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(fault, "");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended otherwise: " << status;

    if (c.shop) {
      sql::Connection after = testing::reopen_checked(dir / c.shop);
      EXPECT_EQ(testing::count(after, "SELECT COUNT(*) FROM customers WHERE name = 'Before'"), 1);
      EXPECT_EQ(testing::count(after, "SELECT COUNT(*) FROM customers WHERE name LIKE 'After %'"),
                c.writes_go_on ? 50 : 0);
      EXPECT_EQ(testing::count(after, "SELECT COUNT(*) FROM employees"), 1);
    }
    if (!c.writes_go_on) {
      std::error_code ec;
      EXPECT_TRUE(!fs::exists(dir / "tavrel.db-wal") || fs::file_size(dir / "tavrel.db-wal", ec) == 0)
          << "a journal with writes in it is left at the name";
      if (fs::exists(dir / "tavrel.db")) {
        sql::Connection put_there = testing::reopen_checked(dir / "tavrel.db");
        EXPECT_EQ(testing::count(put_there, "SELECT COUNT(*) FROM customers WHERE name = 'Before'"), 0);
      }
    }
  }
}

}  // namespace
}  // namespace tavrel
