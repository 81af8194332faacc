// The ordered schema migrations of the database.
#pragma once

#include <cstdint>
#include <vector>

#include "core/sql.h"

namespace tavrel::db {

struct Migration {
  int64_t version;
  const char* sql;  // one or more statements, run as one batch
};

// Every version from 1 up, in ascending order without a gap.
const std::vector<Migration>& migrations();

// Makes the migration record when it is missing, then applies each migration
// of `list` newer than the recorded version in a transaction of its own.
// The schema a database has after it is the whole of what the program makes.
void run_migrations(sql::Connection& c, const std::vector<Migration>& list);

}  // namespace tavrel::db
