// The watch where the engine writes: a writer that checked nothing (a bare
// transaction, a checkpoint the engine makes on its own) is refused once a
// file of the shop was lost, and the files at the shop's name are left as
// they were. Each case has a database object of its own, and so a watch of
// its own.
#include "db/file_watch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "db/db.h"
#include "db/held.h"
#include "support/support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child that ends as a kill would end it (nothing closed);
// its exit status (0 when all went as meant).
int ended_unclosed(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 90;
    try {
      rc = body();
    } catch (...) {
      rc = 91;
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void overwrite_in_place(const fs::path& p) {
  // A file's times move by the system clock's tick: a write in place within
  // the tick of the engine's last one leaves no mark the watch can see (a
  // careless hand is never that quick; its cut is seen by the size).
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::mt19937 rng(9);
  std::string bytes(static_cast<size_t>(fs::file_size(p)), '\0');
  for (char& ch : bytes) ch = static_cast<char>(rng());
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool succeeds(const std::function<void()>& f) {
  try {
    f();
    return true;
  } catch (const AppError&) {
    return false;
  }
}

TEST(FileWatch, AWriterThatCheckedNothingIsRefusedAndTheFilesAtTheNameStayAsTheyWere) {
  using Loss = db::file_watch::Loss;
  struct Act {
    const char* what;
    std::function<void(const fs::path& db)> act;
    Loss loss;
  };
  const Act acts[] = {
      {"the journal cut to half",
       [](const fs::path& db) { fs::resize_file(db.string() + "-wal", fs::file_size(db.string() + "-wal") / 2); },
       Loss::journal_cut},
      {"random bytes over the journal in place", [](const fs::path& db) { overwrite_in_place(db.string() + "-wal"); },
       Loss::journal_cut},
      {"the database cut to half", [](const fs::path& db) { fs::resize_file(db, fs::file_size(db) / 2); },
       Loss::database_cut},
      {"random bytes over the database in place", [](const fs::path& db) { overwrite_in_place(db); },
       Loss::database_changed},
      {"the database replaced by a copy of itself",
       [](const fs::path& db) {
         fs::copy_file(db, db.string() + ".copy");
         fs::rename(db.string() + ".copy", db);
       },
       Loss::database_moved},
  };
  for (const Act& a : acts) {
    SCOPED_TRACE(a.what);
    testing::TempDir t;
    const fs::path path = t.path / "tavrel.db";
    DbState db(db::open_exclusive(path));
    db::watch_files(db);
    db.with_conn([](sql::Connection& c) {
      c.exec("CREATE TABLE t (v BLOB)");
      for (int i = 0; i < 20; ++i) c.exec("INSERT INTO t VALUES (randomblob(3000))");
      c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      for (int i = 0; i < 20; ++i) c.exec("INSERT INTO t VALUES (randomblob(3000))");
    });
    ASSERT_EQ(db::file_watch::look(path.string()), Loss::none);
    a.act(path);
    const std::string file = read_file(path), journal = read_file(path.string() + "-wal");
    // A bare write, then a checkpoint, as the engine's own would be.
    const bool wrote =
        succeeds([&] { db.with_conn([](sql::Connection& c) { c.exec("INSERT INTO t VALUES (randomblob(3000))"); }); });
    const bool checkpointed = succeeds([&] {
      db.with_conn([](sql::Connection& c) {
        sql::Stmt q(c, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (!q.step() || q.int64(0) != 0) throw AppError::message("not checkpointed");
      });
    });
    EXPECT_FALSE(wrote);
    if (a.loss != Loss::database_moved) EXPECT_FALSE(checkpointed);
    EXPECT_EQ(read_file(path), file);
    EXPECT_EQ(read_file(path.string() + "-wal"), journal);
    EXPECT_EQ(db::file_watch::look(path.string()), a.loss);
  }
}

// A journal moved away may still be written into the database: what it
// holds is not lost, and writes go on in a new one at its name.
TEST(FileWatch, AJournalRemovedIsWrittenIntoTheDatabaseAndWritesGoOn) {
  testing::TempDir t;
  const fs::path path = t.path / "tavrel.db";
  EXPECT_EQ(ended_unclosed([&] {
              DbState db(db::open_exclusive(path));
              db::watch_files(db);
              db.with_conn([](sql::Connection& c) {
                c.exec("CREATE TABLE t (v INTEGER)");
                c.exec("INSERT INTO t VALUES (1)");
              });
              fs::remove(path.string() + "-wal");
              if (db::file_watch::look(path.string()) != db::file_watch::Loss::journal_moved) return 1;
              // A write that checked nothing goes nowhere no name reaches.
              if (succeeds([&] { db.with_conn([](sql::Connection& c) { c.exec("INSERT INTO t VALUES (2)"); }); }))
                return 2;
              db.check_files();
              if (db::file_watch::look(path.string()) != db::file_watch::Loss::none) return 3;
              db.with_conn([](sql::Connection& c) { c.exec("INSERT INTO t VALUES (3)"); });
              _exit(0);  // as a kill would: nothing closed
            }),
            0);
  sql::Connection c = db::open(path);
  EXPECT_EQ(testing::count(c, "SELECT COUNT(*) FROM t"), 2);
}

}  // namespace
}  // namespace tavrel
