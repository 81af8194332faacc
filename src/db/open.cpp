// Opening the encrypted database: key derivation, staged-restore swap,
// plain-to-encrypted conversion, keyed open, connection options, migrations.
#include "db/db.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/local_time.h"
#include "core/log.h"
#include "core/platform.h"
#include "db/file_watch.h"
#include "db/files.h"
#include "db/notes.h"
#include "sqlite3.h"

namespace tavrel::db {

namespace fs = std::filesystem;

namespace detail {

// `path` with its extension replaced: tavrel.db -> tavrel.<ext>.
fs::path sibling(const fs::path& path, const char* ext) {
  fs::path p = path;
  p.replace_extension(ext);
  return p;
}

// Creates an empty file readable only by the user when nothing is there, so
// that the engine (which gives its journal files the database's mode) never
// makes a world-readable file.
void create_private_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The journal of the file about to be replaced must never be replayed onto
// the new one: a journal that cannot be removed stops the open. Called before
// the replacing rename, so that a stop leaves the replacement waiting for the
// next start instead of a new file beside an old journal.
void remove_stale_journals(const fs::path& db_path) {
  for (const char* ext : {"db-wal", "db-shm"}) {
    fs::path p = sibling(db_path, ext);
    std::error_code ec;
    fs::remove(p, ec);
    if (ec)
      throw AppError::message("could not remove the old journal " + platform::path_text(p) +
                              " after replacing the database: " + ec.message());
  }
}

void rename_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) throw AppError::message(ec.message());
}

void sync_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    std::string text = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw AppError::message(text);
  }
  ::close(fd);
}

void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

fs::path restore_copy_path(const fs::path& db_path) { return sibling(db_path, "restore-copy"); }
fs::path restore_tmp_path(const fs::path& db_path) { return sibling(db_path, "restore-tmp"); }
fs::path rebuild_copy_path(const fs::path& db_path) { return sibling(db_path, "rebuild-tmp"); }

void remove_with_journals(const fs::path& p) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) remove_quietly(fs::path(p.native() + suffix));
}

void remove_restore_leftovers(const fs::path& db_path) {
  remove_with_journals(restore_copy_path(db_path));
  remove_with_journals(restore_tmp_path(db_path));
}

std::string keep_beside(const fs::path& shop, std::string_view prefix,
                        const std::function<bool(const fs::path& journal)>& drop) {
  std::error_code ec;
  const auto absent = [&](const fs::path& p) { return fs::symlink_status(p, ec).type() == fs::file_type::not_found; };
  const fs::path journals[] = {fs::path(shop.native() + "-wal"), fs::path(shop.native() + "-shm")};
  if (absent(shop)) {
    remove_stale_journals(shop);
    return "";
  }
  const std::string stamp = local_time_text("%Y-%m-%d_%H%M%S");
  fs::path kept;
  for (int n = 1;; ++n) {
    kept = shop.parent_path() / (std::string(prefix) + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".db");
    if (absent(kept) && absent(kept.native() + "-wal") && absent(kept.native() + "-shm")) break;
  }
  // The journals first: a file at the shop's name never stays without its own.
  for (const fs::path& j : journals) {
    if (absent(j)) continue;
    if (drop && drop(j)) {
      fs::remove(j, ec);
      if (ec) throw AppError::message("could not remove the journal " + platform::path_text(j) + ": " + ec.message());
    } else {
      rename_over(j, kept.native() + j.native().substr(shop.native().size()));
    }
  }
  rename_over(shop, kept);
  return platform::path_text(kept.filename());
}

fs::path written_back_path(const fs::path& shop) { return sibling(shop, "written-back"); }

std::string place_written_back(const fs::path& shop, std::string_view prefix,
                               const std::function<bool(const fs::path& journal)>& drop) {
  const std::string kept = keep_beside(shop, prefix, drop);
  rename_over(written_back_path(shop), shop);
  sync_folder(shop.parent_path());
  return kept;
}

// The raw-key form of the machine key: x'<64 hex digits>', which the engine
// takes as the 32 page-key bytes with no passphrase derivation.
std::string raw_key_text() { return "x'" + database_key() + "'"; }

void key_connection(sql::Connection& c, std::string_view key) {
  int rc = sqlite3_key_v2(c.handle(), "main", key.data(), static_cast<int>(key.size()));
  if (rc != SQLITE_OK) throw AppError::db(c.errmsg());
}

// The first 16 bytes of an encrypted file are its key-derivation salt.
bool salt_is_zero(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::array<char, 16> head{};
  in.read(head.data(), head.size());
  return in.gcount() == 16 && std::all_of(head.begin(), head.end(), [](char b) { return b == 0; });
}

// Copies the whole database of `c` into a new file attached under `alias`
// with `key`, then detaches it. The copy is one transaction, so the file
// holds all of it or nothing (or an unfinished write that its journal marks
// as such). On failure the attachment is undone and the partial file removed.
//
// The engine reads the new file's salt from its first bytes, and makes a
// random one only when there are none, at the first page it encrypts. An
// attachment inherits the connection's memory-map size, and under a map the
// pager grows the file (zero-filled) before that first page: the salt read
// then succeeds and every copy gets the salt 0. So the attachment is never
// mapped, and a copy that still comes out with a zero salt is refused.
void export_to(sql::Connection& c, const fs::path& target, std::string_view key, const char* alias) {
  remove_with_journals(target);
  create_private_file(target);
  bool attached = false;
  try {
    std::string attach = std::string("ATTACH DATABASE ?1 AS ") + alias + " KEY ?2";
    sql::Stmt(c, attach).bind(1, target.string()).bind(2, key).run();
    attached = true;
    c.exec(std::string("PRAGMA ") + alias + ".mmap_size = 0");
    c.exec("BEGIN");
    sql::Stmt(c, std::string("SELECT sqlcipher_export('") + alias + "')").run();
    c.exec("COMMIT");
    attached = false;
    c.exec(std::string("DETACH DATABASE ") + alias);
    if (!key.empty() && salt_is_zero(target))
      throw AppError::message("The encrypted copy was written without a salt of its own.");
  } catch (...) {
    if (c.in_transaction()) sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    if (attached)
      sqlite3_exec(c.handle(), (std::string("DETACH DATABASE ") + alias).c_str(), nullptr, nullptr, nullptr);
    remove_with_journals(target);
    throw;
  }
}

}  // namespace detail

using namespace detail;

namespace {

// True when the file starts with the 16-byte header of an unencrypted database.
bool is_plain_database(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::array<char, 16> head{};
  in.read(head.data(), head.size());
  if (in.gcount() != 16) return false;
  static const char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  return std::equal(head.begin(), head.end(), kHeader);
}

// Step 4 of opening: an unencrypted database file becomes encrypted with the
// machine key (through a temporary copy renamed over it).
void encrypt_plain_file(const fs::path& path) {
  fs::path tmp = sibling(path, "db.enc-tmp");
  remove_quietly(tmp);
  {
    sql::Connection plain = sql::Connection::open(path.string(), true);
    try {
      plain.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (const AppError&) {
    }
    export_to(plain, tmp, raw_key_text(), "enc");
  }
  remove_stale_journals(path);
  rename_over(tmp, path);
}

}  // namespace

std::string to_hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

std::string database_key() {
  std::string id = platform::machine_id().value_or("unknown-machine");
  std::string text = platform::db_key_context() + ":" + id;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), n));
}

void run_migrations(sql::Connection& c, const std::vector<Migration>& list) {
  c.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
      "  version INTEGER PRIMARY KEY,\n"
      "  applied_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
      ")");
  // The table exists now: a failure to read it is a damaged file, never a
  // new shop to make over it.
  const int64_t current = sql::query_int(c, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  for (const Migration& m : list) {
    if (m.version <= current) continue;
    in_transaction(c, [&] {
      c.exec(m.sql);
      sql::Stmt(c, "INSERT INTO schema_migrations (version) VALUES (?1)").bind(1, m.version).run();
    });
  }
}

fs::path pending_restore_path(const fs::path& live_db_path) { return sibling(live_db_path, "restore-pending"); }

namespace detail {

namespace {

// The header of a write-ahead journal, without a frame.
constexpr std::uintmax_t kJournalHeader = 32;

// The files at `path` can't be opened as a shop: they are kept beside under
// a dated name, untouched, and the open ends.
[[noreturn]] void keep_damaged(const fs::path& path, const std::string& why) {
  std::string kept;
  try {
    kept = keep_beside(path, "tavrel-damaged-");
  } catch (const std::exception& e) {
    throw AppError::message(why + "; the files could not be kept beside: " + e.what());
  }
  throw ShopKept(kept, why);
}

}  // namespace

// Steps 1 to 4 of opening: the folder, a staged restore swapped in, an
// unencrypted file encrypted; then the file exists.
void prepare_files(const fs::path& path) {
  // 1. The folder; a failure shows up when the file cannot be opened.
  try {
    if (path.has_parent_path()) platform::create_private_dir(path.parent_path());
  } catch (...) {
  }

  // A restore killed while it was writing its copies leaves them behind, as
  // do a stop killed while it rebuilt the file and a write-back killed before
  // its copy was complete.
  remove_restore_leftovers(path);
  remove_with_journals(rebuild_copy_path(path));
  remove_with_journals(sibling(path, "db.write-back"));

  // A write-back killed once its copy was complete is finished: the copy
  // holds everything the last run held.
  if (fs::exists(written_back_path(path))) {
    const std::string kept = place_written_back(path, "tavrel-found-");
    log_line("database", "the shop the last run wrote back was put in place as " + platform::path_text(path) +
                             (kept.empty() ? "" : ", the file found there kept as " + kept));
  }

  // 3. A restore staged by the previous run replaces the database.
  fs::path pending = pending_restore_path(path);
  if (fs::exists(pending)) {
    remove_stale_journals(path);
    rename_over(pending, path);
  }

  // 4. An unencrypted file is encrypted once.
  if (is_plain_database(path)) encrypt_plain_file(path);

  if (!fs::exists(path)) create_private_file(path);
}

// Steps 5 to 10: open, key, configure, migrate.
sql::Connection open_prepared(const fs::path& path, const std::vector<Migration>& list) {
  std::string key = raw_key_text();
  file_watch::install();
  // An empty database file beside a journal that holds frames is a shop cut
  // short, not a new one: the journal's pages are no shop without it.
  std::error_code ec;
  const fs::path wal = journal_of(path);
  if (fs::exists(path, ec) && fs::file_size(path, ec) == 0 && fs::exists(wal, ec) &&
      fs::file_size(wal, ec) > kJournalHeader)
    keep_damaged(path,
                 "the database file is empty beside a journal of " + std::to_string(fs::file_size(wal, ec)) + " bytes");

  // 5-7. Open, key, configure. The first read of the file is the journal mode,
  // so a wrong key or a damaged file fails here. The connection holds the
  // file alone from its first access, so the journal's index lives in its
  // own memory (no tavrel.db-shm to cut under it), and never maps the file
  // (a file cut under a map ends the process at the next read).
  sql::Connection c = sql::Connection::open(path.string(), true);
  try {
    key_connection(c, key);
    c.exec(
        "PRAGMA locking_mode = EXCLUSIVE;\n"
        "PRAGMA journal_mode = WAL;\n"
        "PRAGMA synchronous = NORMAL;\n"
        "PRAGMA foreign_keys = ON;\n"
        "PRAGMA busy_timeout = 5000;\n"
        // The page cache holds decrypted pages, so a page found there is not
        // decrypted again: 64 MiB holds a busy shop's indexes and its recent rows.
        "PRAGMA cache_size = -65536;\n"
        "PRAGMA temp_store = MEMORY;\n"
        "PRAGMA mmap_size = 0;");

    // 8-10. Migrations, each in its own transaction.
    run_migrations(c, list);

    // The search indexes and the report's summaries take the rows noted
    // since they were last written, and from now on the notes after writes
    // once they are many.
    if (notes_kept(c)) {
      in_transaction(c, [&] { write_notes(c); });
      c.set_after_writes(notes_writer());
    }
  } catch (const AppError& e) {
    const int code = sqlite3_extended_errcode(c.handle()) & 0xff;
    if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT) throw;
    // Nothing of the damaged files is written on the way out.
    sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    c.close();
    keep_damaged(path, e.debug());
  }
  return c;
}

}  // namespace detail

std::string shop_kept_text(const ShopKept& e) {
  return "Tavrel couldn't open its database file: it is damaged or cut short. Nothing was made over it and "
         "nothing in it was changed: it was kept in Tavrel's data folder as " +
         e.kept +
         ", with its journal beside it. Get help before you start Tavrel again: the next start begins a new, "
         "empty shop, into which a backup can be restored.";
}

sql::Connection open_with(const fs::path& path, const std::vector<Migration>& list) {
  prepare_files(path);
  return open_prepared(path, list);
}

sql::Connection open(const fs::path& path) { return open_with(path, migrations()); }

}  // namespace tavrel::db
