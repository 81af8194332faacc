// The rows noted for work done in bulk: search_notes, for the search indexes
// (db/text_index.h), and report_notes, for the report's summaries
// (db/report_summaries.h). Reads take the noted rows from their tables, so a
// note changes no answer; the bulk work only makes later reads cheaper.
#pragma once

#include <functional>

#include "core/sql.h"

namespace tavrel::db {

// Whether the database has both kinds of notes (a file older than the
// program has them once migrated).
bool notes_kept(sql::Connection& c);

// Indexes the noted rows and summarises the noted sales, inside the caller's
// transaction.
void write_notes(sql::Connection& c);

// The work a connection does after its writes (db::open sets it): once the
// rows changed since it last looked reach kNotesIndexedAt / 8 (the engine
// counts those the triggers change too), it counts each kind of note, and
// does the work of a kind with kNotesIndexedAt notes or more: before the
// COMMIT of a transaction, or as a transaction of its own after a write
// outside one (a failure there is logged, the notes kept: the write itself
// is committed).
std::function<void(sql::Connection&)> notes_writer();

}  // namespace tavrel::db
