// Staff records, password hashing, sign-in with lock-out and the sign-in log.
#pragma once

#include <cstdint>

#include "db_state.h"

namespace tavrel::employees {

// Employees not deleted.
int64_t employee_count(DbState& db);

}  // namespace tavrel::employees
