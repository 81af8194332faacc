// Beginning a write on a database object: a pass of its gate, then the
// files' check, one without the other never; and each object's gate, hold
// and restore state are its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/db_state.h"
#include "db/db.h"
#include "db/file_watch.h"
#include "db/held.h"
#include "support/support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Whether the write was refused with a text beginning as `opening`.
bool refused_with(DbState& db, std::string_view opening) {
  try {
    db.begin_write();
  } catch (const AppError& e) {
    return e.display().rfind(opening, 0) == 0;
  }
  return false;
}

// A closed gate gives no pass and looks at no file; a write refused for its
// files keeps no pass (a restore would wait for it forever); the shop written
// back is held by the program, as the file it opened was.
TEST(BeginWrite, APassAndTheFilesCheckGoTogether) {
  testing::TempDir t;
  const fs::path path = db::live_file(t.path);
  DbState db(db::open_exclusive(path));
  db::watch_files(db);
  EXPECT_TRUE(db.begin_write());
  {
    DbState unwatched(db::open(t.path / "other.db"));
    EXPECT_TRUE(unwatched.begin_write());  // nothing to check, and still a pass
  }

  fs::remove(path);
  ASSERT_EQ(db.close(milliseconds(0), WriteGate::Pass()), WriteGate::Closed::yes);
  EXPECT_FALSE(db.begin_write());  // closed: no pass, and no check yet
  EXPECT_FALSE(fs::exists(path));
  db.reopen();

  EXPECT_TRUE(refused_with(db, db::kDatabaseMoved));
  EXPECT_TRUE(fs::exists(path));  // written back at the first write that began
  EXPECT_EQ(db.close(milliseconds(0), WriteGate::Pass()), WriteGate::Closed::yes);
  db.reopen();
  EXPECT_TRUE(refused_with(db, db::kDatabaseMoved));  // and every time after
  EXPECT_TRUE(db.files_lost());
  // A copy out goes on from what the connection holds.
  EXPECT_TRUE(db.begin_write(db::WriteKind::copy_out));

  EXPECT_THROW(db::open_exclusive(path), db::HeldElsewhere);
}

// A close waits for every write but the caller's own pass: a pass of another
// database, or a second pass of the caller's, is not its own.
TEST(BeginWrite, ACloseWaitsForEveryWriteButTheCallersOwn) {
  testing::TempDir t;
  DbState one(db::open(t.path / "one.db")), two(db::open(t.path / "two.db"));
  WriteGate::Pass mine = one.begin_write();
  ASSERT_TRUE(mine);
  EXPECT_EQ(one.close(milliseconds(0), mine), WriteGate::Closed::yes);
  EXPECT_EQ(one.close(milliseconds(0), mine), WriteGate::Closed::already);
  one.reopen();

  WriteGate::Pass other_db = two.begin_write();
  EXPECT_EQ(one.close(milliseconds(0), other_db), WriteGate::Closed::timed_out);
  EXPECT_TRUE(one.writes_open());  // a close that came to nothing opens the gate again
  WriteGate::Pass second = one.begin_write();
  EXPECT_EQ(one.close(milliseconds(0), mine), WriteGate::Closed::timed_out);
  second = WriteGate::Pass();
  EXPECT_EQ(one.close(milliseconds(0), mine), WriteGate::Closed::yes);
  // The other database's gate is its own: still open.
  EXPECT_TRUE(two.writes_open());
  EXPECT_TRUE(two.begin_write());
  EXPECT_FALSE(one.begin_write());
}

// Two watched databases in one process: one's files lost leaves the other's
// writes, and the watch where the engine writes, alone; a database ended
// ends its watch, and a new one on the same file starts with none lost.
TEST(BeginWrite, EachDatabaseHasItsOwnHoldAndWatch) {
  testing::TempDir t;
  fs::create_directories(t.path / "a");
  fs::create_directories(t.path / "b");
  const fs::path a_path = db::live_file(t.path / "a"), b_path = db::live_file(t.path / "b");
  {
    DbState a(db::open_exclusive(a_path)), b(db::open_exclusive(b_path));
    db::watch_files(a);
    db::watch_files(b);
    fs::remove(a_path);
    EXPECT_TRUE(refused_with(a, db::kDatabaseMoved));
    EXPECT_FALSE(b.files_lost());
    EXPECT_EQ(db::file_watch::look(b_path.string()), db::file_watch::Loss::none);
    ASSERT_TRUE(b.begin_write());
    b.with_conn([](sql::Connection& c) { c.exec("INSERT INTO settings (key, value) VALUES ('b', 'yes')"); });
    EXPECT_NE(db::held_lock_descriptor(a), db::held_lock_descriptor(b));
  }
  // Its watch ended with it: the shop written back at a's name takes writes
  // from any connection, and is held and watched afresh.
  {
    sql::Connection plain = db::open(a_path);
    plain.exec("INSERT INTO settings (key, value) VALUES ('a', 'after')");
  }
  DbState a(db::open_exclusive(a_path));
  db::watch_files(a);
  EXPECT_FALSE(a.files_lost());
  EXPECT_TRUE(a.begin_write());
}

}  // namespace
}  // namespace tavrel
