// The program's hold on its database (see held.h).
//
// The lock is flock, on the file's own descriptor: the engine's locks are
// record locks, which flock neither meets nor loses when the engine closes a
// descriptor of the file. Closing a descriptor of the file while the
// connection is open would drop the engine's record locks, though, so the
// locked descriptor stays open until the process ends.
//
// The engine opens the database file and its journal once and never looks
// at their names again: a journal removed under it goes on taking commits
// into a file that no name reaches, a database file renamed or replaced
// leaves the commits in a file the next start doesn't open, and a file cut
// short gets a hole of zeros that a checkpoint would copy over the shop. The
// watch where the engine writes (file_watch.h) refuses each of those writes;
// this side, before a write begins, moves what a journal moved away holds
// into the database (leaving the journal mode and entering it again then
// opens a new one at its name) and, for any other loss, writes the shop
// back and refuses the write.
//
// The write-back: an encrypted copy of what the connection reads, under the
// machine key, synced, renamed to a name the next start finishes the
// write-back from, and only then put at the shop's name, any file found
// there (with the journal files at the name, which must never be replayed
// onto the copy) renamed beside it under a dated name.
#include "db/held.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/local_time.h"
#include "core/log.h"
#include "core/platform.h"
#include "db/file_watch.h"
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
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace

// The hold of one database (DbState owns it): the lock on its file, and the
// watch, read and changed only under the database's lock.
struct Hold {
  Descriptor lock;
  std::string path;  // the database file as the engine names it; empty when not watched
  FileId file;       // the database file the connection has open
  bool lost = false;
  file_watch::Loss loss = file_watch::Loss::none;
  std::string_view opening;  // what happened, the refusal's start
  std::string what;          // what happened, for the log
  std::string refusal;       // the text every write is refused with once lost
  // The shop as written back: its file, size and lock.
  bool written_back = false;
  FileId written;
  off_t written_size = 0;
  Descriptor written_lock;
};

// The watch ends with the database; the lock after the connection closed.
void HoldEnd::operator()(Hold* h) const {
  if (!h->path.empty()) file_watch::unwatch(h->path);
  delete h;
}

Exclusive::~Exclusive() {
  if (lock >= 0) ::close(lock);
}

namespace {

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

Exclusive open_exclusive(const fs::path& path, int handed_on) {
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
  return Exclusive(std::move(c), lock.release());
}

int held_lock_descriptor(const DbState& db) {
  const Hold& h = db.file_hold();
  return h.written_lock.fd() >= 0 ? h.written_lock.fd() : h.lock.fd();
}

namespace {

std::string error_text(const std::exception& e) {
  if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->debug();
  return e.what();
}

std::function<void(WriteBackStep)>& step_hook() {
  static auto* hook = new std::function<void(WriteBackStep)>;
  return *hook;
}
void passed(WriteBackStep step) {
  if (step_hook()) step_hook()(step);
}

// Writes what the connection reads back under the shop's name (see the top)
// and sets the refusal: what happened and where the shop is now. Nothing at
// the shop's name is touched until the complete copy is on the disk under a
// name the next start finishes the write-back from.
void write_back_shop(Hold& h, sql::Connection& c) {
  const fs::path shop(h.path);
  const fs::path copy = detail::sibling(shop, "db.write-back");
  const fs::path staged = detail::written_back_path(shop);
  std::string kept;
  try {
    detail::export_to(c, copy, detail::raw_key_text(), "written_back");
    detail::sync_file(copy);
    passed(WriteBackStep::copied);
    detail::rename_over(copy, staged);
    detail::sync_folder(shop.parent_path());
    passed(WriteBackStep::staged);
    // The engine's journal files at the name go with the file found there
    // when that is the connection's own file; beside another file they only
    // ever held what the connection holds, and must never be replayed onto it.
    const bool found_is_held = file_at(h.path) == h.file;
    kept = detail::place_written_back(shop, "tavrel-found-", [&](const fs::path& journal) {
      return !found_is_held && file_watch::engine_has(journal.string());
    });
  } catch (const std::exception& e) {
    detail::remove_with_journals(copy);
    h.written_back = false;
    h.refusal = std::string(h.opening) +
                " Tavrel could not write back what it holds, so changes are refused. Leave Tavrel running and "
                "get help before you restart it.";
    log_line("database", h.what + "; the shop could not be written back (" + error_text(e) +
                             "); changes are refused, and it is tried again at the next change or backup");
    return;
  }
  // A second program on the shop meets the lock on the file written back.
  Descriptor lock(::open(h.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (lock.fd() >= 0 && ::flock(lock.fd(), LOCK_EX | LOCK_NB) == 0) h.written_lock = std::move(lock);
  struct stat st {};
  h.written_back = ::stat(h.path.c_str(), &st) == 0;
  h.written = h.written_back ? id_of(st) : FileId{};
  h.written_size = st.st_size;
  const std::string name = platform::path_text(shop.filename());
  h.refusal = std::string(h.opening) + " Everything Tavrel held was written back as " + name +
              (kept.empty() ? "" : ", and the file found there was kept as " + kept) +
              ". Restart Tavrel to go on: until then changes are refused.";
  log_line("database", h.what + "; the shop was written back as " + h.path +
                           (kept.empty() ? "" : ", the file found there kept as " + kept) +
                           "; changes are refused until Tavrel restarts");
}

// The checkpoint that truncates.
void checkpoint_journal(sql::Connection& c) {
  // The first column is 1 when the checkpoint could not finish.
  sql::Stmt checkpoint(c, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!checkpoint.step() || checkpoint.int64(0) != 0)
    throw AppError::message("the journal could not be written back into the database");
}

// The files are lost under the program: from now on nothing more is written
// into them (the watch refuses it), and the shop is written back.
void lose(Hold& h, sql::Connection& c, file_watch::Loss loss) {
  using file_watch::Loss;
  h.lost = true;
  h.loss = loss;
  switch (loss) {
    case Loss::database_moved:
      h.opening = kDatabaseMoved;
      h.what = "the database file was removed, renamed or replaced while Tavrel ran";
      break;
    case Loss::database_changed:
      h.opening = kDatabaseMoved;
      h.what = "the database file was written by another program while Tavrel ran";
      break;
    case Loss::database_cut:
      h.opening = kDatabaseCut;
      h.what = "the database file was cut short while Tavrel ran";
      break;
    default:
      h.opening = kJournalCut;
      h.what = "the database journal was cut short or written by another program while Tavrel ran";
      break;
  }
  // Closing the connection must not checkpoint either (a cut journal into
  // the file it holds) or remove the journal at the name.
  sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  write_back_shop(h, c);
  if (loss == Loss::database_moved && h.written_back) {
    // The file the connection has open, wherever it is now, gets what the
    // journal holds too (the shop at the name has it already).
    if (sqlite3_wal_checkpoint_v2(c.handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) != SQLITE_OK)
      log_line("database", "the journal could not be written back into the moved database file: " +
                               std::string(sqlite3_errmsg(c.handle())));
  }
}

// Looks at the files while none is lost yet.
void find_loss(Hold& h, sql::Connection& c) {
  using file_watch::Loss;
  Loss loss = file_watch::look(h.path);
  if (loss == Loss::journal_moved) {
    // A journal removed or replaced: what the engine's holds goes into the
    // database, and a new one is begun at the name.
    try {
      checkpoint_journal(c);
      begin_new_journal(c);
    } catch (const AppError& e) {
      log_line("database",
               "the database journal was moved while Tavrel ran and could not be written back (" + e.debug() + ")");
    }
    loss = file_watch::look(h.path);
    if (loss == Loss::journal_moved) loss = Loss::database_moved;
  }
  if (loss != Loss::none) lose(h, c, loss);
}

void check_held(Hold& h, sql::Connection& c, bool copy_out) {
  if (!h.lost) find_loss(h, c);
  if (!h.lost) return;
  if (!h.written_back) {
    // A write-back that failed (a full disk) is tried again.
    write_back_shop(h, c);
  } else {
    // The shop written back is removed, replaced or cut in turn: written again.
    struct stat st {};
    if (::stat(h.path.c_str(), &st) != 0 || !(id_of(st) == h.written) || st.st_size != h.written_size) {
      h.what = "the database file written back was moved or changed while Tavrel ran";
      write_back_shop(h, c);
    }
  }
  // A backup reads from the connection, which holds everything it can read.
  if (copy_out) return;
  throw AppError::message(h.refusal);
}

}  // namespace

void watch_files(DbState& db) {
  db.with_conn([&](sql::Connection& c) {
    Hold& h = db.file_hold();
    if (!h.path.empty()) file_watch::unwatch(h.path);
    const char* name = sqlite3_db_filename(c.handle(), "main");
    h.path = name && *name ? name : "";
    h.lost = false;
    h.loss = file_watch::Loss::none;
    h.refusal.clear();
    h.written_back = false;
    if (h.path.empty()) return;
    const FileId locked = file_of(h.lock.fd());
    h.file = locked == file_at(h.path) ? locked : file_at(h.path);
    file_watch::watch(h.path);
  });
}

void write_back_journal(DbState& db, sql::Connection& c) {
  // A database never watched finds no loss.
  Hold& h = db.file_hold();
  if (!h.lost) find_loss(h, c);
  if (h.lost) throw AppError::message(h.refusal);
  checkpoint_journal(c);
}

void close_for_stop(DbState& db, sql::Connection& c) {
  Hold& h = db.file_hold();
  if (!h.lost) find_loss(h, c);
  if (h.lost) {
    // One more try at a write-back that failed; then nothing more is
    // written to the files (the next start opens the shop written back, or
    // the files as they are).
    if (!h.written_back) write_back_shop(h, c);
    return;
  }
  checkpoint_journal(c);
  c.close();
}

void set_write_back_step_hook(std::function<void(WriteBackStep)> hook) { step_hook() = std::move(hook); }

}  // namespace tavrel::db

namespace tavrel {

DbState::DbState(sql::Connection conn) : hold_(new db::Hold), conn_(std::move(conn)) {}

DbState::DbState(db::Exclusive&& opened) : hold_(new db::Hold), conn_(std::move(opened.conn)) {
  hold_->lock = db::Descriptor(std::exchange(opened.lock, -1));
}

DbState::~DbState() = default;

void DbState::check_files(bool copy_out) {
  with_conn([&](sql::Connection& c) { db::check_held(*hold_, c, copy_out); });
}

bool DbState::files_lost() const {
  // Read without the database's lock, as before: a worker's cycle asks before it begins.
  return hold_->lost;
}

}  // namespace tavrel
