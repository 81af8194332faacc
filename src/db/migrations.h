// The ordered schema migrations of the database.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrel::db {

struct Migration {
  int64_t version;
  const char* sql;  // one or more statements, run as one batch
};

// Every version from 1 up, in ascending order without a gap.
const std::vector<Migration>& migrations();

}  // namespace tavrel::db
