// The business report's summaries (the counted sales by UTC quarter hour and
// employee, their lines by UTC month and year), which triggers keep.
#pragma once

#include "core/sql.h"

namespace tavrel::db {

// Builds the summaries again from the sales and their lines: for a database
// whose rows were written without the triggers (a restored copy). Runs in
// the caller's transaction, if any.
void refill_report_summaries(sql::Connection& c);

}  // namespace tavrel::db
