// The watch on the shop's files where the engine writes them: a layer over
// the engine's own file layer ("unix") that every connection of the process
// goes through. It knows each database file and journal the engine has open
// (its inode, the size the engine left it and when the engine last wrote
// it) and, for each database it watches, looks at them before every
// write, truncation and sync the engine makes there: the file still at its
// name, no shorter than the engine left it, and written by no one else
// since. A loss answers an I/O error, so the engine rolls the write back,
// and is kept: from then on nothing more is written into those files.
// Every writer (a command, a worker's cycle, a checkpoint, a backup's trail
// note) meets it, whatever it checked or did not check before.
//
// Internal to the db module; db/held.h is the program's side of it.
#pragma once

#include <functional>
#include <string>

namespace tavrel::db::file_watch {

enum class Loss {
  none,
  journal_moved,     // the journal removed, renamed or replaced: what it holds can still go into the database
  database_moved,    // the database file removed, renamed or replaced
  database_changed,  // the database file written by someone else in place
  database_cut,      // the database file shorter than the engine left it
  journal_cut,       // the journal shorter than the engine left it, or written by someone else
};

// Makes the layer the engine's default (once; every later call does nothing).
// Routes the engine's own log to the program's too.
void install();

// Watches the database file the engine names `path` (and its journal) from
// now on, beside any other watched; forgets any earlier loss of it. An empty
// path watches nothing. The database's hold (held.cpp) watches its own file
// and ends the watch with it.
void watch(const std::string& path);
void unwatch(const std::string& path);

// Looks at the watched files of `path` now, as every write does (none for a
// file not watched). A loss of the database or a cut journal, once seen, is
// answered from then on; a journal moved is answered while the engine still
// has that journal open.
Loss look(const std::string& path);

// Whether the file at `path` now is one the engine has open (a database file
// or a journal).
bool engine_has(const std::string& path);

// Tests: called before every write through the engine with the file's name;
// answering false fails that write as a full disk would.
void set_write_hook(std::function<bool(const std::string& path)> hook);

}  // namespace tavrel::db::file_watch
