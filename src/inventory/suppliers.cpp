// The shop's suppliers: reads and writes.
#include "inventory/suppliers.h"

namespace tavrel::inventory {

// Each call borrows the connection through with_conn and runs a single statement on it. Deletion
// only stamps deleted_at, and only the list filters on that mark, so a deleted row can still be
// updated. Creation on a given connection holds the actual insert; the other form just wraps it.
std::vector<Supplier> list_suppliers(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    return sql::collect<Supplier>(c,
                                  "SELECT id, name, phone, email, notes FROM suppliers\n"
                                  " WHERE deleted_at IS NULL ORDER BY name, id");
  });
}

int64_t create_supplier(DbState& db, const SupplierInput& input) {
  return db.with_conn([&](sql::Connection& c) { return create_supplier(c, input); });
}

int64_t create_supplier(sql::Connection& c, const SupplierInput& input) {
  sql::exec(c, sql::keep, "INSERT INTO suppliers (name, phone, email, notes) VALUES (?1, ?2, ?3, ?4)", input.name,
            input.phone, input.email, input.notes);
  // Must directly follow the insert on the same connection, as SQLite keeps this id per
  // connection.
  return c.last_insert_rowid();
}

void update_supplier(DbState& db, int64_t id, const SupplierInput& input) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "UPDATE suppliers SET name = ?2, phone = ?3, email = ?4, notes = ?5 WHERE id = ?1", id, input.name,
              input.phone, input.email, input.notes);
  });
}

void delete_supplier(DbState& db, int64_t id) {
  db.with_conn(
      [&](sql::Connection& c) { sql::exec(c, "UPDATE suppliers SET deleted_at = datetime('now') WHERE id = ?1", id); });
}

}  // namespace tavrel::inventory
