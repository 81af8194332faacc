// The business report's summaries (the counted sales by UTC quarter hour and
// employee, their lines by UTC month and year), which triggers keep.
//
// A sale written is noted in report_notes and left out of the summaries
// until the notes are summarised together: each sale's lines then cost the
// summaries one grouped statement for many sales instead of two upserts
// each, and the pages of the summaries are written once for all of them.
// The report reads a noted sale from its rows; a change to a noted sale or
// to its lines touches no summary (the summarising reads what the sale is
// then).
#pragma once

#include "core/sql.h"

namespace tavrel::db {

// Builds the summaries again from the sales and their lines, and clears the
// notes: for a database whose rows were written without the triggers (a
// restored copy). Runs in the caller's transaction, if any.
void refill_report_summaries(sql::Connection& c);

// Adds the noted sales to the summaries and clears the notes (inside the
// caller's transaction, or as its own statements).
void summarise_noted_sales(sql::Connection& c);

}  // namespace tavrel::db
