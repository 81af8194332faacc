// Quotes and invoices: payments against an invoice. The invoice's amount
// paid is always the rounded sum of its payment rows, rewritten after each
// payment together with its status.
#include "documents/documents.h"

#include "core/error.h"
#include "core/money.h"

namespace tavrel::documents {

namespace {

struct Head {
  std::string kind;
  double total = 0;
  std::string status;
};
TAVREL_RECORD(Head, REQ(kind), REQ(total), REQ(status))

}  // namespace

std::string document_kind(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) {
    auto k = sql::one<std::string>(c, "SELECT kind FROM documents WHERE id = ?1 AND deleted_at IS NULL", id);
    if (!k) throw AppError::no_rows();
    return *k;
  });
}

double paid_total(sql::Connection& c, int64_t document_id) {
  return sql::one<double>(c, "SELECT COALESCE(SUM(amount), 0.0) FROM document_payments WHERE document_id = ?1",
                          document_id)
      .value();
}

void record_payment(sql::Connection& c, int64_t document_id, std::string_view method, double amount,
                    bool skip_balance_check) {
  auto d = sql::one<Head>(c, "SELECT kind, total, status FROM documents WHERE id = ?1 AND deleted_at IS NULL",
                          document_id);
  if (!d) throw AppError::no_rows();
  if (d->kind != "invoice") throw AppError::message("payments apply to invoices only");
  if (d->status == "void") throw AppError::message("invoice is void");
  double a = round2(amount);
  if (a <= 0) throw AppError::message("payment amount must be positive");
  if (!skip_balance_check) {
    double outstanding = round2(d->total - round2(paid_total(c, document_id)));
    if (a > outstanding + 0.005) throw AppError::message("payment can't exceed the outstanding balance");
  }
  sql::exec(c, "INSERT INTO document_payments (document_id, method, amount) VALUES (?1, ?2, ?3)", document_id,
            method, a);
  double paid = round2(paid_total(c, document_id));
  const char* status = paid + 0.000001 >= d->total ? "paid" : "partial";
  sql::exec(c, "UPDATE documents SET amount_paid = ?2, status = ?3, updated_at = datetime('now') WHERE id = ?1",
            document_id, paid, status);
}

}  // namespace tavrel::documents
