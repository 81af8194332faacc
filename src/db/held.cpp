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
//
// A file cut short keeps its name and inode: the engine goes on writing at
// its own offsets, leaving a hole of zeros, and a checkpoint would copy those
// zeros over the shop. The sizes the connection produced are known without
// asking the engine to do anything: the journal's index (tavrel.db-shm)
// holds in its header the frames of the journal and the pages of the
// database, so the journal must be at least its header and those frames
// long, without a hole, and begin with its own magic number, and the database file no
// shorter than when last looked at, or than its pages (a checkpoint after a
// VACUUM shortens it to that). The index and the journal are read through
// descriptors opened when the watch began, which reach the engine's own
// files whatever happens to their names.
//
// Once a file is lost, the shop is written back from the connection: an
// encrypted copy under the machine key, synced, renamed into place, any file
// found at the name (with the journal files at the name, which must never
// be replayed onto the copy) renamed beside it under a dated name.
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
#include "db/begin_write.h"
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

enum class Lost {
  no,
  moved,  // the database file removed, renamed or replaced
  cut,    // the database file or its journal cut short
};

// The process's hold. Never destroyed: the lock outlives every connection.
struct Hold {
  Descriptor lock;
  // The watch, read and changed only under the watched database's lock.
  DbState* db = nullptr;
  sqlite3* handle = nullptr;
  std::string path;  // the database file as the engine names it
  FileId file, journal;
  off_t file_size = 0;  // the database file's size when last looked at
  // The engine's journal and its index as they were when the watch (or the
  // journal) began. Never closed: closing a descriptor of a file drops the
  // record locks the process holds on it, the engine's own among them.
  int journal_fd = -1, index_fd = -1;
  int file_fd = -1;  // the database file, likewise
  Lost lost = Lost::no;
  std::string_view opening;  // what happened, the refusal's start
  std::string refusal;       // the text every write is refused with once lost
  // The shop as written back: its file, size and lock.
  bool written_back = false;
  FileId written;
  off_t written_size = 0;
  Descriptor written_lock;
};

Hold& hold() {
  static Hold* h = new Hold;
  return *h;
}

std::string journal_path(const std::string& db_path) { return db_path + "-wal"; }
std::string index_path(const std::string& db_path) { return db_path + "-shm"; }

// The header of the journal's index: the frames the journal holds, the pages
// of the database and their size (not known when unreadable).
struct IndexHeader {
  uint32_t frames = 0;
  uint32_t pages = 0;
  uint32_t page_size = 0;
  bool known = false;
};

IndexHeader read_index(int fd) {
  unsigned char b[48];
  if (fd < 0 || ::pread(fd, b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) return {};
  uint32_t version = 0;
  uint16_t page = 0;
  IndexHeader h;
  std::memcpy(&version, b, 4);
  std::memcpy(&page, b + 14, 2);
  std::memcpy(&h.frames, b + 16, 4);
  std::memcpy(&h.pages, b + 20, 4);
  // Written in the machine's byte order; not yet begun when not marked so.
  if (version != 3007000 || b[12] == 0) return {};
  h.page_size = page == 1 ? 65536u : page;
  h.known = h.page_size >= 512;
  return h;
}

// The journal the engine writes is shorter than the frames its index counts,
// has a hole, or no longer begins with a journal's header.
bool journal_cut(const Hold& h, const IndexHeader& ix) {
  if (!ix.known || ix.frames == 0 || h.journal_fd < 0) return false;
  struct stat st {};
  if (::fstat(h.journal_fd, &st) != 0) return false;
  const off_t frame = 24 + static_cast<off_t>(ix.page_size);
  if (st.st_size < 32 + static_cast<off_t>(ix.frames) * frame) return true;
  // Frames written after a cut (by a write already under way) grow the file
  // again over a hole where the cut part was; the engine never leaves one.
  const off_t hole = ::lseek(h.journal_fd, 0, SEEK_HOLE);
  if (hole >= 0 && hole < st.st_size) return true;
  unsigned char magic[4];
  if (::pread(h.journal_fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic)) return true;
  const uint32_t m = (uint32_t{magic[0]} << 24) | (uint32_t{magic[1]} << 16) | (uint32_t{magic[2]} << 8) | magic[3];
  return (m & ~uint32_t{1}) != 0x377f0682u;
}
bool journal_cut(const Hold& h) { return journal_cut(h, read_index(h.index_fd)); }

// The database file, now `size` bytes, is shorter than it was when last
// looked at and than its pages (which a checkpoint after a VACUUM leaves),
// or has a hole.
bool database_cut(const Hold& h, off_t size, const IndexHeader& ix) {
  off_t floor = h.file_size;
  if (ix.known) floor = std::min(floor, static_cast<off_t>(ix.pages) * static_cast<off_t>(ix.page_size));
  if (size < floor) return true;
  // A checkpoint under way when the file was cut grows it again over a hole
  // (every page of an encrypted database has data in it).
  const off_t hole = h.file_fd >= 0 ? ::lseek(h.file_fd, 0, SEEK_HOLE) : -1;
  return hole >= 0 && hole < size;
}

// Watches the journal now at the name as the engine's.
void watch_journal(Hold& h) {
  h.journal = file_at(journal_path(h.path));
  h.journal_fd = ::open(journal_path(h.path).c_str(), O_RDONLY | O_CLOEXEC);
  h.index_fd = ::open(index_path(h.path).c_str(), O_RDONLY | O_CLOEXEC);
}

// The automatic checkpoint as the engine does it (after a commit that leaves
// this many frames in the journal), once the files are seen to be whole.
constexpr int kCheckpointAfterFrames = 1000;

int on_commit(void*, sqlite3* handle, const char* name, int frames) {
  if (frames < kCheckpointAfterFrames) return SQLITE_OK;
  const Hold& h = hold();
  if (h.handle == handle && std::strcmp(name, "main") == 0) {
    struct stat st {};
    const bool whole = h.lost == Lost::no && ::stat(h.path.c_str(), &st) == 0 && id_of(st) == h.file &&
                       !database_cut(h, st.st_size, read_index(h.index_fd)) && !journal_cut(h);
    // The next write's check finds what is wrong and deals with it.
    if (!whole) return SQLITE_OK;
  }
  sqlite3_wal_checkpoint(handle, name);
  return SQLITE_OK;
}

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

int held_lock_descriptor() {
  const Hold& h = hold();
  return h.written_lock.fd() >= 0 ? h.written_lock.fd() : h.lock.fd();
}

namespace {

std::string error_text(const std::exception& e) {
  if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->debug();
  return e.what();
}

// A file found at the shop's name goes beside it under a dated name, with
// its journal files: those at the name, unless they are the engine's while
// the file found is another (what they held is in the lost file and in the
// copy). None of them may stay at the name, to be replayed onto the copy.
// The kept file's name, empty when nothing was there.
std::string keep_what_is_there(const Hold& h, const fs::path& shop) {
  const std::string wal = journal_path(shop.string()), shm = index_path(shop.string());
  std::error_code ec;
  if (fs::symlink_status(shop, ec).type() == fs::file_type::not_found) {
    detail::remove_stale_journals(shop);
    return "";
  }
  const bool found_is_held = file_at(shop.string()) == h.file;
  const std::string stamp = local_time_text("%Y-%m-%d_%H%M%S");
  fs::path kept;
  for (int n = 1;; ++n) {
    kept = shop.parent_path() / ("tavrel-found-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".db");
    if (fs::symlink_status(kept, ec).type() == fs::file_type::not_found &&
        fs::symlink_status(kept.string() + "-wal", ec).type() == fs::file_type::not_found)
      break;
  }
  detail::rename_over(shop, kept);
  const std::pair<std::string, bool> journals[] = {
      {wal, file_at(wal) == h.journal},
      {shm, file_at(shm) == file_of(h.index_fd)},
  };
  for (const auto& [j, engines] : journals) {
    if (fs::symlink_status(j, ec).type() == fs::file_type::not_found) continue;
    if (engines && !found_is_held) {
      fs::remove(j, ec);
      if (ec) throw AppError::message("could not remove the journal " + j + ": " + ec.message());
    } else {
      detail::rename_over(j, kept.string() + j.substr(shop.string().size()));
    }
  }
  return platform::path_text(kept.filename());
}

// Writes what the connection reads back under the shop's name (see the top)
// and sets the refusal: what happened and where the shop is now.
void write_back_shop(Hold& h, sql::Connection& c, const std::string& what) {
  const std::string_view opening = h.opening;
  const fs::path shop(h.path);
  const fs::path copy = detail::sibling(shop, "db.write-back");
  std::string kept;
  try {
    detail::export_to(c, copy, detail::raw_key_text(), "written_back");
    detail::sync_file(copy);
    kept = keep_what_is_there(h, shop);
    detail::rename_over(copy, shop);
    detail::sync_folder(shop.parent_path());
  } catch (const std::exception& e) {
    detail::remove_with_journals(copy);
    h.written_back = false;
    h.refusal = std::string(opening) +
                " Tavrel could not write back what it holds, so changes are refused. Leave Tavrel running and "
                "get help before you restart it.";
    log_line("database", what + "; the shop could not be written back (" + error_text(e) + "); changes are refused");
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
  h.refusal = std::string(opening) + " Everything Tavrel held was written back as " + name +
              (kept.empty() ? "" : ", and the file found there was kept as " + kept) +
              ". Restart Tavrel to go on: until then changes are refused.";
  log_line("database", what + "; the shop was written back as " + h.path +
                           (kept.empty() ? "" : ", the file found there kept as " + kept) +
                           "; changes are refused until Tavrel restarts");
}

// The checkpoint that truncates, refused on a cut journal.
void checkpoint_journal(const Hold& h, sql::Connection& c) {
  if (h.db && h.handle == c.handle() && (h.lost == Lost::cut || journal_cut(h)))
    throw AppError::message("the journal was cut short, so it was not written back into the database");
  // The first column is 1 when the checkpoint could not finish.
  sql::Stmt checkpoint(c, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!checkpoint.step() || checkpoint.int64(0) != 0)
    throw AppError::message("the journal could not be written back into the database");
}

// The files are lost under the program: from now on nothing more is written
// into them, and the shop is written back.
void lose(Hold& h, sql::Connection& c, Lost kind, std::string_view opening, const std::string& what) {
  h.lost = kind;
  h.opening = opening;
  if (kind == Lost::moved) {
    // What the journal holds goes into the file the connection has open,
    // wherever it is now, and the journal left at the name is emptied.
    try {
      checkpoint_journal(h, c);
    } catch (const AppError& e) {
      log_line("database", "the journal could not be written back into the moved database file: " + e.debug());
    }
  }
  // Closing the connection must not checkpoint either (a cut journal into
  // the file it holds) or remove the journal at the name.
  sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  write_back_shop(h, c, what);
}

// Looks at the files while none is lost yet.
void find_loss(Hold& h, sql::Connection& c) {
  if (!h.file.known) return;
  struct stat st {};
  const bool there = ::stat(h.path.c_str(), &st) == 0;
  if (!there || !(id_of(st) == h.file))
    return lose(h, c, Lost::moved, kDatabaseMoved,
                there ? "the database file was replaced while Tavrel ran"
                      : "the database file was removed or renamed while Tavrel ran");
  // One read of the index serves both sizes. The journal first: a cut one
  // that a checkpoint under way copied from damages the database too.
  const IndexHeader ix = read_index(h.index_fd);
  const FileId journal = file_at(journal_path(h.path));
  if (journal == h.journal && journal_cut(h, ix))
    return lose(h, c, Lost::cut, kJournalCut, "the database journal was cut short while Tavrel ran");
  if (database_cut(h, st.st_size, ix))
    return lose(h, c, Lost::cut, kDatabaseCut,
                "the database file was cut short while Tavrel ran (" + std::to_string(st.st_size) + " bytes, " +
                    std::to_string(h.file_size) + " before)");
  h.file_size = st.st_size;

  if (!h.journal.known) {
    // No journal when the watch began: the one there now is the engine's.
    if (journal.known) watch_journal(h);
  } else if (!(journal == h.journal)) {
    // A journal removed or replaced: what the engine's holds goes into the
    // database, and a new one is begun at the name.
    if (journal_cut(h, ix))
      return lose(h, c, Lost::cut, kJournalCut, "the database journal was cut short and then moved while Tavrel ran");
    try {
      checkpoint_journal(h, c);
      begin_new_journal(c);
      watch_journal(h);
      if (!h.journal.known) throw AppError::message("the journal could not be begun again");
    } catch (const AppError& e) {
      return lose(h, c, Lost::moved, kDatabaseMoved,
                  "the database journal was moved while Tavrel ran and could not be written back (" + e.debug() + ")");
    }
  }
}

void check_held(Hold& h, sql::Connection& c, bool copy_out) {
  if (h.lost == Lost::no) find_loss(h, c);
  if (h.lost == Lost::no) return;
  if (h.written_back) {
    // The shop written back is removed, replaced or cut in turn: written again.
    struct stat st {};
    if (::stat(h.path.c_str(), &st) != 0 || !(id_of(st) == h.written) || st.st_size != h.written_size)
      write_back_shop(h, c, "the database file written back was moved or changed while Tavrel ran");
  }
  // A backup reads from the connection, which holds everything; a cut
  // journal is never checkpointed, not even by a backup.
  if (copy_out && h.lost == Lost::moved && h.written_back) return;
  throw AppError::message(h.refusal);
}

}  // namespace

void watch_files(DbState& db) {
  db.with_conn([&](sql::Connection& c) {
    Hold& h = hold();
    const char* name = sqlite3_db_filename(c.handle(), "main");
    h.db = name && *name ? &db : nullptr;
    h.handle = h.db ? c.handle() : nullptr;
    if (!h.db) return;
    h.path = name;
    const FileId locked = file_of(h.lock.fd());
    h.file = locked == file_at(h.path) ? locked : file_at(h.path);
    struct stat st {};
    h.file_size = ::stat(h.path.c_str(), &st) == 0 ? st.st_size : 0;
    h.file_fd = ::open(h.path.c_str(), O_RDONLY | O_CLOEXEC);
    watch_journal(h);
    h.lost = Lost::no;
    h.refusal.clear();
    h.written_back = false;
    sqlite3_wal_hook(c.handle(), on_commit, nullptr);
  });
}

void check_files(DbState& db, bool copy_out) {
  db.with_conn([&](sql::Connection& c) {
    Hold& h = hold();
    if (h.db != &db) return;
    check_held(h, c, copy_out);
  });
}

void write_back_journal(sql::Connection& c) {
  Hold& h = hold();
  if (h.db && h.handle == c.handle()) {
    // Every checkpoint looks at the files first, as a write does.
    if (h.lost == Lost::no) find_loss(h, c);
    if (h.lost != Lost::no) throw AppError::message(h.refusal);
  }
  checkpoint_journal(h, c);
}

void close_for_stop(sql::Connection& c) {
  Hold& h = hold();
  if (h.db && h.handle == c.handle()) {
    if (h.lost == Lost::no) find_loss(h, c);
    if (h.lost != Lost::no) return;
  }
  checkpoint_journal(h, c);
  c.close();
}

WriteGate::Pass begin_write(DbState* db, WriteKind kind) {
  WriteGate::Pass pass = write_gate().enter();
  if (pass && db) check_files(*db, kind == WriteKind::copy_out);
  return pass;
}

}  // namespace tavrel::db
