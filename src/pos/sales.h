// Over-the-counter sales: creation with its lines, tenders and stock
// movements in one transaction, the reads for the receipt, the list and the
// dashboard, and the void.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/db_state.h"
#include "pos/sales_records.h"

namespace tavrel::sales {

// Records the sale with its number, lines, tenders and, for each line whose
// product tracks stock, the stock taken out with its ledger row; all of it or
// nothing. Totals are recomputed from the lines (order_figures of
// core/money.h, as for quotes and invoices). Throws the message errors
// "a sale needs at least one item", "line prices can't be negative and
// quantities must be greater than zero", the refusal of more lines than
// core/money.h allows, the refusal of a figure out of bounds (each line,
// each tender, the discount, the tax rate and the worked out totals, by
// core/money.h; a product's stock after the sale, by the stock movement),
// "Payment amounts must be greater than zero." for a tender of 0 or less
// (to the cent), the cost-of-goods bound of a line and of the sale's lines
// in all and, with `prevent_oversell`, the oversell refusal; database errors
// otherwise. A tender naming a card checkout session (`session_id`) records
// that session: refused "Only a card tender can name a card payment." when
// the tender is not a card one, "This card payment is named by two tenders
// of the sale." when another tender names it too, and then by
// payments::check_sale_session (unknown, already recorded on a sale or an
// invoice, an invoice's checkout, not paid, another amount to the cent); the session's
// reconciled_at and sale_id are set in the sale's transaction, so of two
// sales naming one session only one is recorded. Returns the new sale's id.
int64_t create_sale(DbState& db, const NewSale& sale, bool tax_after_discount, bool prevent_oversell);

// Refuses what create_sale would refuse for the same sale and flags, with
// the same texts, and writes nothing: the till asks before it takes a card.
void check_sale(DbState& db, const NewSale& sale, bool tax_after_discount, bool prevent_oversell);

// The total create_sale records for `sale`: the lines to the cent, less the
// discount, plus the tax.
double sale_total(const NewSale& sale, bool tax_after_discount);

// The live sale with its lines and tenders in entry order; none when unknown.
std::optional<SaleDetail> get_sale(DbState& db, int64_t id);

// The newest `limit` live sales (a negative limit: all of them).
std::vector<SaleSummary> list_sales(DbState& db, int64_t limit);

// Completed sales whose local creation date is today.
SalesToday sales_today(DbState& db);

// Voids a completed sale and puts back what the sale's own stock movements
// took, each with a 'refund' ledger row naming `employee_id`, whatever the
// products' tracking is now. Throws "only completed sales can be voided", or
// the no-rows error for an unknown id.
void void_sale(DbState& db, int64_t id, std::optional<int64_t> employee_id);

}  // namespace tavrel::sales
