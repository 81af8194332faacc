// The permission area a quote or an invoice needs: quotes for a quote,
// invoices for everything else.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/db_state.h"
#include "staff/session.h"

namespace tavrel::documents {

// "quotes" for the kind "quote", "invoices" for any other.
std::string_view area_of_kind(std::string_view kind);

// Requires the permission area of a stored document's kind. The kind is read
// first: a missing or deleted document fails with the no-rows error before
// the session is looked at.
void require_document_area(DbState& db, const SessionState& s, int64_t document_id);

}  // namespace tavrel::documents
