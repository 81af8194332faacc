// Backup to a passphrase-encrypted copy, and restore: a backup is checked and
// staged, encrypted with this machine's key, for the next open to swap in.
//
// Neither ever leaves a file that looks finished before it is: a backup is
// written as "<name>.partial", flushed and only then given its ".db" name
// (never over an existing file); a restore works on copies beside the live
// database and renames the finished one to the staged name. A kill at any
// point leaves only work files, which the next backup (for the partial) or
// the next open (for the restore copies) removes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "db/db.h"
#include "db/files.h"
#include "core/log.h"
#include "db/held.h"
#include "db/passphrase.h"
#include "db/report_summaries.h"
#include "db/text_index.h"
#include "core/search_tokenizer.h"
#include "sqlite3.h"

namespace tavrel::db {

namespace fs = std::filesystem;
using namespace detail;

namespace {

constexpr const char* kPartialSuffix = ".partial";
constexpr const char* kNotOurs = "Could not open that backup - wrong passphrase, or not a Tavrel backup.";
constexpr const char* kDamaged =
    "That backup file looks corrupted, so it can't be restored safely. Try an earlier backup.";

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A backup killed half-way leaves "<name>.db.partial" and its journal. Only
// one backup runs at a time (it holds the database lock), so any found now
// are dead.
void remove_dead_partials(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::string name = it->path().filename().native();
    if (ends_with(name, ".db.partial")) remove_with_journals(it->path());
  }
}

// `target`, or when that name is taken "<stem>_2.db", "<stem>_3.db", ...
fs::path candidate(const fs::path& target, int n) {
  if (n == 1) return target;
  fs::path p = target;
  p.replace_filename(target.stem().native() + "_" + std::to_string(n) + target.extension().native());
  return p;
}

// Gives `from` the first free name of `target`'s series; never replaces a
// file. Where the file system has no renaming without replacing, a hard
// link does the same.
fs::path rename_to_free_name(const fs::path& from, const fs::path& target) {
  for (int n = 1; n < 10000; ++n) {
    fs::path to = candidate(target, n);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    int e = errno;
    if (e == EEXIST) continue;
    if (e != EINVAL && e != ENOSYS) throw AppError::message(std::strerror(e));
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return to;
    }
    if (errno == EEXIST) continue;
    throw AppError::message(std::strerror(errno));
  }
  throw AppError::message(std::strerror(EEXIST));
}

// Opens a file the user chose for reading only: its journal, if it has one,
// is never replayed into it, and a name is never taken as a URI.
sql::Connection open_read_only(const fs::path& p) {
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(p.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    if (h) sqlite3_close_v2(h);
    throw AppError::db(msg);
  }
  sqlite3_extended_result_codes(h, 1);
  sql::Connection c(h);
  sql::register_search_tokenizer(h);
  return c;
}

// The chosen path names a regular file (through any links). A pipe, a
// device or a folder is refused before it is opened for reading: opening a
// pipe would wait for a writer. The check opens without waiting and reads the
// kind of what it opened.
void require_regular_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw AppError::message("Backup file not found.");
    return;  // unreadable: the engine's open says why
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) throw AppError::message(kNotOurs);
}

constexpr const char* kAltered = "This backup holds changes Tavrel doesn't make, so it can't be restored.";

// One entry of a schema as the engine stores it in sqlite_master.
struct SchemaEntry {
  std::string type, name, tbl_name;
  std::optional<std::string> sql;  // none for the indexes that constraints make
  auto operator<=>(const SchemaEntry&) const = default;
};
using Schema = std::vector<SchemaEntry>;  // sorted

// Every table, index, trigger and view of the database. The statistics
// tables that ANALYZE and the periodic optimize make belong to the engine and
// hold no logic: they are left out.
Schema read_schema(sql::Connection& c) {
  Schema out;
  sql::Stmt q(
      c,
      "SELECT type, name, tbl_name, sql FROM sqlite_master "
      "WHERE NOT (type = 'table' AND name IN ('sqlite_stat1', 'sqlite_stat2', 'sqlite_stat3', 'sqlite_stat4'))");
  while (q.step()) out.push_back({q.text(0), q.text(1), q.text(2), q.opt_text(3)});
  std::sort(out.begin(), out.end());
  return out;
}

// The schema this program gives a database at `version`: the migrations up
// to it, run as start-up runs them on an empty database in memory. Built once
// per version.
const Schema& schema_at(int64_t version) {
  static std::mutex m;
  static std::map<int64_t, Schema> built;
  std::lock_guard<std::mutex> hold(m);
  auto it = built.find(version);
  if (it != built.end()) return it->second;
  std::vector<Migration> list;
  for (const Migration& mig : migrations())
    if (mig.version <= version) list.push_back(mig);
  sql::Connection mem = sql::Connection::open(":memory:");
  run_migrations(mem, list);
  return built.emplace(version, read_schema(mem)).first->second;
}

// A backup of this program: a migration record that is neither empty nor
// ahead of this program, and every table the recorded version has. Anything
// else would restore an empty shop or one no command can read. Answers the
// recorded version.
int64_t check_is_ours(sql::Connection& b) {
  int64_t rows = 0, version = 0;
  try {
    sql::Stmt q(b, "SELECT COUNT(*), COALESCE(MAX(version), 0) FROM schema_migrations");
    q.step();
    rows = q.int64(0);
    version = q.int64(1);
  } catch (const AppError&) {
    throw AppError::message(kNotOurs);
  }
  if (rows == 0 || version < 1 || version > migrations().back().version) throw AppError::message(kNotOurs);
  sql::Stmt has(b, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  for (const SchemaEntry& e : schema_at(version)) {
    if (e.type != "table") continue;
    has.reset();
    has.bind(1, e.name);
    if (!has.step() || has.int64(0) != 1) throw AppError::message(kNotOurs);
  }
  return version;
}

// The file's schema must be exactly the one the program makes at its
// version: a trigger, view, index or changed table of anyone else's would
// come back to life with the data and act on every later write.
void check_schema(sql::Connection& b, int64_t version) {
  if (read_schema(b) != schema_at(version)) throw AppError::message(kAltered);
}

// A check that cannot even run counts as damage.
void check_intact(sql::Connection& b) {
  std::string check;
  try {
    sql::Stmt q(b, "PRAGMA quick_check");
    check = q.step() ? q.text(0) : std::string();
  } catch (const AppError&) {
    check.clear();
  }
  if (check != "ok") throw AppError::message(kDamaged);
}

}  // namespace

namespace {

enum class Unseen { kNone, kControl, kInvisible };

// The first kind of character nobody can see that `passphrase` holds: a
// control character (general category Cc, U+0000 to U+001F and U+007F to
// U+009F) before any other, else a format character or a line or paragraph
// separator (Cf, Zl, Zp).
Unseen unseen_characters(std::string_view passphrase) {
  const auto* p = reinterpret_cast<const uint8_t*>(passphrase.data());
  const auto n = static_cast<int32_t>(passphrase.size());
  Unseen found = Unseen::kNone;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) continue;  // not UTF-8: the commands' texts never are
    switch (u_charType(c)) {
      case U_CONTROL_CHAR:
        return Unseen::kControl;
      case U_FORMAT_CHAR:
      case U_LINE_SEPARATOR:
      case U_PARAGRAPH_SEPARATOR:
        found = Unseen::kInvisible;
        break;
      default:
        break;
    }
  }
  return found;
}

}  // namespace

void check_passphrase_characters(std::string_view passphrase) {
  if (unseen_characters(passphrase) == Unseen::kControl) throw AppError::message(std::string(kPassphraseControl));
}

void check_new_passphrase(std::string_view passphrase) {
  switch (unseen_characters(passphrase)) {
    case Unseen::kControl:
      throw AppError::message(std::string(kPassphraseControl));
    case Unseen::kInvisible:
      throw AppError::message(std::string(kPassphraseInvisible));
    case Unseen::kNone:
      break;
  }
}

namespace {

// Pages copied per step: a few milliseconds of the lock each.
constexpr int kPagesPerStep = 1024;

// One backup at a time: a second would take the first one's partial for a
// dead one and remove it.
std::mutex g_backup_mu;

// The backup under way, for the progress it shows; total 0 when none.
std::atomic<int64_t> g_copied{0}, g_total{0};

std::mutex g_backup_hook_mu;
std::function<void(const BackupProgress&)> g_backup_hook;

void between_steps() {
  std::function<void(const BackupProgress&)> hook;
  {
    std::lock_guard<std::mutex> l(g_backup_hook_mu);
    hook = g_backup_hook;
  }
  if (hook) hook(BackupProgress{g_copied.load(), g_total.load()});
}

struct BackupUnderWay {
  BackupUnderWay() { g_copied = 0, g_total = 0; }
  ~BackupUnderWay() { g_copied = 0, g_total = 0; }
};

// The engine's copy from the live connection into the backup's own
// connection, ended under the lock in every case (it is tied to the live
// connection until then).
class PageCopy {
 public:
  PageCopy(DbState& db, sql::Connection& to) : db_(db) {
    db.with_conn([&](sql::Connection& c) {
      try {
        write_back_journal(db, c);  // none into a file cut short; the copy reads the connection anyway
      } catch (const AppError&) {
      }
      b_ = sqlite3_backup_init(to.handle(), "main", c.handle(), "main");
    });
    if (b_ == nullptr) throw AppError::db(to.errmsg());
  }
  ~PageCopy() { finish(); }
  PageCopy(const PageCopy&) = delete;
  PageCopy& operator=(const PageCopy&) = delete;

  // One step under the lock; true once every page is copied.
  bool step() {
    const int rc = db_.with_conn([&](sql::Connection&) {
      const int r = sqlite3_backup_step(b_, kPagesPerStep);
      g_total = sqlite3_backup_pagecount(b_);
      g_copied = g_total - sqlite3_backup_remaining(b_);
      return r;
    });
    if (rc == SQLITE_DONE) return true;
    if (rc == SQLITE_OK) return false;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return false;
    }
    finish();
    throw AppError::db(sqlite3_errstr(rc));
  }

  void finish() {
    if (b_ == nullptr) return;
    db_.with_conn([&](sql::Connection&) { sqlite3_backup_finish(b_); });
    b_ = nullptr;
  }

 private:
  DbState& db_;
  sqlite3_backup* b_ = nullptr;
};

}  // namespace

void set_backup_step_hook(std::function<void(const BackupProgress&)> hook) {
  std::lock_guard<std::mutex> l(g_backup_hook_mu);
  g_backup_hook = std::move(hook);
}

std::optional<BackupProgress> backup_progress() {
  const int64_t total = g_total.load(), copied = g_copied.load();
  if (total <= 0) return std::nullopt;
  return BackupProgress{std::min(copied, total), total};
}

fs::path backup_database(DbState& db, const fs::path& target, std::string_view passphrase) {
  check_new_passphrase(passphrase);
  std::lock_guard<std::mutex> one_at_a_time(g_backup_mu);
  BackupUnderWay shown;
  remove_dead_partials(target.parent_path());
  fs::path partial(target.native() + kPartialSuffix);
  remove_with_journals(partial);
  create_private_file(partial);
  try {
    {
      sql::Connection to = sql::Connection::open(partial.string(), false);
      // An empty passphrase means no key at all (the engine refuses an empty one).
      if (!passphrase.empty()) key_connection(to, passphrase);
      // The copy goes in steps, each under the lock for a moment: other work goes on between
      // them, and what the live connection writes meanwhile the engine writes into the copy too.
      {
        PageCopy copy(db, to);
        while (!copy.step()) between_steps();
      }
      // A backup is a file of its own, with no journal beside it to be read with it.
      to.exec("PRAGMA journal_mode = DELETE");
    }
    if (!passphrase.empty() && salt_is_zero(partial))
      throw AppError::message("The encrypted copy was written without a salt of its own.");
    sync_file(partial);
    fs::path written = rename_to_free_name(partial, target);
    sync_folder(written.parent_path());
    return written;
  } catch (...) {
    remove_with_journals(partial);
    throw;
  }
}

namespace {
std::atomic<int64_t> g_restore_wait_ms{20000};

std::mutex g_step_mu;
std::function<void(RestoreStep)> g_step_hook;

void passed(RestoreStep step) {
  std::function<void(RestoreStep)> hook;
  {
    std::lock_guard<std::mutex> l(g_step_mu);
    hook = g_step_hook;
  }
  if (hook) hook(step);
}

// What the engine or the file system said becomes the restore's own text;
// the refusals and the texts of `before_staging` stay as they are.
// The real cause goes to the log first: the owner's text says only what to do.
[[noreturn]] void throw_own_text() {
  try {
    throw;
  } catch (const AppError& e) {
    if (e.kind() == AppError::Kind::Message) throw;
    log_line("restore", "the backup could not be restored: " + e.debug());
  } catch (const std::exception& e) {
    log_line("restore", std::string("the backup could not be restored: ") + e.what());
  } catch (...) {
    log_line("restore", "the backup could not be restored");
  }
  throw AppError::message(std::string(kRestoreFailed));
}

}  // namespace

std::chrono::milliseconds restore_wait() { return std::chrono::milliseconds(g_restore_wait_ms.load()); }
void set_restore_wait(std::chrono::milliseconds wait) { g_restore_wait_ms = wait.count(); }

void set_restore_step_hook(std::function<void(RestoreStep)> hook) {
  std::lock_guard<std::mutex> l(g_step_mu);
  g_step_hook = std::move(hook);
}

void restore_database(const fs::path& live_db_path, const fs::path& backup_path, std::string_view passphrase,
                      const std::function<void(sql::Connection& staged)>& before_staging) {
  check_passphrase_characters(passphrase);
  require_regular_file(backup_path);
  std::string key = raw_key_text();
  fs::path copy = restore_copy_path(live_db_path);
  fs::path tmp = restore_tmp_path(live_db_path);

  try {
    // Checked and copied through a read-only connection: the chosen file is
    // never written to. Damage is told apart from changes: the schema is
    // compared only once the file reads as whole.
    {
      sql::Connection b = open_read_only(backup_path);
      // An empty passphrase means no key at all (the engine refuses an empty one).
      if (!passphrase.empty()) key_connection(b, passphrase);
      int64_t version = check_is_ours(b);
      check_intact(b);
      check_schema(b, version);
      passed(RestoreStep::opened);
      remove_quietly(copy);
      create_private_file(copy);
      sql::Stmt(b, "VACUUM INTO ?1").bind(1, copy.string()).run();
    }
    passed(RestoreStep::copied);
    // The copy (ours, under the same key) is exported under this machine's
    // key. Only a complete, flushed export becomes the staged restore, so an
    // earlier staged one survives any failure here.
    {
      sql::Connection cc = sql::Connection::open(copy.string(), false);
      if (!passphrase.empty()) key_connection(cc, passphrase);
      export_to(cc, tmp, key, "staged");
    }
    remove_with_journals(copy);
    passed(RestoreStep::exported);
    // Migrated now as the next open would migrate it, so that what is
    // written into it next has this program's schema, and a backup that
    // cannot be migrated is refused before it replaces anything.
    {
      sql::Connection staged = sql::Connection::open(tmp.string(), false);
      key_connection(staged, key);
      staged.exec("PRAGMA foreign_keys = ON");
      run_migrations(staged, migrations());
      refill_search_indexes(staged);
      {
        sql::Transaction tx(staged);
        refill_report_summaries(staged);
        tx.commit();
      }
      if (before_staging) before_staging(staged);
    }
    try {
      sync_file(tmp);
      rename_over(tmp, pending_restore_path(live_db_path));
    } catch (const AppError& e) {
      // The system's text ("Is a directory") is not for the shop's owner: the log has it.
      log_line("restore", "the restore could not be staged: " + e.debug());
      throw AppError::message(std::string(kRestoreFailed));
    }
    sync_folder(live_db_path.parent_path());
  } catch (...) {
    remove_restore_leftovers(live_db_path);
    throw_own_text();
  }
}

}  // namespace tavrel::db
