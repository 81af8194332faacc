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

#include "core/platform.h"
#include "db/files.h"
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
  int64_t current = 0;
  try {
    current = sql::query_int(c, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  } catch (const AppError&) {
    current = 0;
  }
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

// Steps 1 to 4 of opening: the folder, a staged restore swapped in, an
// unencrypted file encrypted; then the file exists.
void prepare_files(const fs::path& path) {
  // 1. The folder; a failure shows up when the file cannot be opened.
  try {
    if (path.has_parent_path()) platform::create_private_dir(path.parent_path());
  } catch (...) {
  }

  // A restore killed while it was writing its copies leaves them behind, as
  // does a stop killed while it rebuilt the file.
  remove_restore_leftovers(path);
  remove_with_journals(rebuild_copy_path(path));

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
  // 5-7. Open, key, configure. The first read of the file is the journal mode,
  // so a wrong key or a damaged file fails here.
  sql::Connection c = sql::Connection::open(path.string(), true);
  key_connection(c, key);
  c.exec(
      "PRAGMA journal_mode = WAL;\n"
      "PRAGMA synchronous = NORMAL;\n"
      "PRAGMA foreign_keys = ON;\n"
      "PRAGMA busy_timeout = 5000;\n"
      // The page cache holds decrypted pages, so a page found there is not
      // decrypted again: 64 MiB holds a busy shop's indexes and its recent rows.
      "PRAGMA cache_size = -65536;\n"
      "PRAGMA temp_store = MEMORY;\n"
      "PRAGMA mmap_size = 134217728;");

  // 8-10. Migrations, each in its own transaction.
  run_migrations(c, list);
  return c;
}

}  // namespace detail

sql::Connection open_with(const fs::path& path, const std::vector<Migration>& list) {
  prepare_files(path);
  return open_prepared(path, list);
}

sql::Connection open(const fs::path& path) { return open_with(path, migrations()); }

}  // namespace tavrel::db
