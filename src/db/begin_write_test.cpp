// Beginning a write: a pass of the write gate, then the files' check, one
// without the other never. Each case runs as a program of its own: the hold
// and the gate belong to the process.
#include "db/begin_write.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "db/db.h"
#include "db/held.h"
#include "support/support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Runs `body` in a child process; its exit status (0 when all went as meant).
int as_a_program(const std::function<int()>& body) {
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

// Whether the write was refused with a text beginning as `opening`.
bool refused_with(DbState& db, std::string_view opening) {
  try {
    db::begin_write(&db);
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
  const fs::path path = t.path / "tavrel.db";
  EXPECT_EQ(as_a_program([&] {
              DbState db(db::open_exclusive(path));
              db::watch_files(db);
              if (!db::begin_write(&db)) return 1;
              if (!db::begin_write(nullptr)) return 2;  // nothing to check, and still a pass

              fs::remove(path);
              if (write_gate().close(milliseconds(0), 0) != WriteGate::Closed::yes) return 3;
              if (db::begin_write(&db)) return 4;  // closed: no pass, and no check yet
              if (fs::exists(path)) return 5;
              write_gate().reopen();

              if (!refused_with(db, db::kDatabaseMoved)) return 6;
              if (!fs::exists(path)) return 7;  // written back at the first write that began
              if (write_gate().close(milliseconds(0), 0) != WriteGate::Closed::yes) return 8;
              write_gate().reopen();
              if (!refused_with(db, db::kDatabaseMoved)) return 9;  // and every time after

              const int second = as_a_program([&] {
                try {
                  db::open_exclusive(path);
                } catch (const db::HeldElsewhere&) {
                  return 0;
                }
                return 1;
              });
              return second == 0 ? 0 : 10;
            }),
            0);
}

}  // namespace
}  // namespace tavrel
