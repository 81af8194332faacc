// The ordered schema migrations of the database.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrel::db {

struct Migration {
  int64_t version;
  const char* sql;  // one or more statements, run as one batch
};

// Versions 1 to 21 in ascending order.
const std::vector<Migration>& migrations();

}  // namespace tavrel::db
