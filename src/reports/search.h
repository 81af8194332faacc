// The global search of the top bar: one pattern looked for in customers,
// repair tickets, products, quotes and invoices, and appointments, answered
// as one flat list of hits with their labels, routes and permission areas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/db_state.h"
#include "reports/report_records.h"

namespace tavrel::search {

// At most `limit` hits of each kind, appended in the fixed order customers
// (by name), tickets (newest first), products (by name), documents (newest
// first), appointments (latest start first); soft-deleted and archived rows
// left out. `pattern` is a LIKE pattern used as given, so % and _ in it are
// wildcards. All five queries run under one hold of the connection lock; a
// failure of any ends the search with its database error.
std::vector<SearchHit> global_search(DbState& db, const std::string& pattern, int64_t limit);

}  // namespace tavrel::search
