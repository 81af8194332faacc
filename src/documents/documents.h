// Quotes and invoices: one table told apart by kind, each kind numbered on
// its own series from 1001, with lines, totals worked out here from the
// lines (never taken from a caller), payments against invoices, status,
// the link to a repair ticket and soft deletion.
//
// Every operation taking DbState holds the connection lock for its whole
// run; the ones taking a Connection run on a connection the caller has
// locked, inside the caller's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "core/money.h"
#include "core/sql.h"
#include "documents/document_records.h"

namespace tavrel::documents {

// The most rows the documents list answers.
inline constexpr int64_t kListLimit = 300;

// The figures of a document, each to the cent (core/money.h).
using Totals = OrderFigures;

// The figures of a document's lines: order_figures of core/money.h, the same
// steps a sale is priced by.
Totals compute_totals(const std::vector<NewDocumentItem>& items, double discount, double tax_rate,
                      bool tax_after_discount);

// New draft's id. In one transaction: the next number of the kind's series
// (the kind must be "quote" or "invoice"), the document with its totals and
// its lines, and the tax rate sent, kept as the rate its tax was worked at.
// The count of lines and every figure, as sent and as worked out, are
// checked first (checked_order_figures of core/money.h, the record named by
// its kind). A failure leaves no row and no step of the counter.
int64_t create_document(DbState& db, const NewDocument& doc, bool tax_after_discount);

// Replaces customer, ticket, totals, tax rate, note, dates and all lines, in one
// transaction, after the checks of create_document (a refusal names the
// stored kind). Kind, number, employee, status, amount paid and the
// conversion link never change; the record's kind is not looked at.
void update_document(DbState& db, int64_t id, const NewDocument& doc, bool tax_after_discount);

// The live document with its customer's contact, lines and payments in entry
// order; none when there is no such document or it is deleted.
std::optional<DocumentDetail> get_document(DbState& db, int64_t id);
// The same read on a locked connection.
std::optional<DocumentDetail> read_document(sql::Connection& c, int64_t id);

// Live documents of `kind`, highest number first, at most kListLimit. A
// status that is absent, "" or "all" keeps every status; any other text
// keeps exactly that status. With a ticket id, only that repair's documents
// (of any age, still at most kListLimit).
std::vector<DocumentSummary> list_documents(DbState& db, const std::string& kind,
                                            const std::optional<std::string>& status,
                                            std::optional<int64_t> ticket_id = std::nullopt);

// Stores any text as the status; a missing id changes nothing.
void set_document_status(DbState& db, int64_t id, const std::string& status);

// Soft delete; refused while the document has payments ("This invoice has
// payments recorded and can't be deleted."). A failure to read the payments
// fails the delete.
void delete_document(DbState& db, int64_t id);

// The stored kind ("quote" or "invoice") of a live document; the no-rows
// error when there is none.
std::string document_kind(DbState& db, int64_t id);

// Records the repair ticket made from the document.
void link_ticket(sql::Connection& c, int64_t id, int64_t ticket_id);
void link_ticket(DbState& db, int64_t id, int64_t ticket_id);

// Sum of one document's payments, 0 with none. Caller holds the lock.
double paid_total(sql::Connection& c, int64_t document_id);

// Records one payment on an invoice and sets its amount paid and status
// ("partial" or "paid"). Runs on the caller's locked connection inside the
// caller's transaction; begins and commits nothing. Refuses, first refusal
// winning: "payments apply to invoices only", "invoice is void", "Payment
// amounts must be greater than zero." (the amount to the cent), an amount
// out of bounds (core/money.h) and,
// unless `skip_balance_check`, "payment can't exceed the outstanding balance".
void record_payment(sql::Connection& c, int64_t document_id, std::string_view method, double amount,
                    bool skip_balance_check);

// record_payment with the balance check, in a transaction of its own.
void record_document_payment(DbState& db, int64_t document_id, std::string_view method, double amount);

}  // namespace tavrel::documents
