// The program's hold on its database (see held.h).
//
// The lock is flock, on the file's own descriptor: the engine's locks are
// record locks, which flock neither meets nor loses when the engine closes a
// descriptor of the file. Closing a descriptor of the file while the
// connection is open would drop the engine's record locks, though, so the
// locked descriptor stays open until the process ends.
//
// The engine opens the database file and its journal once and never looks
// at their names again. A journal removed under it goes on taking commits
// into a file that no name reaches, and a database file renamed or replaced
// leaves the commits in a file the next start doesn't open: both are lost
// with the next start. Comparing the names with the files opened at the
// start, before each write, catches both before anything more is written
// there. The journal's content is still reachable through the engine's
// descriptor, so a checkpoint moves it into the database file the connection
// holds; leaving the journal mode and entering it again then closes that
// journal and opens a new one at its name.
#include "db/held.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "db/files.h"
#include "sqlite3.h"

namespace tavrel::db {

namespace fs = std::filesystem;

namespace {

// Where a file is: its device and inode.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool known = false;
  bool operator==(const FileId& o) const { return known && o.known && dev == o.dev && ino == o.ino; }
};

FileId id_of(const struct stat& st) { return FileId{st.st_dev, st.st_ino, true}; }

// The file at `path` now (not known when nothing is there).
FileId file_at(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? id_of(st) : FileId{};
}

// The file `fd` holds.
FileId file_of(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 ? id_of(st) : FileId{};
}

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The process's hold. Never destroyed: the lock outlives every connection.
struct Hold {
  Descriptor lock;
  // The watch, read and changed only under the watched database's lock.
  DbState* db = nullptr;
  std::string path;  // the database file as the engine names it
  FileId file, journal;
  bool moved = false;
};

Hold& hold() {
  static Hold* h = new Hold;
  return *h;
}

std::string journal_path(const std::string& db_path) { return db_path + "-wal"; }

// Locks the file at `path`, keeping `handed_on` when it is that file. The
// name is looked at again once the lock is held: a file put in its place
// meanwhile is locked in turn.
Descriptor lock_file(const fs::path& path, int handed_on) {
  Descriptor handed(handed_on);
  for (int attempt = 0; attempt < 3; ++attempt) {
    Descriptor lock;
    if (handed.fd() >= 0 && file_of(handed.fd()) == file_at(path))
      lock = std::move(handed);
    else
      lock = Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (lock.fd() < 0)
      throw AppError::message(std::string("could not open the database file: ") + std::strerror(errno));
    // On a descriptor handed on this only confirms the lock it holds.
    if (::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw HeldElsewhere();
      throw AppError::message(std::string("could not lock the database file: ") + std::strerror(errno));
    }
    if (file_of(lock.fd()) == file_at(path)) return lock;
  }
  throw AppError::message("the database file was replaced while it was being opened");
}

// Leaving the journal mode closes the engine's journal (the file it holds,
// removing whatever is at its name), entering it again opens a new one.
void begin_new_journal(sql::Connection& c) {
  auto set_mode = [&](const char* sql, const char* want) {
    sql::Stmt mode(c, sql);
    if (!mode.step() || mode.text(0) != want) throw AppError::message("the journal could not be begun again");
  };
  set_mode("PRAGMA journal_mode = DELETE", "delete");
  set_mode("PRAGMA journal_mode = WAL", "wal");
  // The engine opens the journal at the first read.
  sql::Stmt(c, "SELECT COUNT(*) FROM sqlite_master").step();
}

}  // namespace

sql::Connection open_exclusive(const fs::path& path, int handed_on) {
  // Nothing before the lock writes to a file another program could be using:
  // a restore or an encryption only renames over the name in this folder.
  detail::prepare_files(path);
  Descriptor lock = lock_file(path, handed_on);
  sql::Connection c = detail::open_prepared(path, migrations());
  // The engine opened the name on its own: it must have found the locked file.
  int moved = 0;
  if (sqlite3_file_control(c.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved ||
      !(file_of(lock.fd()) == file_at(path)))
    throw AppError::message("the database file was replaced while it was being opened");
  hold().lock = std::move(lock);
  return c;
}

int held_lock_descriptor() { return hold().lock.fd(); }

void watch_files(DbState& db) {
  db.with_conn([&](sql::Connection& c) {
    Hold& h = hold();
    const char* name = sqlite3_db_filename(c.handle(), "main");
    h.db = name && *name ? &db : nullptr;
    if (!h.db) return;
    h.path = name;
    const FileId locked = file_of(h.lock.fd());
    h.file = locked == file_at(h.path) ? locked : file_at(h.path);
    h.journal = file_at(journal_path(h.path));
    h.moved = false;
  });
}

void check_files(DbState& db) {
  db.with_conn([&](sql::Connection& c) {
    Hold& h = hold();
    if (h.db != &db) return;
    if (!h.moved && h.file.known && !(file_at(h.path) == h.file)) {
      h.moved = true;
      // What the journal holds goes into the file the connection has open,
      // wherever it is now; the journal left at the name is then empty, so
      // the next start never replays it onto another file.
      try {
        write_back_journal(c);
      } catch (const AppError&) {
      }
    }
    if (h.moved) throw AppError::message(std::string(kDatabaseMoved));

    const FileId journal = file_at(journal_path(h.path));
    if (journal == h.journal) return;
    if (!h.journal.known) {
      // No journal when the watch began: the one there now is the engine's.
      h.journal = journal;
      return;
    }
    try {
      write_back_journal(c);
      begin_new_journal(c);
      h.journal = file_at(journal_path(h.path));
      if (!h.journal.known) throw AppError::message("the journal could not be begun again");
    } catch (const AppError&) {
      h.moved = true;
      throw AppError::message(std::string(kDatabaseMoved));
    }
  });
}

void write_back_journal(sql::Connection& c) {
  // The first column is 1 when the checkpoint could not finish.
  sql::Stmt checkpoint(c, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!checkpoint.step() || checkpoint.int64(0) != 0)
    throw AppError::message("the journal could not be written back into the database");
}

}  // namespace tavrel::db
