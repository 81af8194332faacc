// Opening the encrypted database: key derivation, staged-restore swap,
// plain-to-encrypted conversion, keyed open, connection options, migrations;
// and the number allocator.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "db/backup_records.h"
#include "db/migrations.h"
#include "core/sql.h"

namespace tavrel::db {

// The shop's database file in the data folder, and the ending of its journal
// beside it: the one place their names are written.
inline constexpr std::string_view kLiveName = "tavrel.db";
inline constexpr std::string_view kJournalSuffix = "-wal";
inline std::filesystem::path live_file(const std::filesystem::path& data_dir) { return data_dir / kLiveName; }
inline std::filesystem::path journal_of(const std::filesystem::path& db_file) {
  return std::filesystem::path(db_file.native() + std::string(kJournalSuffix));
}

// Opens (creating, converting, swapping in a staged restore and migrating)
// the database at `path`. Throws AppError.
sql::Connection open(const std::filesystem::path& path);

// Thrown by opening when the files at the database's name hold a shop that
// can't be opened (damaged, shorter than it says it is, empty beside its
// journal): nothing was made over them or changed in them; they were kept
// beside under a dated name. Its detail is the engine's or the system's text.
struct ShopKept : AppError {
  ShopKept(std::string kept_name, const std::string& why) : AppError(Kind::Db, why), kept(std::move(kept_name)) {}
  std::string kept;  // the kept file's name in the data folder
};
// What the start says then, in the program's words.
std::string shop_kept_text(const ShopKept& e);

// open() with another migration list (tests of the runner).
sql::Connection open_with(const std::filesystem::path& path, const std::vector<Migration>& list);

// 64 lower-case hex digits: SHA-256 of "<context>:<machine id>".
std::string database_key();
std::string to_hex(std::string_view bytes);

// The number series; never built from caller text.
enum class Series { Ticket, Sale, Quote, Invoice, PurchaseOrder };
// Next number of the series inside the caller's transaction (takes the connection, not the lock).
int64_t next_number(sql::Connection& c, Series s);

// Writes a complete copy of the database, encrypted with a key derived from
// `passphrase`, under the name `target`, or "<stem>_2.db", "<stem>_3.db", ...
// when that is taken (an existing file is never replaced), and returns the
// path written. The copy is made under a name ending in ".partial" and
// renamed only once it is complete and on the disk. It is copied a thousand
// pages at a time, each step under the lock: other work runs between the
// steps, and what it writes is in the copy too, which holds the shop as it
// is when the last step ends. One backup at a time: a second waits for the
// first. A failed copy leaves no file behind.
std::filesystem::path backup_database(DbState& db, const std::filesystem::path& target, std::string_view passphrase);

// The backup under way; none when no backup is being made.
std::optional<BackupProgress> backup_progress();
// Called between two steps of a backup, outside the lock; tests write there.
void set_backup_step_hook(std::function<void(const BackupProgress&)> hook);

// The refusal of a passphrase that holds a control character (a NUL, a line
// break, ...): the engine reads a key only up to its first NUL, so six NULs
// would pass for six characters and one NUL would open the backup.
inline constexpr std::string_view kPassphraseControl = "The passphrase can't hold control characters.";
// Throws AppError with kPassphraseControl when `passphrase` (UTF-8) holds a
// control character (U+0000 to U+001F, U+007F to U+009F).
void check_passphrase_characters(std::string_view passphrase);

// The refusal of a restore asked while another one is being prepared (DbState::stage_restore).
using tavrel::kRestoreBeingPrepared;
// A restore's failure that is none of its refusals (the engine or the file
// system failed while it read the backup or wrote its copies).
inline constexpr std::string_view kRestoreFailed =
    "The backup couldn't be restored: Tavrel couldn't read it or write its copy in its data folder. Check that "
    "the disk has room and try again.";

// Checks the backup at `backup_path` with `passphrase` and stages it, encrypted
// with this machine's key, as the restore that the next open swaps in. The
// path must name a regular file (a pipe or a device would block the read);
// the backup is only read (its journal is never replayed into it); it must
// hold a migration record that is not empty and not newer than this program,
// and exactly the schema (tables, indexes, triggers, views) that the
// program's migrations make at that version. The copy is brought up to this
// program's migrations, then `before_staging` runs on it (the last step that
// may refuse the restore; it may write into the copy) and only then is it
// staged. Never touches the live database; a failure leaves any earlier
// staged restore alone.
//
// The program's restores go through DbState::stage_restore, which lets one
// at a time be prepared (two at once would work on the same copies beside
// the database). A passphrase with a control character is refused
// before the file is opened. Every failure answers a text of the program's own
// (a refusal, what `before_staging` threw, or kRestoreFailed), never the
// engine's.
void restore_database(const std::filesystem::path& live_db_path, const std::filesystem::path& backup_path,
                      std::string_view passphrase,
                      const std::function<void(sql::Connection& staged)>& before_staging = {});

// The points a restore passes on its way, before `before_staging`: the
// backup opened and found whole, its copy read out, that copy written under
// this machine's key. Tests hold a restore at one of them; the program
// sets no hook.
enum class RestoreStep { opened, copied, exported };
void set_restore_step_hook(std::function<void(RestoreStep)> hook);

// How long staging a restore waits for the writes in progress (a card payment
// or a message waiting on its service) before it refuses; tests shorten it.
std::chrono::milliseconds restore_wait();
void set_restore_wait(std::chrono::milliseconds wait);

// The staged restore that sits beside the live database file.
std::filesystem::path pending_restore_path(const std::filesystem::path& live_db_path);

}  // namespace tavrel::db
