// Quotes and invoices: the payments recorded against an invoice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/db_state.h"
#include "core/sql.h"

namespace tavrel::documents {

// The stored kind ("quote" or "invoice") of a live document; the no-rows
// error when there is none.
std::string document_kind(DbState& db, int64_t id);

// Sum of one document's payments, 0 with none. Caller holds the lock.
double paid_total(sql::Connection& c, int64_t document_id);

// Records one payment on an invoice and sets its amount paid and status
// ("partial" or "paid"). Runs on the caller's locked connection inside the
// caller's transaction; begins and commits nothing. Refuses "payments apply
// to invoices only", "invoice is void", "payment amount must be positive" and,
// unless `skip_balance_check`, "payment can't exceed the outstanding balance".
void record_payment(sql::Connection& c, int64_t document_id, std::string_view method, double amount,
                    bool skip_balance_check);

}  // namespace tavrel::documents
