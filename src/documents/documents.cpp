// Quotes and invoices: writes and reads.
//
// Invariants: a document's number, its row and its lines are written
// together or not at all (the counter step included); a document's figures
// are always those compute_totals gives for its stored lines at the last
// create or update, and its tax_rate the rate that save worked them at
// (a quote's invoice takes both from the quote); amount_paid is always the rounded sum of its payment
// rows, rewritten with the status after each payment.
#include "documents/documents.h"

#include "core/error.h"
#include "core/money.h"
#include "db/db.h"

namespace tavrel::documents {

namespace {

// DocumentSummary's columns; balance is taken to the cent after the read.
constexpr std::string_view kSummarySelect =
    "SELECT d.id AS id, d.kind AS kind, d.number AS number, c.name AS customer_name, d.status AS status,\n"
    "       d.total AS total, d.amount_paid AS amount_paid, d.total - d.amount_paid AS balance,\n"
    "       d.created_at AS created_at, d.valid_until AS valid_until, d.due_at AS due_at,\n"
    "       d.ticket_id AS ticket_id\n"
    "  FROM documents d\n"
    "  LEFT JOIN customers c ON c.id = d.customer_id\n"
    " WHERE d.kind = ?1 AND d.deleted_at IS NULL\n";
// One statement with the status and one without, so each walks an index in
// number order and stops at the limit: (kind, number) for every status,
// (kind, status, number) for one.
const std::string kListAll = std::string(kSummarySelect) + " ORDER BY d.number DESC LIMIT ?2";
// kSummarySelect ends inside its WHERE clause, so a further condition must be added before ORDER
// BY. Kind stays ?1 and the limit ?2 in all three list statements, and extra filters start at ?3.
const std::string kListStatus = std::string(kSummarySelect) + "   AND d.status = ?3\n ORDER BY d.number DESC LIMIT ?2";
// One repair's documents, of any status or of one: few, however old.
const std::string kListTicket = std::string(kSummarySelect) +
                                "   AND d.ticket_id = ?3 AND (?4 IS NULL OR d.status = ?4)\n"
                                " ORDER BY d.number DESC LIMIT ?2";

// The LEFT JOIN keeps a document that has no customer, whose name, phone and email then read as
// null. The balance here is a raw subtraction that read_document rounds.
constexpr std::string_view kDetailSelect =
    "SELECT d.id AS id, d.kind AS kind, d.number AS number, d.customer_id AS customer_id,\n"
    "       c.name AS customer_name, c.phone AS customer_phone, c.email AS customer_email,\n"
    "       d.ticket_id AS ticket_id, d.status AS status, d.subtotal AS subtotal, d.discount AS discount,\n"
    "       d.tax AS tax, d.tax_rate AS tax_rate, d.total AS total, d.amount_paid AS amount_paid, d.total - "
    "d.amount_paid AS balance,\n"
    "       d.note AS note, d.valid_until AS valid_until, d.due_at AS due_at,\n"
    "       d.converted_to_id AS converted_to_id, d.created_at AS created_at\n"
    "  FROM documents d\n"
    "  LEFT JOIN customers c ON c.id = d.customer_id\n"
    " WHERE d.id = ?1 AND d.deleted_at IS NULL";

// Ordering by id gives the lines back in the order insert_lines wrote them, which is the order of
// the caller's items.
constexpr std::string_view kItemsSelect =
    "SELECT product_id, description, kind, qty, unit_price, taxable, line_total\n"
    "  FROM document_items WHERE document_id = ?1 ORDER BY id";

constexpr std::string_view kPaymentsSelect =
    "SELECT method, amount, created_at FROM document_payments WHERE document_id = ?1 ORDER BY id";

// Opens no transaction of its own: both callers run it inside theirs, so a line that fails takes
// the document's other changes back with it. line_totals must hold one entry for each item, in the
// same order, since both are read with the same index.
void insert_lines(sql::Connection& c, int64_t document_id, const std::vector<NewDocumentItem>& items,
                  const std::vector<double>& line_totals) {
  sql::Stmt ins(c,
                "INSERT INTO document_items (document_id, product_id, description, kind, qty, unit_price,\n"
                "                            taxable, line_total)\n"
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& it = items[i];
    ins.bind_all(document_id, it.product_id, it.description, it.kind, it.qty, it.unit_price, it.taxable,
                 line_totals[i]);
    ins.run();
    // The statement is prepared once and reused. SQLite refuses new bindings on a statement that
    // has been stepped and not reset, so the second line would fail without this.
    ins.reset();
  }
}

// The match is exact, so "Quote" is refused as well as an empty kind. Throwing here is what keeps
// create_document from storing another kind.
db::Series series_of(const std::string& kind) {
  if (kind == "quote") return db::Series::Quote;
  if (kind == "invoice") return db::Series::Invoice;
  throw AppError::message("kind must be quote or invoice");
}

// The part of a document row that record_payment decides on. Its fields and the columns of that
// SELECT have to be changed together.
struct PaymentHead {
  std::string kind;
  double total = 0;
  std::string status;
};
TAVREL_RECORD(PaymentHead, REQ(kind), REQ(total), REQ(status))

}  // namespace

// Works out figures without writing anything. Saving goes through checked_order_figures instead,
// which also gets the kind to name in a refusal.
Totals compute_totals(const std::vector<NewDocumentItem>& items, double discount, double tax_rate,
                      bool tax_after_discount) {
  return order_figures(items, discount, tax_rate, tax_after_discount);
}

int64_t create_document(DbState& db, const NewDocument& doc, bool tax_after_discount) {
  // The kind and the figures are settled before the connection is taken, so a refused document
  // never reaches the number counter.
  const db::Series series = series_of(doc.kind);
  const Totals t = checked_order_figures(doc.kind, doc.items, doc.discount, doc.tax_rate, tax_after_discount);
  return db.with_conn([&](sql::Connection& c) {
    return in_transaction(c, [&] {
      // Taken inside the transaction so that a failed insert below also rolls back the counter
      // step and leaves no gap in the series.
      int64_t number = db::next_number(c, series);
      sql::exec(c,
                "INSERT INTO documents (kind, number, customer_id, ticket_id, employee_id, status, subtotal,\n"
                "                       discount, tax, tax_rate, total, note, valid_until, due_at)\n"
                "VALUES (?1, ?2, ?3, ?4, ?5, 'draft', ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                doc.kind, number, doc.customer_id, doc.ticket_id, doc.employee_id, t.subtotal, t.discount, t.tax,
                doc.tax_rate, t.total, doc.note, doc.valid_until, doc.due_at);
      // Must be read before insert_lines, because each line inserted there changes the
      // connection's last row id.
      int64_t id = c.last_insert_rowid();
      insert_lines(c, id, doc.items, t.line_totals);
      return id;
    });
  });
}

void update_document(DbState& db, int64_t id, const NewDocument& doc, bool tax_after_discount) {
  db.with_conn([&](sql::Connection& c) {
    // The refusals name the document as it is stored, whatever kind was sent.
    const auto kind = sql::one<std::string>(c, "SELECT kind FROM documents WHERE id = ?1", id);
    // The stored kind, or "document" when the id has no row, only names the record here; doc.kind
    // plays no part in the update.
    const Totals t =
        checked_order_figures(kind.value_or("document"), doc.items, doc.discount, doc.tax_rate, tax_after_discount);
    in_transaction(c, [&] {
      sql::exec(c,
                "UPDATE documents\n"
                "   SET customer_id = ?2, ticket_id = ?3, subtotal = ?4, discount = ?5, tax = ?6, total = ?7,\n"
                "       note = ?8, valid_until = ?9, due_at = ?10, tax_rate = ?11, updated_at = datetime('now')\n"
                " WHERE id = ?1",
                id, doc.customer_id, doc.ticket_id, t.subtotal, t.discount, t.tax, t.total, doc.note, doc.valid_until,
                doc.due_at, doc.tax_rate);
      // Lines are replaced as a whole, not matched with the old ones, so their ids change on each
      // update. The delete has to come first, or it would remove the new lines too.
      sql::exec(c, "DELETE FROM document_items WHERE document_id = ?1", id);
      insert_lines(c, id, doc.items, t.line_totals);
    });
  });
}

// Runs three reads, so the caller's lock has to cover the whole call for the head, lines and
// payments to agree. With no live row it returns before the other two.
std::optional<DocumentDetail> read_document(sql::Connection& c, int64_t id) {
  auto d = sql::one<DocumentDetail>(c, kDetailSelect, id);
  if (!d) return std::nullopt;
  // Subtracting doubles can leave a stray fraction: 0.3 - 0.1 gives 0.19999999999999998, which
  // becomes 0.2 here.
  d->balance = round2(d->balance);
  d->items = sql::collect<DocumentItem>(c, kItemsSelect, id);
  d->payments = sql::collect<DocumentPayment>(c, kPaymentsSelect, id);
  return d;
}

std::optional<DocumentDetail> get_document(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) { return read_document(c, id); });
}

std::vector<DocumentSummary> list_documents(DbState& db, const std::string& kind,
                                            const std::optional<std::string>& status,
                                            std::optional<int64_t> ticket_id) {
  // The order of the tests matters: the optional is dereferenced only once it is known to hold a
  // value. When this is false, status is therefore present and *status below is valid.
  const bool every = !status || status->empty() || *status == "all";
  auto rows = db.with_conn([&](sql::Connection& c) {
    if (ticket_id)
      return sql::collect<DocumentSummary>(c, kListTicket, kind, kListLimit, *ticket_id, every ? std::nullopt : status);
    return every ? sql::collect<DocumentSummary>(c, kListAll, kind, kListLimit)
                 : sql::collect<DocumentSummary>(c, kListStatus, kind, kListLimit, *status);
  });
  for (auto& r : rows) r.balance = round2(r.balance);
  return rows;
}

// The text stored here matters to later payments: "void" makes record_payment refuse, while after
// any other status an accepted payment overwrites it with "partial" or "paid".
void set_document_status(DbState& db, int64_t id, const std::string& status) {
  db.with_conn([&](sql::Connection& c) {
    sql::exec(c, "UPDATE documents SET status = ?2, updated_at = datetime('now') WHERE id = ?1", id, status);
  });
}

void delete_document(DbState& db, int64_t id) {
  db.with_conn([&](sql::Connection& c) {
    // A read that fails is the delete's error: it never counts as "no payments".
    if (paid_total(c, id) > 0) throw AppError::message("This invoice has payments recorded and can't be deleted.");
    // The row and its lines stay in the tables; reads that test deleted_at stop finding it. The
    // condition on deleted_at makes a second delete a no-op that keeps the first deletion time.
    sql::exec(c, "UPDATE documents SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id);
  });
}

std::string document_kind(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) {
    auto k = sql::one<std::string>(c, "SELECT kind FROM documents WHERE id = ?1 AND deleted_at IS NULL", id);
    // A missing and a deleted document give the same error, since the query filters out both.
    if (!k) throw AppError::no_rows();
    return *k;
  });
}

void link_ticket(sql::Connection& c, int64_t id, int64_t ticket_id) {
  sql::exec(c, "UPDATE documents SET ticket_id = ?2, updated_at = datetime('now') WHERE id = ?1", id, ticket_id);
}

void link_ticket(DbState& db, int64_t id, int64_t ticket_id) {
  // Inside the lambda c is a Connection, so this picks the overload above and does not call
  // itself.
  db.with_conn([&](sql::Connection& c) { link_ticket(c, id, ticket_id); });
}

// SUM over no rows is NULL, which COALESCE turns into 0.0. An aggregate without GROUP BY yields
// one row even then, so value() has something to return. The sum is not rounded here;
// record_payment rounds it.
double paid_total(sql::Connection& c, int64_t document_id) {
  return sql::one<double>(c, "SELECT COALESCE(SUM(amount), 0.0) FROM document_payments WHERE document_id = ?1",
                          document_id)
      .value();
}

void record_payment(sql::Connection& c, int64_t document_id, std::string_view method, double amount,
                    bool skip_balance_check) {
  auto d = sql::one<PaymentHead>(c, "SELECT kind, total, status FROM documents WHERE id = ?1 AND deleted_at IS NULL",
                                 document_id);
  if (!d) throw AppError::no_rows();
  if (d->kind != "invoice") throw AppError::message("payments apply to invoices only");
  if (d->status == "void") throw AppError::message("invoice is void");
  // Rounding comes before the check, so an amount such as 0.004 is judged as 0 and refused, and
  // the value checked is the value stored.
  const double a = round2(amount);
  check_payment_amount(a);
  if (!skip_balance_check) {
    // Summed from the payment rows before the new one is added. With a total of 100 and 60 paid,
    // 40 is outstanding: a payment of 40 passes, and 40.01 is refused because it exceeds 40.005.
    // The half cent absorbs floating-point noise, not a real cent.
    double outstanding = round2(d->total - round2(paid_total(c, document_id)));
    if (a > outstanding + 0.005) throw AppError::message("payment can't exceed the outstanding balance");
  }
  sql::exec(c, "INSERT INTO document_payments (document_id, method, amount) VALUES (?1, ?2, ?3)", document_id, method,
            a);
  // Read again after the insert so that it includes the new payment; amount_paid is replaced by
  // this sum, not incremented.
  const double paid = round2(paid_total(c, document_id));
  // The tiny margin keeps float noise from leaving a settled invoice "partial". For a total of
  // 100, 100 paid gives "paid" and 99.99 gives "partial". An overpayment let in by
  // skip_balance_check also gives "paid".
  const char* status = paid + 0.000001 >= d->total ? "paid" : "partial";
  sql::exec(c, "UPDATE documents SET amount_paid = ?2, status = ?3, updated_at = datetime('now') WHERE id = ?1",
            document_id, paid, status);
}

void record_document_payment(DbState& db, int64_t document_id, std::string_view method, double amount) {
  db.with_conn([&](sql::Connection& c) {
    // The transaction ties the payment row to the invoice's new amount and status; if the last
    // update fails, the payment is undone as well.
    in_transaction(c, [&] { record_payment(c, document_id, method, amount, /*skip_balance_check=*/false); });
  });
}

}  // namespace tavrel::documents
