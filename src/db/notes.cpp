/*
 * Moves noted rows into the search indexes and the report summaries in bulk, either at once or
 * when enough have gathered. The function run after writes first compares change counts, which is
 * cheap, and counts the notes only when enough rows have changed. The change count it remembers
 * lives in the function object and is compared with a total kept per connection, so each
 * connection needs its own.
 */
#include "db/notes.h"

#include <string_view>

#include "core/error.h"
#include "core/log.h"
#include "db/report_summaries.h"
#include "db/text_index.h"
#include "sqlite3.h"

namespace tavrel::db {

namespace {

// At most `limit` notes counted: the count only has to reach it.
constexpr std::string_view kCountSearchNotes = "SELECT count(*) FROM (SELECT 1 FROM search_notes LIMIT ?1)";
constexpr std::string_view kCountReportNotes = "SELECT count(*) FROM (SELECT 1 FROM report_notes LIMIT ?1)";

// Does the work of each kind of note that has reached kNotesIndexedAt; true
// when there was any.
bool write_due_notes(sql::Connection& c, bool dry) {
  const bool search = sql::one<int64_t>(c, kCountSearchNotes, kNotesIndexedAt).value() >= kNotesIndexedAt;
  const bool report = sql::one<int64_t>(c, kCountReportNotes, kNotesIndexedAt).value() >= kNotesIndexedAt;
  if (dry) return search || report;
  if (search) index_search_notes(c);
  if (report) summarise_noted_sales(c);
  return search || report;
}

}  // namespace

bool notes_kept(sql::Connection& c) {
  return sql::one<int64_t>(c, "SELECT count(*) FROM sqlite_master WHERE name IN ('search_notes', 'report_notes')")
             .value() == 2;
}

void write_notes(sql::Connection& c) {
  index_search_notes(c);
  summarise_noted_sales(c);
}

std::function<void(sql::Connection&)> notes_writer() {
  return [looked = int64_t{0}](sql::Connection& c) mutable {
    const int64_t changed = sqlite3_total_changes64(c.handle());
    if (changed - looked < kNotesIndexedAt / 8) return;
    // Set before the work, so a failed attempt is not repeated until another kNotesIndexedAt / 8
    // rows have changed.
    looked = changed;
    if (c.in_transaction()) {
      write_due_notes(c, false);
      return;
    }
    try {
      // Counting alone first spares a transaction when neither kind is due.
      if (!write_due_notes(c, true)) return;
      sql::Transaction tx(c);
      write_due_notes(c, false);
      tx.commit();
    } catch (const AppError& e) {
      log_line("notes", "the noted rows could not be written in bulk: " + e.debug());
    }
  };
}

}  // namespace tavrel::db
