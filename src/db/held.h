// The running program's hold on its database: an exclusive lock on the
// database file itself, so that one program works on a shop however its
// folder is linked, moved or renamed, and a watch on the files the
// connection writes, so that a file removed, replaced or cut short under the
// program never takes writes that the next start would lose. The hold is the
// database object's own (DbState); databases opened with open() are never
// locked, nor watched unless watch_files() is called on them.
//
// Once the database file is lost under the program (removed, renamed,
// replaced, written by another program, or it or its journal cut short),
// the program writes what its connection still reads back under the shop's
// name and refuses every write from then on, until the restart: its
// connection still works on the lost files, so a write accepted now would be
// missing from the shop the next start opens. Reads and backups go on. The
// restart is then safe: it opens the shop as written back. When the shop
// could not be written back (a full disk), the files at the name are left as
// they are, the refusal says so, and the write-back is tried again at every
// later write, backup and stop until it succeeds.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/db_state.h"
#include "core/sql.h"
#include "db/db.h"

namespace tavrel::db {

// The start of every refusal once the database file is no longer the one at
// its name (removed, renamed or replaced); the rest says where the shop is.
inline constexpr std::string_view kDatabaseMoved = "Tavrel's database file was moved or replaced while it ran.";

// The start of every refusal once the journal or the database file itself
// was cut short under the program (same file, less in it).
inline const std::string kJournalCut = "Tavrel's journal file (" + std::string(kLiveName) +
                                       std::string(kJournalSuffix) + ") was emptied or cut short while it ran.";
inline constexpr std::string_view kDatabaseCut = "Tavrel's database file was emptied or cut short while it ran.";

// Thrown by open_exclusive() when another program holds the database file.
struct HeldElsewhere : std::runtime_error {
  HeldElsewhere() : std::runtime_error("the database file is held by another program") {}
};

// The database opened for the program, with the descriptor that holds its
// lock: what the program's DbState is made of, which keeps the lock until it
// ends (after its connection).
struct Exclusive {
  sql::Connection conn;
  int lock = -1;
  Exclusive(sql::Connection c, int fd) : conn(std::move(c)), lock(fd) {}
  Exclusive(Exclusive&& o) noexcept : conn(std::move(o.conn)), lock(std::exchange(o.lock, -1)) {}
  Exclusive& operator=(Exclusive&&) = delete;
  ~Exclusive();
};

// Opens the database as open() does, for the program: the file is locked
// (flock, on the file whatever name reaches it) before the engine opens it.
// `handed_on` is a descriptor of the file that a restart handed on with its
// lock, or -1; it is kept when it is still the file at `path`, else closed (a
// staged restore put another file there). Throws HeldElsewhere, or AppError
// as open() does.
Exclusive open_exclusive(const std::filesystem::path& path, int handed_on = -1);

// The descriptor that holds the database file's lock, -1 without one (for a
// restart to hand on): the shop's file as written back, once it was.
int held_lock_descriptor(const DbState& db);

// Watches the files of `db`'s connection from now on: the database file and
// its journal, as the engine writes them (file_watch.h). Its check runs in
// DbState::begin_write() and DbState::check_files(), before a write on the
// watched database (a few stat and read calls when nothing changed; nothing
// for a database never watched): the files must still be the ones at their
// names, no shorter than the connection left them. A journal removed or
// replaced is written back into the database and a new one begun at its
// name, and the write goes on. Anything else lost (see above) is written
// back under the shop's name, with one line on standard error, and the check
// throws the refusal, now and every time after; a copy out (a backup) goes
// on whatever was lost.
void watch_files(DbState& db);

// The points a write-back passes: its copy complete and on the disk, that
// copy under the name the next start finishes a write-back from. Tests end the process at one of them; the program sets
// no hook.
enum class WriteBackStep { copied, staged };
void set_write_back_step_hook(std::function<void(WriteBackStep)> hook);

// Writes the journal back into the database file and empties it (a
// checkpoint that truncates). `c` is the connection of `db`, under its lock.
// On the watched database the files are checked first, as before a write,
// and a loss throws its refusal (a cut journal is never written into the
// shop). Throws AppError when it could not finish. Every checkpoint the
// program asks for goes through here.
void write_back_journal(DbState& db, sql::Connection& c);

// The database's end at a stop (`c` is its connection, under its lock): the
// journal written back and the connection closed; when the files were lost
// under the program, neither (nothing more is written to them: the shop was
// written back, or is left to the next start as the files hold it). Throws
// AppError when the journal could not be written back.
void close_for_stop(DbState& db, sql::Connection& c);

}  // namespace tavrel::db
