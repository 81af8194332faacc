// Backup to a passphrase-encrypted copy, and restore: a backup is checked and
// staged, encrypted with this machine's key, for the next open to swap in.
#include <system_error>

#include "db/db.h"
#include "db/files.h"

namespace tavrel::db {

namespace fs = std::filesystem;
using namespace detail;

void backup_database(DbState& db, const fs::path& target, std::string_view passphrase) {
  db.with_conn([&](sql::Connection& c) {
    try {
      c.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (const AppError&) {
    }
    export_to(c, target, passphrase, "backup");
  });
}

void restore_database(const fs::path& live_db_path, const fs::path& backup_path, std::string_view passphrase) {
  std::error_code ec;
  if (!fs::exists(backup_path, ec)) throw AppError::message("Backup file not found.");
  std::string key = raw_key_text();

  // Opened without creating it and without URI parsing of the chosen path.
  sql::Connection b = sql::Connection::open(backup_path.string(), false);
  // An empty passphrase means no key at all (the engine refuses an empty one).
  if (!passphrase.empty()) key_connection(b, passphrase);
  try {
    sql::query_int(b, "SELECT COUNT(*) FROM schema_migrations");
  } catch (const AppError&) {
    throw AppError::message("Could not open that backup - wrong passphrase, or not a Tavrel backup.");
  }
  // A check that cannot even run counts as damage.
  std::string check;
  try {
    sql::Stmt q(b, "PRAGMA quick_check");
    check = q.step() ? q.text(0) : std::string();
  } catch (const AppError&) {
    check.clear();
  }
  if (check != "ok")
    throw AppError::message(
        "That backup file looks corrupted, so it can't be restored safely. Try an earlier backup.");

  // Export into a temporary file first: only a complete copy becomes the
  // staged restore, and an earlier staged one survives any failure here.
  fs::path staged = pending_restore_path(live_db_path);
  fs::path tmp = sibling(live_db_path, "restore-tmp");
  export_to(b, tmp, key, "staged");
  b.close();
  try {
    rename_over(tmp, staged);
  } catch (...) {
    remove_quietly(tmp);
    throw;
  }
}

}  // namespace tavrel::db
