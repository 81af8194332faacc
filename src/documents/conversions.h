// Turning one record into another: a quote into a draft invoice, and a
// quote, an invoice or a booking into a repair ticket. Each is one
// transaction under one hold of the connection lock: the new record and the
// mark on the source are written together or not at all.
#pragma once

#include <cstdint>
#include <optional>

#include "core/db_state.h"

namespace tavrel::documents {

// New invoice's id: a draft with the next invoice number carrying the
// quote's customer, ticket, employee, figures, note and lines as they are
// (nothing re-priced, a negative discount of an old quote as 0, no dates,
// nothing paid); the quote becomes "converted"
// and points at it. "not a quote" for an invoice; the no-rows error for a
// missing or deleted document. The quote's status is not looked at, so a
// second conversion makes a further invoice.
int64_t convert_quote_to_invoice(DbState& db, int64_t quote_id);

// New ticket's id: a repair for the document's customer whose reported fault
// is the document's note, or "From {kind} #{number}" without one, created by
// `created_by`; the document is linked to it. "document not found", "document
// has no customer", or the ticket creator's refusal, with nothing written.
int64_t document_to_ticket(DbState& db, int64_t document_id, std::optional<int64_t> created_by);

// New ticket's id: a repair for the booking's customer whose reported fault
// is the booking's title, assigned to the booking's employee, created by
// `created_by`; the booking is linked to it and marked "arrived".
// "appointment not found" (also for a deleted one), "appointment has no
// customer", or the ticket creator's refusal, with nothing written.
int64_t appointment_to_ticket(DbState& db, int64_t appointment_id, std::optional<int64_t> created_by);

}  // namespace tavrel::documents
