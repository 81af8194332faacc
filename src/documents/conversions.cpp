// Conversions between records. The ticket creator's own writes run inside
// the conversion's transaction, so a failed link never leaves a repair that
// no document or booking points at.
#include "documents/conversions.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/error.h"
#include "db/db.h"
#include "diary/scheduling.h"
#include "documents/documents.h"
#include "repairs/tickets.h"

namespace tavrel::documents {

namespace {

// Each conversion runs inside one with_conn call with a transaction opened in it: read the source,
// refuse if it doesn't qualify, write the new record, then write the new id back to the source, a
// step that must come last because the id exists only after the insert. QuoteHead carries a
// quote's header from the SELECT to the INSERT, while the lines are copied in SQL and never pass
// through C++. The two ticket functions instead fill a NewTicket and pass the ticket creator the
// connection they already hold.
struct QuoteHead {
  std::string kind;
  std::optional<int64_t> customer_id;
  std::optional<int64_t> ticket_id;
  std::optional<int64_t> employee_id;
  double subtotal = 0;
  double discount = 0;
  double tax = 0;
  std::optional<double> tax_rate;
  double total = 0;
  std::optional<std::string> note;
};
TAVREL_RECORD(QuoteHead, REQ(kind), OPT(customer_id), OPT(ticket_id), OPT(employee_id), REQ(subtotal), REQ(discount),
              REQ(tax), OPT(tax_rate), REQ(total), OPT(note))

}  // namespace

int64_t convert_quote_to_invoice(DbState& db, int64_t quote_id) {
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] {
      auto q = sql::one<QuoteHead>(c,
                                   "SELECT kind, customer_id, ticket_id, employee_id, subtotal, discount, tax,\n"
                                   "       tax_rate, total, note\n"
                                   "  FROM documents WHERE id = ?1 AND deleted_at IS NULL",
                                   quote_id);
      if (!q) throw AppError::no_rows();
      if (q->kind != "quote") throw AppError::message("not a quote");
      // Drawn inside the transaction and after the checks: if a later step throws, the number goes
      // back too, so with the counter at 1000 the next successful conversion still gets 1001.
      int64_t number = db::next_number(c, db::Series::Invoice);
      // The invoice says what the quote said. A quote stored while documents
      // kept a negative discount (which counted as 0) gives its invoice a
      // discount of 0, so the invoice's figures add up to its total.
      sql::exec(c,
                "INSERT INTO documents (kind, number, customer_id, ticket_id, employee_id, status, subtotal,\n"
                "                       discount, tax, tax_rate, total, note)\n"
                "VALUES ('invoice', ?1, ?2, ?3, ?4, 'draft', ?5, ?6, ?7, ?8, ?9, ?10)",
                number, q->customer_id, q->ticket_id, q->employee_id, q->subtotal, std::max(q->discount, 0.0), q->tax,
                q->tax_rate, q->total, q->note);
      // Read before the lines go in, because their INSERT moves the connection's last row id on to
      // document_items.
      int64_t invoice = c.last_insert_rowid();
      // Rows go in in the order selected, so the lines keep the quote's order.
      sql::exec(c,
                "INSERT INTO document_items (document_id, product_id, description, kind, qty, unit_price, taxable,\n"
                "                            line_total)\n"
                "SELECT ?1, product_id, description, kind, qty, unit_price, taxable, line_total\n"
                "  FROM document_items WHERE document_id = ?2 ORDER BY id",
                invoice, quote_id);
      // Needs the invoice's id, so it follows the insert. A second conversion overwrites
      // converted_to_id, and the quote then points at the latest invoice.
      sql::exec(c,
                "UPDATE documents SET status = 'converted', converted_to_id = ?2, updated_at = datetime('now')\n"
                " WHERE id = ?1",
                quote_id, invoice);
      return invoice;
    });
  });
}

int64_t document_to_ticket(DbState& db, int64_t document_id, std::optional<int64_t> created_by) {
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] {
      auto d = read_document(c, document_id);
      if (!d) throw AppError::message("document not found");
      // Must stay ahead of the dereference below, which is undefined on an empty optional.
      if (!d->customer_id) throw AppError::message("document has no customer");
      NewTicket t;
      t.customer_id = *d->customer_id;
      t.reported_fault = d->note ? *d->note : fmt::format("From {} #{}", d->kind, d->number);
      t.created_by = created_by;
      int64_t ticket = tickets::insert_ticket(c, t);
      // Replaces an earlier link: a document turned into a ticket twice points at the second
      // ticket.
      link_ticket(c, document_id, ticket);
      return ticket;
    });
  });
}

int64_t appointment_to_ticket(DbState& db, int64_t appointment_id, std::optional<int64_t> created_by) {
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] {
      auto b = scheduling::read_appointment(c, appointment_id);
      if (!b) throw AppError::message("appointment not found");
      if (!b->customer_id) throw AppError::message("appointment has no customer");
      NewTicket t;
      t.customer_id = *b->customer_id;
      // Taken as stored, without trimming: " Battery swap " keeps its spaces in the fault.
      t.reported_fault = b->title;
      t.assigned_employee_id = b->employee_id;
      t.created_by = created_by;
      int64_t ticket = tickets::insert_ticket(c, t);
      // The booking's status isn't looked at first, so a cancelled booking becomes "arrived" as
      // well.
      scheduling::mark_arrived(c, appointment_id, ticket);
      return ticket;
    });
  });
}

}  // namespace tavrel::documents
