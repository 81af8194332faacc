// Staff records, password hashing, sign-in with lock-out and the sign-in log.
#include "employees.h"

namespace tavrel::employees {

int64_t employee_count(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    return sql::query_int(c, "SELECT COUNT(*) FROM employees WHERE deleted_at IS NULL");
  });
}

}  // namespace tavrel::employees
