// Crash safety and damaged files: a writer killed with SIGKILL in the middle
// of committed writes loses nothing it acknowledged; damaged copies of the
// database or of a backup are refused and never replace good data.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <thread>

#include "db/db.h"
#include "db/maintenance.h"
#include "commands/registry.h"
#include "db/held.h"
#include "kill_harness.h"
#include "support/seed_all.h"
#include "support/shop.h"
#include "support/test_app_internals.h"
#include "shell/startup.h"
#include "shell/startup_stop.h"
#include "workers.h"
#include "db/file_watch.h"
#include "notify/notify.h"
#include "sqlite3.h"
#include "support/env_guard.h"
#include "support/peer.h"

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
    // A copy writes the schema's triggers last, so the last page may hold
    // the schema; the middle of the file holds rows.
    {"flipped byte in a page of rows",
     [](std::string s) {
       s[s.size() / 2 + 2000] ^= 0x01;
       return s;
     }},
};

// A database with enough rows to span many pages, in the program's own
// tables (a restore accepts no table the program does not make): enough
// that the middle of the file is rows, whatever the schema's pages.
constexpr int64_t kRows = 12000;
void fill(sql::Connection& c) {
  in_transaction(c, [&] {
    for (int64_t i = 0; i < kRows; ++i)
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
      if (!refused) refused = sql::query_int(c, "SELECT COUNT(*) FROM customers") != kRows;
    } catch (const AppError& e) {
      refused = true;
      EXPECT_FALSE(e.detail().empty()) << d.what;
    }
    EXPECT_TRUE(refused) << d.what;
  }
  EXPECT_EQ(read_file(good), original);
  sql::Connection c = db::open(good);
  EXPECT_EQ(sql::query_int(c, "SELECT COUNT(*) FROM customers"), kRows);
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
      if (std::string(d.what) == "flipped byte in a page of rows") {
        EXPECT_EQ(e.display(), kCorrupt);
      }
    }
    EXPECT_EQ(read_file(db::pending_restore_path(live)), staged) << d.what;
  }
  EXPECT_EQ(a.text("SELECT value FROM settings WHERE key = ?1", "which"), "live");
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM customers"), kRows);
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
  EXPECT_EQ(a.count("SELECT COUNT(*) FROM customers"), kRows);
}

// While a restore waits for the restart, each command either is refused
// before it runs or writes nothing at all. The engine is set to refuse every
// write, so a command left open that writes shows here as its error.
TEST(StagedRestore, EveryCommandIsRefusedBeforeItRunsOrWritesNothing) {
  testing::TestApp app;
  testing::seed_whole_shop(*app.db, testing::whole_shop_sizes(testing::Scale::Small, 5));
  const int64_t owner = testing::read_seeded_shop(*app.db).employees.front();
  // A restore really staged: a backup of the shop itself.
  app.sign_in_as(owner, "owner");
  const std::string backup = app.ok("backup_database", {{"passphrase", "staged-pass"}});
  app.ok("restore_database", {{"path", backup}, {"passphrase", "staged-pass"}});
  ASSERT_EQ(app.db->restore_state(), DbState::Restore::staged);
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

// Files removed, replaced or cut short under a running program, which goes
// on writing through the command table and then ends: killed with SIGKILL,
// or stopped by SIGTERM (which writes the journal back and closes the
// database, when that is still safe). The program is started in a child as
// it starts, on a new shop made there. The next start must open the shop at
// its name with every row the program acknowledged, whole.
//
// A journal removed or replaced is written back into the database and a new
// one begun at its name: every write goes on. Anything else refuses every
// write from the next one on (reads go on), after writing what the program
// holds back under the shop's name, keeping a file found there beside it
// under a dated name that the refusal gives; a backup still works.
enum class Ending { killed, stopped };

struct FileAct {
  const char* what;
  std::function<void(const fs::path& dir)> act;
  std::string_view refusal;  // how a write is refused afterwards; empty when writes go on
  bool keeps_found;          // a file is found at the name, and kept beside it
  // What the kept file must be: what was put there, never written to.
  std::function<void(const fs::path& kept)> kept_is = {};
};

void cut_file(const fs::path& p, std::uintmax_t size) { fs::resize_file(p, size); }

std::string random_bytes(size_t n) {
  std::mt19937 rng(4242);
  std::string s(n, '\0');
  for (char& ch : s) ch = static_cast<char>(rng());
  return s;
}

// `n` hexadecimal digits that don't compress (as a photo's bytes wouldn't).
std::string random_hex(size_t n) {
  std::mt19937 rng(77);
  std::string s(n, '0');
  for (char& ch : s) ch = "0123456789abcdef"[rng() % 16];
  return s;
}

// Random bytes written over the whole file in place: same size, same inode.
void overwrite_in_place(const fs::path& p) {
  // A file's times move by the system clock's tick: a write in place within
  // the tick of the engine's last one leaves no mark the watch can see (a
  // careless hand is never that quick; its cut is seen by the size).
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::string bytes = random_bytes(static_cast<size_t>(fs::file_size(p)));
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a command that must succeed; its failure ends the child.
nlohmann::json call_ok(commands::Services& services, std::string_view name, const nlohmann::json& args) {
  auto out = commands::dispatch_command(services, name, args);
  if (!out || !out->ok) throw std::runtime_error(std::string(name) + " failed: " + (out ? out->json : "none"));
  return nlohmann::json::parse(out->json);
}

// The shop's name changed from the one a new shop gets.
void name_the_shop(commands::Services& services) {
  nlohmann::json settings = call_ok(services, "get_settings", nlohmann::json::object());
  settings["shop_name"] = "Olive's Repairs";
  call_ok(services, "save_settings", {{"settings", settings}});
}

// The program, started in the child as it starts (the data folder's lock,
// the database held and watched, the workers running) on a new shop, which
// it then makes: its owner signed in and its name given. `stop` is the
// program's stop by SIGTERM.
commands::Services& start_program(const fs::path& dir, std::function<void()>& stop) {
  ::setenv("TAVREL_DATA_DIR", dir.c_str(), 1);
  shell::catch_stop_signals();
  shell::AppState& st = *new shell::AppState;  // never destroyed: the ending ends the process
  shell::setup_app(st, std::chrono::steady_clock::now());
  const int64_t owner =
      call_ok(st.services, "create_employee", {{"input", {{"name", "Olive"}, {"role", "owner"}}}}).get<int64_t>();
  call_ok(st.services, "sign_in_employee", {{"id", owner}, {"password", nullptr}});
  name_the_shop(st.services);
  // The start's maintenance cycle has ended (or will find the gate closed and
  // not run): the files are acted on between writes, not inside one.
  if (st.db->close(std::chrono::seconds(30), WriteGate::Pass()) != WriteGate::Closed::yes)
    throw std::runtime_error("the start's maintenance did not end");
  st.db->reopen();
  stop = [&st] {
    ::kill(::getpid(), SIGTERM);
    pollfd asked{shell::stop_requests(), POLLIN, 0};
    while (::poll(&asked, 1, -1) <= 0) {
    }
    shell::stop_app(st, 0);
  };
  return st.services;
}

// A shop made in the child through the database layer alone, with its owner
// signed in and its files watched as the program watches them (no workers).
KillChild& make_shop(const fs::path& path) {
  KillChild& child = *new KillChild(path, 0);  // never closed: the ending ends it
  const int64_t owner = employees::create_employee(child.db, NewEmployee{"Olive", "owner", std::nullopt});
  session::set_signed_in(child.session, owner, "owner", nlohmann::json::object());
  name_the_shop(child.services);
  db::watch_files(child.db);
  return child;
}

// Runs `work` in a child that then ends as `ending` says: killed, or stopped
// by the `stop` that `work` gives. What went wrong in it, empty when nothing did.
std::string in_child(Ending ending, const std::function<std::string(std::function<void()>& stop)>& work) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(fds[0]);
    std::string fault;
    std::function<void()> stop;
    try {
      fault = work(stop);
    } catch (const std::exception& e) {
      fault += e.what();
    }
    if (ending == Ending::stopped && !stop) fault += " no stop to end with";
    (void)!write(fds[1], fault.data(), fault.size());
    close(fds[1]);
    if (ending == Ending::stopped && stop) stop();  // ends the process
    kill(getpid(), SIGKILL);                        // as a power cut would end it: nothing closed
  }
  close(fds[1]);
  std::string fault;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) fault.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const bool as_meant = ending == Ending::killed ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                                                 : WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!as_meant) fault += " the child ended otherwise: " + std::to_string(status);
  return fault;
}

// The shop as the next start opens it: whole, with `before` and `after`
// customers, its owner and its settings.
void expect_shop(const fs::path& path, int64_t before, int64_t after) {
  try {
    sql::Connection c = db::open(path);
    sql::Stmt check(c, "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    EXPECT_EQ(testing::count(c, "SELECT COUNT(*) FROM customers WHERE name LIKE 'Before %'"), before);
    EXPECT_EQ(testing::count(c, "SELECT COUNT(*) FROM customers WHERE name LIKE 'After %'"), after);
    EXPECT_EQ(testing::count(c, "SELECT COUNT(*) FROM employees WHERE name = 'Olive'"), 1);
    EXPECT_EQ(testing::count(c, "SELECT COUNT(*) FROM settings WHERE value = 'Olive''s Repairs'"), 1);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the shop does not open: " << e.what();
  }
}

// The files in `dir` whose names begin with `prefix` and end with `suffix`.
std::vector<std::string> names_in(const fs::path& dir, std::string_view prefix, std::string_view suffix = "") {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(name);
  }
  return out;
}

// Runs each act, with writes through the command table, the workers'
// cycles and a backup after it, then ends the program killed and stopped.
void expect_nothing_lost(const std::vector<FileAct>& acts) {
  for (const FileAct& a : acts) {
    for (Ending ending : {Ending::killed, Ending::stopped}) {
      SCOPED_TRACE(std::string(a.what) + (ending == Ending::killed ? ", then killed" : ", then stopped"));
      TempDir t;
      const fs::path dir = t.path;
      const std::string fault = in_child(ending, [&](std::function<void()>& stop) {
        commands::Services& services = start_program(dir, stop);
        auto create = [&](const std::string& name) {
          return *commands::dispatch_command(services, "create_customer", {{"input", {{"name", name}}}});
        };
        for (int i = 0; i < 5; ++i)
          if (!create("Before " + std::to_string(i)).ok) return std::string("a customer before was refused");
        a.act(dir);
        for (int i = 0; i < 50; ++i) {
          const auto out = create("After " + std::to_string(i));
          if (a.refusal.empty() && !out.ok) return "a write was refused: " + out.json;
          if (a.refusal.empty()) continue;
          const std::string text = out.ok ? "" : nlohmann::json::parse(out.json).get<std::string>();
          if (out.ok || text.rfind(a.refusal, 0) != 0) return "a write was answered " + out.json;
          // The refusal says where the shop is, and what became of a file found there.
          const auto kept = names_in(dir, "tavrel-found-", ".db");
          if (kept.size() != (a.keeps_found ? 1u : 0u)) return "kept beside the shop: " + std::to_string(kept.size());
          if (a.keeps_found && text.find(kept[0]) == std::string::npos)
            return "the refusal names no kept file: " + text;
          if (text.find("written back as tavrel.db") == std::string::npos) return "not written back: " + text;
        }
        const auto read = commands::dispatch_command(services, "list_customers", nlohmann::json::object());
        if (!read->ok) return "a read was refused: " + read->json;
        // The workers' cycles write too: they lose nothing and end nothing.
        workers::maintenance_cycle(*services.db);
        workers::notification_cycle(*services.db);
        // What the program holds can always be copied out.
        const auto backup = commands::dispatch_command(services, "backup_database", {{"passphrase", "backup-pass"}});
        if (!backup->ok) return "the backup was refused: " + backup->json;
        return std::string();
      });
      EXPECT_EQ(fault, "");
      expect_shop(dir / "tavrel.db", 5, a.refusal.empty() ? 50 : 0);
      EXPECT_EQ(names_in(dir, "tavrel.db.write-back"), std::vector<std::string>{});
      const auto kept = names_in(dir, "tavrel-found-", ".db");
      EXPECT_EQ(kept.size(), a.keeps_found ? 1u : 0u);
      if (a.kept_is && !kept.empty()) a.kept_is(dir / kept[0]);
      if (fs::exists(dir / "moved" / "tavrel.db")) {
        // The renamed file holds what was acknowledged before, too.
        sql::Connection moved = testing::reopen_checked(dir / "moved" / "tavrel.db");
        EXPECT_EQ(testing::count(moved, "SELECT COUNT(*) FROM customers WHERE name LIKE 'Before %'"), 5);
      }
    }
  }
}

TEST(FilesUnderTheProgram, NothingAcknowledgedIsLostWhenTheDatabaseIsMovedOrReplaced) {
  testing::KillDatabase other;  // a shop of its own, to put in the place of the one at work
  const auto move_away = [](const fs::path& dir) {
    fs::create_directory(dir / "moved");
    fs::rename(dir / "tavrel.db", dir / "moved" / "tavrel.db");
  };
  expect_nothing_lost({
      {"the database renamed", move_away, db::kDatabaseMoved, false},
      {"the database removed", [](const fs::path& dir) { fs::remove(dir / "tavrel.db"); }, db::kDatabaseMoved, false},
      {"the database replaced by another shop",
       [&](const fs::path& dir) {
         move_away(dir);
         fs::copy_file(other.path, dir / "tavrel.db");
       },
       db::kDatabaseMoved, true,
       [&](const fs::path& kept) {
         sql::Connection c = testing::reopen_checked(kept);
         EXPECT_EQ(testing::count(c, "SELECT COUNT(*) FROM customers"), 0);
         EXPECT_EQ(testing::count(c, "SELECT COUNT(*) FROM employees"), 1);
       }},
      {"the database replaced by a copy of itself",
       [](const fs::path& dir) {
         fs::copy_file(dir / "tavrel.db", dir / "copy.db");
         fs::rename(dir / "copy.db", dir / "tavrel.db");
       },
       db::kDatabaseMoved, true},
      {"random bytes renamed over the database",
       [](const fs::path& dir) {
         write_file(dir / "noise", random_bytes(64 * 1024));
         fs::rename(dir / "noise", dir / "tavrel.db");
       },
       db::kDatabaseMoved, true, [](const fs::path& kept) { EXPECT_EQ(read_file(kept), random_bytes(64 * 1024)); }},
  });
}

TEST(FilesUnderTheProgram, NothingAcknowledgedIsLostWhenTheDatabaseIsCutOrWrittenInPlace) {
  expect_nothing_lost({
      {"the database emptied in place before its first checkpoint",
       [](const fs::path& dir) { cut_file(dir / "tavrel.db", 0); }, db::kDatabaseCut, true},
      {"the database cut to half in place",
       [](const fs::path& dir) { cut_file(dir / "tavrel.db", fs::file_size(dir / "tavrel.db") / 2); }, db::kDatabaseCut,
       true},
      {"random bytes written over the database in place",
       [](const fs::path& dir) { overwrite_in_place(dir / "tavrel.db"); }, db::kDatabaseMoved, true},
  });
}

TEST(FilesUnderTheProgram, NothingAcknowledgedIsLostWhenTheJournalOrItsIndexIsMovedCutOrWrittenInPlace) {
  expect_nothing_lost({
      {"the journal removed", [](const fs::path& dir) { fs::remove(dir / "tavrel.db-wal"); }, "", false},
      {"the journal and its index removed",
       [](const fs::path& dir) {
         fs::remove(dir / "tavrel.db-wal");
         fs::remove(dir / "tavrel.db-shm");
       },
       "", false},
      {"the journal replaced",
       [](const fs::path& dir) {
         std::ofstream(dir / "journal.new") << "a file of another program";
         fs::rename(dir / "journal.new", dir / "tavrel.db-wal");
       },
       "", false},
      {"the journal emptied in place", [](const fs::path& dir) { cut_file(dir / "tavrel.db-wal", 0); }, db::kJournalCut,
       true},
      {"the journal cut to half in place",
       [](const fs::path& dir) { cut_file(dir / "tavrel.db-wal", fs::file_size(dir / "tavrel.db-wal") / 2); },
       db::kJournalCut, true},
      {"random bytes written over the journal in place",
       [](const fs::path& dir) { overwrite_in_place(dir / "tavrel.db-wal"); }, db::kJournalCut, true},
      {"the journal's index emptied", [](const fs::path& dir) { std::ofstream(dir / "tavrel.db-shm").close(); }, "",
       false},
      {"the journal and its index emptied (: > tavrel.db-*)",
       [](const fs::path& dir) {
         cut_file(dir / "tavrel.db-wal", 0);
         std::ofstream(dir / "tavrel.db-shm").close();
       },
       db::kJournalCut, true},
  });
}

// A background worker's cycle writes too (the weekly maintenance checkpoints
// and rewrites the database): after a journal removed or cut under the
// program, a cycle loses nothing either.
TEST(FilesUnderTheProgram, AWorkerCycleAfterAJournalRemovedOrCutLosesNothing) {
  const FileAct acts[] = {
      {"the journal removed", [](const fs::path& dir) { fs::remove(dir / "tavrel.db-wal"); }, "", false},
      {"the journal emptied in place", [](const fs::path& dir) { cut_file(dir / "tavrel.db-wal", 0); }, db::kJournalCut,
       true},
  };
  for (const FileAct& a : acts) {
    SCOPED_TRACE(a.what);
    TempDir t;
    const std::string fault = in_child(Ending::killed, [&](std::function<void()>&) {
      KillChild& child = make_shop(t.path / "tavrel.db");
      for (int i = 0; i < 5; ++i) child.call("create_customer", {{"input", {{"name", "Before " + std::to_string(i)}}}});
      a.act(t.path);
      workers::maintenance_cycle(child.db);
      workers::notification_cycle(child.db);
      return std::string();
    });
    EXPECT_EQ(fault, "");
    expect_shop(t.path / "tavrel.db", 5, 0);
  }
}

// A worker's cycle that writes without a checkpoint (a queued message marked
// sent) after the journal was removed: its write lands in the journal the
// next start reads, not in the one no name reaches.
TEST(FilesUnderTheProgram, AWorkerCycleThatWritesAfterTheJournalWasRemovedKeepsItsWrite) {
  testing::Peer gateway("sms_gateway.py");
  testing::EnvGuard env;
  env.set("TAVREL_SMS_API_BASE", gateway.url());
  TempDir t;
  const std::string fault = in_child(Ending::killed, [&](std::function<void()>&) {
    KillChild& child = make_shop(t.path / "tavrel.db");
    NotifyConfig cfg;
    cfg.sms_enabled = true;
    cfg.twilio_sid = "AC1";
    cfg.twilio_token = "tok";
    cfg.sms_from = "+1 999";
    notify::save_config(child.db, cfg);
    testing::exec(child.db, "INSERT INTO customers (id, name) VALUES (1000, 'Ann')");
    notify::enqueue_message(child.db, 1000, std::nullopt, "sms", "+44 7700 900000", std::nullopt, "Ready");
    fs::remove(t.path / "tavrel.db-wal");
    workers::notification_cycle(child.db);
    return std::string();
  });
  EXPECT_EQ(fault, "");
  EXPECT_EQ(gateway.records().size(), 1u);
  sql::Connection c = testing::reopen_checked(t.path / "tavrel.db");
  EXPECT_EQ(testing::count(c, "SELECT COUNT(*) FROM messages WHERE status = 'sent'"), 1);
}

// The engine never writes the page that holds its lock byte (at 1 GiB in a
// shop; moved low here), so every file past it has a page of nothing there:
// a shop that size takes writes as any other.
TEST(FilesUnderTheProgram, AShopPastTheLockPageTakesWrites) {
  constexpr unsigned kLockByte = 0x40000;  // 256 KiB
  TempDir t;
  const fs::path dir = t.path;
  const std::string fault = in_child(Ending::killed, [&](std::function<void()>& stop) {
    sqlite3_test_control(SQLITE_TESTCTRL_PENDING_BYTE, kLockByte);
    commands::Services& services = start_program(dir, stop);
    for (int i = 0; i < 5; ++i)
      call_ok(services, "create_customer", {{"input", {{"name", "Before " + std::to_string(i)}}}});
    // Photos' worth of notes, written into the database file past the lock page.
    for (int i = 0; i < 60; ++i)
      call_ok(services, "create_customer",
              {{"input", {{"name", "Filler " + std::to_string(i)}, {"notes", random_hex(9000)}}}});
    services.db->with_conn([&](sql::Connection& c) { db::write_back_journal(*services.db, c); });
    if (fs::file_size(dir / "tavrel.db") <= kLockByte + 65536)
      return std::string("the file did not grow past the lock page");
    for (int i = 0; i < 50; ++i) {
      const auto out = commands::dispatch_command(services, "create_customer",
                                                  {{"input", {{"name", "After " + std::to_string(i)}}}});
      if (!out->ok) return "a write was refused: " + out->json;
    }
    services.db->with_conn([&](sql::Connection& c) { db::write_back_journal(*services.db, c); });
    const auto backup = commands::dispatch_command(services, "backup_database", {{"passphrase", "backup-pass"}});
    if (!backup->ok) return "the backup was refused: " + backup->json;
    if (!names_in(dir, "tavrel-found-").empty()) return std::string("a file was kept beside the shop");
    return std::string();
  });
  EXPECT_EQ(fault, "");
  // Read back with the same lock page, as the shop's next start would.
  const std::string reopened = in_child(Ending::killed, [&](std::function<void()>&) {
    sqlite3_test_control(SQLITE_TESTCTRL_PENDING_BYTE, kLockByte);
    expect_shop(dir / "tavrel.db", 5, 50);
    return std::string(::testing::Test::HasFailure() ? "the shop did not open whole" : "");
  });
  EXPECT_EQ(reopened, "");
}

// A write-back on a full disk fails, and is tried again at every later write
// and backup (and at the stop) until there is room: then the shop is written
// back and the next start has everything.
TEST(FilesUnderTheProgram, AWriteBackThatFailedOnAFullDiskIsDoneOnceThereIsRoom) {
  for (Ending ending : {Ending::killed, Ending::stopped}) {
    for (bool room_before_end : {true, false}) {
      if (ending == Ending::killed && !room_before_end) continue;  // nothing would write it back
      SCOPED_TRACE(std::string(ending == Ending::killed ? "killed" : "stopped") +
                   (room_before_end ? ", room made while it ran" : ", room made at the stop"));
      TempDir t;
      const fs::path dir = t.path;
      // Outlives the child's work: the stop after it still asks the hook.
      std::atomic<bool> full{true};
      const std::string fault = in_child(ending, [&](std::function<void()>& stop) {
        commands::Services& services = start_program(dir, stop);
        for (int i = 0; i < 5; ++i)
          call_ok(services, "create_customer", {{"input", {{"name", "Before " + std::to_string(i)}}}});
        // Every new file the program writes meets the full disk.
        db::file_watch::set_write_hook([&full, dir](const std::string& path) {
          return !full || path == (dir / "tavrel.db").string() || path == (dir / "tavrel.db-wal").string();
        });
        fs::remove(dir / "tavrel.db");
        for (int i = 0; i < 3; ++i) {
          const auto out = commands::dispatch_command(services, "create_customer", {{"input", {{"name", "After"}}}});
          const std::string text = out->ok ? "" : nlohmann::json::parse(out->json).get<std::string>();
          if (text.find("could not write back") == std::string::npos) return "a write was answered " + out->json;
        }
        if (fs::exists(dir / "tavrel.db")) return std::string("something was put at the shop's name");
        if (commands::dispatch_command(services, "backup_database", {{"passphrase", "backup-pass"}})->ok)
          return std::string("a backup was written on a full disk");
        full = false;
        if (!room_before_end) return std::string();
        const auto out = commands::dispatch_command(services, "create_customer", {{"input", {{"name", "After"}}}});
        const std::string text = out->ok ? "" : nlohmann::json::parse(out->json).get<std::string>();
        if (text.find("written back as tavrel.db") == std::string::npos) return "a write was answered " + out->json;
        const auto backup = commands::dispatch_command(services, "backup_database", {{"passphrase", "backup-pass"}});
        if (!backup->ok) return "the backup was refused: " + backup->json;
        return std::string();
      });
      EXPECT_EQ(fault, "");
      expect_shop(dir / "tavrel.db", 5, 0);
    }
  }
}

// A write-back killed at any point of it: while its copy is being written,
// once the copy is complete, once it waits under the name the next start
// finishes from. Nothing at the shop's name is touched before the copy is
// complete, so the next start opens everything the program held.
TEST(FilesUnderTheProgram, AWriteBackKilledAtAnyPointLosesNothing) {
  struct Point {
    const char* what;
    int write;  // the write of the copy to end at, or 0
    std::optional<db::WriteBackStep> step;
  };
  const Point points[] = {
      {"at the copy's first write", 1, std::nullopt},
      {"in the middle of the copy", 20, std::nullopt},
      {"once the copy is complete", 0, db::WriteBackStep::copied},
      {"once the copy waits for the next start", 0, db::WriteBackStep::staged},
  };
  // Replaced by a copy, the files at the name still hold everything (the
  // copy and the journal): a kill anywhere loses nothing. Removed, or with
  // its journal emptied, only the program holds it all, so the write-back
  // must be waiting for the next start before nothing is lost.
  const std::pair<FileAct, bool> acts[] = {
      {{"the database replaced by a copy of itself",
        [](const fs::path& dir) {
          fs::copy_file(dir / "tavrel.db", dir / "copy.db");
          fs::rename(dir / "copy.db", dir / "tavrel.db");
        },
        db::kDatabaseMoved, true},
       true},
      {{"the database removed", [](const fs::path& dir) { fs::remove(dir / "tavrel.db"); }, db::kDatabaseMoved, false},
       false},
      {{"the journal emptied in place", [](const fs::path& dir) { cut_file(dir / "tavrel.db-wal", 0); },
        db::kJournalCut, true},
       false},
  };
  for (const auto& [a, files_hold_it] : acts) {
    for (const Point& p : points) {
      if (!files_hold_it && p.step != db::WriteBackStep::staged) continue;
      SCOPED_TRACE(std::string(a.what) + ", killed " + p.what);
      TempDir t;
      const fs::path dir = t.path;
      const std::string fault = in_child(Ending::killed, [&](std::function<void()>& stop) {
        commands::Services& services = start_program(dir, stop);
        for (int i = 0; i < 40; ++i)
          call_ok(services, "create_customer", {{"input", {{"name", "Before " + std::to_string(i)}}}});
        auto writes = std::make_shared<int>(0);
        if (p.write)
          db::file_watch::set_write_hook([writes, &p](const std::string& path) {
            if (path.find("write-back") != std::string::npos && ++*writes == p.write) ::kill(::getpid(), SIGKILL);
            return true;
          });
        if (p.step)
          db::set_write_back_step_hook([&p](db::WriteBackStep s) {
            if (s == *p.step) ::kill(::getpid(), SIGKILL);
          });
        a.act(dir);
        commands::dispatch_command(services, "create_customer", {{"input", {{"name", "After"}}}});
        return std::string("the write-back was not killed");
      });
      EXPECT_EQ(fault, "");
      expect_shop(dir / "tavrel.db", 40, 0);
    }
  }
}

// A start over files that hold a shop it can't open never makes a new shop
// over them, nor empties them: they are kept beside under a dated name with
// their journal, as they were, and the start says so in its own words, on
// standard error and in the window.
TEST(StartOverDamagedFiles, TheFilesAreKeptAsTheyWereAndTheStartSaysSo) {
  struct Damage {
    const char* what;
    std::function<void(const fs::path& dir)> act;
    Ending ending;  // killed: rows in the journal; stopped: all in the file, no journal
  };
  const Damage damages[] = {
      {"the database emptied beside its journal", [](const fs::path& dir) { cut_file(dir / "tavrel.db", 0); },
       Ending::killed},
      {"the database cut to half",
       [](const fs::path& dir) { cut_file(dir / "tavrel.db", fs::file_size(dir / "tavrel.db") / 2); }, Ending::stopped},
      {"random bytes written over the database in place",
       [](const fs::path& dir) { overwrite_in_place(dir / "tavrel.db"); }, Ending::killed},
      {"random bytes written over the whole shop in place",
       [](const fs::path& dir) { overwrite_in_place(dir / "tavrel.db"); }, Ending::stopped},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    TempDir t;
    const fs::path dir = t.path;
    // A shop with rows in its journal and pages in its file, ended by a kill.
    EXPECT_EQ(in_child(d.ending,
                       [&](std::function<void()>& stop) {
                         commands::Services& services = start_program(dir, stop);
                         services.db->with_conn([&](sql::Connection& c) { db::write_back_journal(*services.db, c); });
                         for (int i = 0; i < 5; ++i)
                           call_ok(services, "create_customer", {{"input", {{"name", "Before " + std::to_string(i)}}}});
                         return std::string();
                       }),
              "");
    d.act(dir);
    const bool journal = fs::exists(dir / "tavrel.db-wal");
    ASSERT_EQ(journal, d.ending == Ending::killed);
    const std::string db_bytes = read_file(dir / "tavrel.db"),
                      wal_bytes = journal ? read_file(dir / "tavrel.db-wal") : "";
    // The start, in a child: what it shows in the window comes back through a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      ::setenv("TAVREL_DATA_DIR", dir.c_str(), 1);
      shell::AppState& st = *new shell::AppState;
      st.show_refusal = [&](const char* text) { (void)!write(fds[1], text, std::strlen(text)); };
      shell::setup_app(st, std::chrono::steady_clock::now());
      _exit(0);  // opened: the start did not refuse
    }
    close(fds[1]);
    std::string shown;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const auto kept = names_in(dir, "tavrel-damaged-", ".db");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(shown.find("Tavrel couldn't open its database file"), std::string::npos) << shown;
    EXPECT_NE(shown.find(kept[0]), std::string::npos) << shown;
    EXPECT_EQ(read_file(dir / kept[0]), db_bytes);
    if (journal) EXPECT_EQ(read_file(dir / (kept[0] + "-wal")), wal_bytes);
    EXPECT_FALSE(fs::exists(dir / "tavrel.db"));
    EXPECT_FALSE(fs::exists(dir / "tavrel.db-wal"));
  }
}

// Once the files were lost (said once, when found), the workers' cycles are
// skipped without a line each: nothing is left for them to do until the restart.
TEST(FilesUnderTheProgram, OnceTheFilesWereLostTheWorkersSkipTheirCyclesQuietly) {
  TempDir t;
  const std::string fault = in_child(Ending::killed, [&](std::function<void()>&) {
    KillChild& child = make_shop(t.path / "tavrel.db");
    fs::remove(t.path / "tavrel.db");
    try {
      child.db.check_files();
      return std::string("the loss was not found");
    } catch (const AppError&) {
    }
    int fds[2];
    if (pipe(fds) != 0) return std::string("no pipe");
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(fds[1], 2);
    for (int i = 0; i < 3; ++i) {
      workers::maintenance_cycle(child.db);
      workers::notification_cycle(child.db);
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(fds[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    return said.empty() ? std::string() : "the workers said: " + said;
  });
  EXPECT_EQ(fault, "");
}

}  // namespace
// A week whose maintenance found a quarter of the file free ends in a stop
// that rebuilds it: after the stop the file holds no free page, and the shop
// is whole.
TEST(StopRebuild, AStopAfterAWeekThatFoundAQuarterFreeRebuildsTheShopWhole) {
  TempDir t;
  const fs::path dir = t.path;
  const std::string fault = in_child(Ending::stopped, [&](std::function<void()>& stop) {
    commands::Services& services = start_program(dir, stop);
    for (int i = 0; i < 20; ++i)
      if (!commands::dispatch_command(services, "create_customer",
                                      {{"input", {{"name", "Before " + std::to_string(i)}}}})
               ->ok)
        return std::string("a customer was refused");
    services.db->with_conn([](sql::Connection& c) {
      c.exec("CREATE TABLE filler (b BLOB)");
      for (int i = 0; i < 800; ++i) c.exec("INSERT INTO filler VALUES (randomblob(3800))");
      c.exec("DROP TABLE filler");
      c.exec("DELETE FROM settings WHERE key = 'maintenance.last_optimize'");
    });
    if (!maintenance::run_if_due(*services.db)) return std::string("the week was not due");
    if (!maintenance::rebuild_due()) return std::string("no rebuild found due");
    return std::string();
  });
  EXPECT_EQ(fault, "");
  expect_shop(dir / "tavrel.db", 20, 0);
  sql::Connection c = db::open(dir / "tavrel.db");
  EXPECT_EQ(testing::count(c, "PRAGMA freelist_count"), 0);
  EXPECT_TRUE(names_in(dir, "tavrel.rebuild-tmp").empty());
}

// The file at `p` (its inode), 0 when none is there.
static ino_t file_inode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A restore staged before the stop leaves the file alone however free it is:
// the next start replaces it with the restore, which stays staged for it.
TEST(StopRebuild, AStopWithARestoreStagedRebuildsNothing) {
  TempDir t;
  const fs::path dir = t.path;
  const fs::path inode_note = dir / "inode-before-stop";
  const std::string fault = in_child(Ending::stopped, [&](std::function<void()>& stop) {
    commands::Services& services = start_program(dir, stop);
    services.db->with_conn([](sql::Connection& c) {
      c.exec("CREATE TABLE filler (b BLOB)");
      for (int i = 0; i < 800; ++i) c.exec("INSERT INTO filler VALUES (randomblob(3800))");
      c.exec("DROP TABLE filler");
      c.exec("DELETE FROM settings WHERE key = 'maintenance.last_optimize'");
    });
    if (!maintenance::run_if_due(*services.db)) return std::string("the week was not due");
    if (!maintenance::rebuild_due()) return std::string("no rebuild found due");
    const auto backup = commands::dispatch_command(services, "backup_database", {{"passphrase", "staged-pass"}});
    if (!backup->ok) return "the backup was refused: " + backup->json;
    const auto restore = commands::dispatch_command(
        services, "restore_database", {{"path", nlohmann::json::parse(backup->json)}, {"passphrase", "staged-pass"}});
    if (!restore->ok) return "the restore was refused: " + restore->json;
    std::ofstream(inode_note) << file_inode(dir / "tavrel.db");
    return std::string();
  });
  EXPECT_EQ(fault, "");
  std::ifstream note(inode_note);
  ino_t before = 0;
  note >> before;
  ASSERT_NE(before, 0u);
  EXPECT_EQ(file_inode(dir / "tavrel.db"), before) << "the file was rebuilt";
  EXPECT_TRUE(fs::exists(db::pending_restore_path(dir / "tavrel.db")));
  EXPECT_TRUE(names_in(dir, "tavrel.rebuild-tmp").empty());
}

}  // namespace tavrel
