// The watch where the engine writes (see file_watch.h).
//
// Each database file and journal the engine opens gets a descriptor of our
// own opened with O_PATH: it reaches the same inode whatever happens to the
// name, fstat works on it, and closing it never drops the record locks the
// process holds on the file (a descriptor opened to read would). The size the
// engine left a file is the furthest it wrote or the size it truncated to; a
// file is written by someone else when its modification time is no longer
// the one it had after the engine's last write.
#include "db/file_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "db/db.h"
#include "sqlite3.h"

namespace tavrel::db::file_watch {

namespace {

struct Tracked {
  std::string path;
  bool journal = false;  // the write-ahead journal, else a database file
  int fd = -1;           // O_PATH, on the file the engine opened
  sqlite3_int64 high = 0;
  struct timespec written {};
};

struct File {
  sqlite3_file base;
  Tracked* tracked;  // null for the engine's other files (temporary, rollback journals)
  const char* name;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
static_assert(sizeof(File) % alignof(void*) == 0);

sqlite3_vfs* g_unix = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

std::mutex g_mu;
std::vector<Tracked*> g_files;  // under g_mu
// The watched database files (each database object's own), with a loss that
// stays once seen; under g_mu.
std::map<std::string, Loss, std::less<>> g_watched;

std::atomic<bool> g_has_hook{false};
std::mutex g_hook_mu;
std::function<bool(const std::string&)> g_hook;

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool kept_loss(Loss l) { return l != Loss::none && l != Loss::journal_moved; }

// Notes what the engine left the file as after its own change.
void note_written(Tracked& t, sqlite3_int64 end, bool truncated) {
  struct stat st {};
  if (::fstat(t.fd, &st) != 0) return;
  t.high = truncated ? end : std::max(t.high, end);
  t.written = st.st_mtim;
}

Tracked* find(std::string_view path, bool journal) {
  for (Tracked* t : g_files)
    if (t->journal == journal && t->path == path) return t;
  return nullptr;
}

// One file of the watched database: moved (removed, renamed, replaced),
// cut, written by someone else, or whole.
enum class State { whole, moved, cut, changed };

State state_of(const Tracked& t) {
  struct stat held {
  }, named{};
  if (::fstat(t.fd, &held) != 0 || held.st_nlink == 0) return State::moved;
  if (::stat(t.path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    return State::moved;
  if (held.st_size < t.high) return State::cut;
  if (!same_time(held.st_mtim, t.written)) return State::changed;
  return State::whole;
}

Loss look_locked(std::map<std::string, Loss, std::less<>>::iterator watched) {
  const std::string& path = watched->first;
  Loss& kept = watched->second;
  if (kept_loss(kept)) return kept;
  const Tracked* db = find(path, false);
  if (!db) return Loss::none;
  Loss loss = Loss::none;
  switch (state_of(*db)) {
    case State::moved:
      loss = Loss::database_moved;
      break;
    case State::cut:
      loss = Loss::database_cut;
      break;
    case State::changed:
      loss = Loss::database_changed;
      break;
    case State::whole:
      if (const Tracked* wal = find(path + std::string(kJournalSuffix), true)) {
        switch (state_of(*wal)) {
          case State::moved:
            loss = Loss::journal_moved;
            break;
          case State::cut:
          case State::changed:
            loss = Loss::journal_cut;
            break;
          case State::whole:
            break;
        }
      }
      break;
  }
  if (kept_loss(loss)) kept = loss;
  return loss;
}

// Whether the engine may change `f` now. Its journal: only while every file
// is whole (a commit into a journal no name reaches, or one at the name of a
// file now someone else's, would be lost or replayed onto that file). The
// database file: not once it was cut or written by someone else, nor from a
// journal cut; a journal moved may still be written into it, and so may a
// database file no longer at the name (nothing reaches it there). A journal
// moved may be emptied once written into the database: nothing reaches it.
// Called under g_mu, which the caller holds across the change and the note of
// it: a look from another thread between the two would take the engine's own
// write for someone else's and keep the loss for the rest of the run.
enum class Act { write, truncate };
bool may_change_locked(File& f, Act act) {
  if (!f.tracked) return true;
  const std::string_view db =
      f.tracked->journal ? std::string_view(f.tracked->path).substr(0, f.tracked->path.size() - kJournalSuffix.size())
                         : std::string_view(f.tracked->path);
  const auto watched = g_watched.find(db);
  if (watched == g_watched.end()) return true;
  const Loss loss = look_locked(watched);
  if (f.tracked->journal) return loss == Loss::none || (act == Act::truncate && loss == Loss::journal_moved);
  return loss == Loss::none || loss == Loss::journal_moved || loss == Loss::database_moved;
}

int refused() { return SQLITE_IOERR_WRITE; }

int x_close(sqlite3_file* p) {
  File& f = *reinterpret_cast<File*>(p);
  const int rc = f.real()->pMethods ? f.real()->pMethods->xClose(f.real()) : SQLITE_OK;
  if (f.tracked) {
    std::lock_guard<std::mutex> l(g_mu);
    g_files.erase(std::remove(g_files.begin(), g_files.end(), f.tracked), g_files.end());
    ::close(f.tracked->fd);
    delete f.tracked;
    f.tracked = nullptr;
  }
  return rc;
}

int x_read(sqlite3_file* p, void* buf, int amt, sqlite3_int64 off) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xRead(f.real(), buf, amt, off);
}

int x_write(sqlite3_file* p, const void* buf, int amt, sqlite3_int64 off) {
  File& f = *reinterpret_cast<File*>(p);
  if (g_has_hook.load(std::memory_order_relaxed) && f.name) {
    std::function<bool(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> l(g_hook_mu);
      hook = g_hook;
    }
    if (hook && !hook(f.name)) return SQLITE_FULL;
  }
  if (!f.tracked) return f.real()->pMethods->xWrite(f.real(), buf, amt, off);
  std::lock_guard<std::mutex> l(g_mu);
  if (!may_change_locked(f, Act::write)) return refused();
  const int rc = f.real()->pMethods->xWrite(f.real(), buf, amt, off);
  if (rc == SQLITE_OK) note_written(*f.tracked, off + amt, false);
  return rc;
}

int x_truncate(sqlite3_file* p, sqlite3_int64 size) {
  File& f = *reinterpret_cast<File*>(p);
  if (!f.tracked) return f.real()->pMethods->xTruncate(f.real(), size);
  std::lock_guard<std::mutex> l(g_mu);
  if (!may_change_locked(f, Act::truncate)) return refused();
  const int rc = f.real()->pMethods->xTruncate(f.real(), size);
  if (rc == SQLITE_OK) note_written(*f.tracked, size, true);
  return rc;
}

// A sync changes nothing in the file: never refused.
int x_sync(sqlite3_file* p, int flags) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xSync(f.real(), flags);
}

int x_file_size(sqlite3_file* p, sqlite3_int64* size) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xFileSize(f.real(), size);
}
int x_lock(sqlite3_file* p, int level) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xLock(f.real(), level);
}
int x_unlock(sqlite3_file* p, int level) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xUnlock(f.real(), level);
}
int x_check_reserved(sqlite3_file* p, int* out) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xCheckReservedLock(f.real(), out);
}
int x_file_control(sqlite3_file* p, int op, void* arg) {
  File& f = *reinterpret_cast<File*>(p);
  if (op != SQLITE_FCNTL_SIZE_HINT || !f.tracked) return f.real()->pMethods->xFileControl(f.real(), op, arg);
  // A size hint may grow the file (never shrink it), up to the hint: that
  // much is the engine's too. The growth and its note are one step for a look
  // from another thread, as a write is.
  std::lock_guard<std::mutex> l(g_mu);
  const int rc = f.real()->pMethods->xFileControl(f.real(), op, arg);
  if (rc == SQLITE_OK) {
    struct stat st {};
    if (::fstat(f.tracked->fd, &st) == 0 && st.st_size > f.tracked->high)
      note_written(*f.tracked, std::min<sqlite3_int64>(st.st_size, *static_cast<sqlite3_int64*>(arg)), false);
  }
  return rc;
}
int x_sector_size(sqlite3_file* p) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xSectorSize(f.real());
}
int x_device_characteristics(sqlite3_file* p) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xDeviceCharacteristics(f.real());
}
int x_shm_map(sqlite3_file* p, int page, int size, int extend, void volatile** out) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xShmMap(f.real(), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* p, int offset, int n, int flags) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xShmLock(f.real(), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* p) {
  File& f = *reinterpret_cast<File*>(p);
  f.real()->pMethods->xShmBarrier(f.real());
}
int x_shm_unmap(sqlite3_file* p, int del) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xShmUnmap(f.real(), del);
}
int x_fetch(sqlite3_file* p, sqlite3_int64 off, int amt, void** out) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xFetch(f.real(), off, amt, out);
}
int x_unfetch(sqlite3_file* p, sqlite3_int64 off, void* ptr) {
  File& f = *reinterpret_cast<File*>(p);
  return f.real()->pMethods->xUnfetch(f.real(), off, ptr);
}

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* p, int flags, int* out_flags) {
  File& f = *reinterpret_cast<File*>(p);
  f.tracked = nullptr;
  f.name = name;
  f.base.pMethods = nullptr;
  const int rc = g_unix->xOpen(g_unix, name, f.real(), flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  f.base.pMethods = &g_methods;
  if (name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL))) {
    auto* t = new Tracked;
    t->path = name;
    t->journal = (flags & SQLITE_OPEN_WAL) != 0;
    t->fd = ::open(name, O_PATH | O_CLOEXEC);
    struct stat st {};
    if (t->fd >= 0 && ::fstat(t->fd, &st) == 0) {
      t->high = st.st_size;
      t->written = st.st_mtim;
      std::lock_guard<std::mutex> l(g_mu);
      g_files.push_back(t);
      f.tracked = t;
    } else {
      if (t->fd >= 0) ::close(t->fd);
      delete t;
    }
  }
  return SQLITE_OK;
}

int x_delete(sqlite3_vfs*, const char* name, int sync_dir) { return g_unix->xDelete(g_unix, name, sync_dir); }
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_unix->xAccess(g_unix, name, flags, out); }
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_unix->xFullPathname(g_unix, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return g_unix->xDlOpen(g_unix, name); }
void x_dl_error(sqlite3_vfs*, int n, char* out) { g_unix->xDlError(g_unix, n, out); }
void (*x_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_unix->xDlSym(g_unix, h, sym); }
void x_dl_close(sqlite3_vfs*, void* h) { g_unix->xDlClose(g_unix, h); }
int x_randomness(sqlite3_vfs*, int n, char* out) { return g_unix->xRandomness(g_unix, n, out); }
int x_sleep(sqlite3_vfs*, int us) { return g_unix->xSleep(g_unix, us); }
int x_current_time(sqlite3_vfs*, double* out) { return g_unix->xCurrentTime(g_unix, out); }
int x_last_error(sqlite3_vfs*, int n, char* out) { return g_unix->xGetLastError(g_unix, n, out); }
int x_current_time64(sqlite3_vfs*, sqlite3_int64* out) { return g_unix->xCurrentTimeInt64(g_unix, out); }

// What the engine says about the files (a file unlinked or renamed while
// open, a journal recovered, an I/O error) goes to the program's log; its
// everyday notes (a constraint failed, a schema changed) don't. A statement's
// text is left out: only what went wrong is said.
void engine_log(void*, int code, const char* msg) {
  switch (code & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_NOTICE:
      break;
    case SQLITE_WARNING:
      if (code == SQLITE_WARNING_AUTOINDEX) return;
      break;
    default:
      return;
  }
  std::string_view text(msg ? msg : "");
  if (text.rfind("statement aborts", 0) == 0) {
    const size_t end = text.rfind("] ");
    text = end == std::string_view::npos ? std::string_view("statement aborts") : text.substr(end + 2);
  }
  if (const size_t in = text.find(" in \""); in != std::string_view::npos) text = text.substr(0, in);
  log_line("database engine", std::string(text) + " (" + sqlite3_errstr(code) + ")");
}

void install_once() {
  sqlite3_config(SQLITE_CONFIG_LOG, engine_log, nullptr);
  g_unix = sqlite3_vfs_find("unix");
  if (!g_unix) return;
  g_methods = sqlite3_io_methods{};
  g_methods.iVersion = 3;
  g_methods.xClose = x_close;
  g_methods.xRead = x_read;
  g_methods.xWrite = x_write;
  g_methods.xTruncate = x_truncate;
  g_methods.xSync = x_sync;
  g_methods.xFileSize = x_file_size;
  g_methods.xLock = x_lock;
  g_methods.xUnlock = x_unlock;
  g_methods.xCheckReservedLock = x_check_reserved;
  g_methods.xFileControl = x_file_control;
  g_methods.xSectorSize = x_sector_size;
  g_methods.xDeviceCharacteristics = x_device_characteristics;
  g_methods.xShmMap = x_shm_map;
  g_methods.xShmLock = x_shm_lock;
  g_methods.xShmBarrier = x_shm_barrier;
  g_methods.xShmUnmap = x_shm_unmap;
  g_methods.xFetch = x_fetch;
  g_methods.xUnfetch = x_unfetch;
  g_vfs = sqlite3_vfs{};
  g_vfs.iVersion = 2;
  g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_unix->szOsFile;
  g_vfs.mxPathname = g_unix->mxPathname;
  g_vfs.zName = "tavrel-watch";
  g_vfs.xOpen = x_open;
  g_vfs.xDelete = x_delete;
  g_vfs.xAccess = x_access;
  g_vfs.xFullPathname = x_full_pathname;
  g_vfs.xDlOpen = x_dl_open;
  g_vfs.xDlError = x_dl_error;
  g_vfs.xDlSym = x_dl_sym;
  g_vfs.xDlClose = x_dl_close;
  g_vfs.xRandomness = x_randomness;
  g_vfs.xSleep = x_sleep;
  g_vfs.xCurrentTime = x_current_time;
  g_vfs.xGetLastError = x_last_error;
  g_vfs.xCurrentTimeInt64 = x_current_time64;
  sqlite3_vfs_register(&g_vfs, 1);
}

// Before any connection of the process: the engine's log can only be set
// before the engine starts.
[[maybe_unused]] const bool g_installed = (install(), true);

}  // namespace

void install() {
  static std::once_flag once;
  std::call_once(once, install_once);
}

void watch(const std::string& path) {
  install();
  if (path.empty()) return;
  std::lock_guard<std::mutex> l(g_mu);
  g_watched[path] = Loss::none;
}

void unwatch(const std::string& path) {
  std::lock_guard<std::mutex> l(g_mu);
  g_watched.erase(path);
}

Loss look(const std::string& path) {
  std::lock_guard<std::mutex> l(g_mu);
  const auto watched = g_watched.find(path);
  return watched == g_watched.end() ? Loss::none : look_locked(watched);
}

bool engine_has(const std::string& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return false;
  std::lock_guard<std::mutex> l(g_mu);
  for (const Tracked* t : g_files) {
    struct stat held {};
    if (::fstat(t->fd, &held) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) return true;
  }
  return false;
}

void set_write_hook(std::function<bool(const std::string& path)> hook) {
  std::lock_guard<std::mutex> l(g_hook_mu);
  g_has_hook = static_cast<bool>(hook);
  g_hook = std::move(hook);
}

}  // namespace tavrel::db::file_watch
