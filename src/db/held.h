// The running program's hold on its database: an exclusive lock on the
// database file itself, so that one program works on a shop however its
// folder is linked, moved or renamed, and a watch on the files the
// connection writes, so that a file removed or replaced under the program
// never takes writes that the next start would lose. The program has one
// database, and so one hold per process (as the data folder's lock);
// databases opened with open() are never held.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "core/db_state.h"
#include "core/sql.h"

namespace tavrel::db {

// Refuses a write once the database file is no longer the one at its name.
inline constexpr std::string_view kDatabaseMoved =
    "Tavrel's database file was moved or replaced while it ran. Restart Tavrel.";

// Thrown by open_exclusive() when another program holds the database file.
struct HeldElsewhere : std::runtime_error {
  HeldElsewhere() : std::runtime_error("the database file is held by another program") {}
};

// Opens the database as open() does, for the program: the file is locked
// (flock, on the file whatever name reaches it) before the engine opens it,
// and the lock is kept for the life of the process. `handed_on` is a
// descriptor of the file that a restart handed on with its lock, or -1; it
// is kept when it is still the file at `path`, else closed (a staged restore
// put another file there). Throws HeldElsewhere, or AppError as open() does.
sql::Connection open_exclusive(const std::filesystem::path& path, int handed_on = -1);

// The descriptor that holds the database file's lock, -1 without one (for a
// restart to hand on).
int held_lock_descriptor();

// Watches the files of `db`'s connection from now on: the database file and
// its journal (tavrel.db-wal), as they are now.
void watch_files(DbState& db);

// Before a command that writes on the watched database (two stat calls when
// nothing changed; nothing for another database): the files must still be
// the ones at their names. A journal removed or replaced is written back
// into the database and a new one begun at its name. A database file
// removed, renamed or replaced has its journal written back into the file
// the connection holds, and this call then throws kDatabaseMoved, now and
// every time after (reads go on).
void check_files(DbState& db);

// Writes the journal back into the database file and empties it (a
// checkpoint that truncates). Throws AppError when it could not finish.
void write_back_journal(sql::Connection& c);

}  // namespace tavrel::db
