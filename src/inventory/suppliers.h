// The shop's suppliers: the list behind the pickers, creation, edits and
// soft deletion. Texts are stored exactly as received; two suppliers may
// share a name. A deleted supplier leaves only the list: products and
// purchase orders keep naming it, with its name, phone and e-mail.
#pragma once

#include <cstdint>
#include <vector>

#include "core/db_state.h"
#include "inventory/inventory_records.h"

namespace tavrel::inventory {

// Live suppliers by name (byte order), all of them.
std::vector<Supplier> list_suppliers(DbState& db);

// New supplier's id; an absent optional is stored as null, "" as "".
int64_t create_supplier(DbState& db, const SupplierInput& input);
// The same on the caller's connection, whose lock (and transaction) it holds.
int64_t create_supplier(sql::Connection& c, const SupplierInput& input);

// Overwrites the four texts (updated_at kept); deleted suppliers too. An
// unknown id changes nothing.
void update_supplier(DbState& db, int64_t id, const SupplierInput& input);

// Soft delete; again moves the time. An unknown id changes nothing.
void delete_supplier(DbState& db, int64_t id);

}  // namespace tavrel::inventory
