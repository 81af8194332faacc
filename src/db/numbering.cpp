// The number allocator: one closed set of series, each with its counter row
// and the table whose numbers it must stay above.
#include "db/db.h"

namespace tavrel::db {

int64_t next_number(sql::Connection& c, Series s) {
  // Fixed statement per series: the counter is bound, table and filter are
  // part of the closed set.
  const char* counter = nullptr;
  const char* query = nullptr;
  switch (s) {
    case Series::Ticket:
      counter = "ticket_number";
      query =
          "SELECT MAX(\n(SELECT value FROM counters WHERE name = ?1),\n"
          "COALESCE((SELECT MAX(number) FROM tickets), 0)\n) + 1";
      break;
    case Series::Sale:
      counter = "sale_number";
      query =
          "SELECT MAX(\n(SELECT value FROM counters WHERE name = ?1),\n"
          "COALESCE((SELECT MAX(number) FROM sales), 0)\n) + 1";
      break;
    case Series::Quote:
      counter = "quote_number";
      query =
          "SELECT MAX(\n(SELECT value FROM counters WHERE name = ?1),\n"
          "COALESCE((SELECT MAX(number) FROM documents WHERE kind = 'quote'), 0)\n) + 1";
      break;
    case Series::Invoice:
      counter = "invoice_number";
      query =
          "SELECT MAX(\n(SELECT value FROM counters WHERE name = ?1),\n"
          "COALESCE((SELECT MAX(number) FROM documents WHERE kind = 'invoice'), 0)\n) + 1";
      break;
    case Series::PurchaseOrder:
      counter = "po_number";
      query =
          "SELECT MAX(\n(SELECT value FROM counters WHERE name = ?1),\n"
          "COALESCE((SELECT MAX(number) FROM purchase_orders), 0)\n) + 1";
      break;
  }
  if (!counter) throw AppError::db("unknown number series");
  sql::Stmt q(c, sql::keep, query);
  q.bind(1, counter);
  if (!q.step()) throw AppError::no_rows();
  // No counter row makes the whole value NULL.
  if (q.is_null(0)) throw AppError::db(std::string("no counter row named ") + counter);
  int64_t next = q.int64(0);
  sql::Stmt(c, sql::keep, "UPDATE counters SET value = ?1 WHERE name = ?2").bind_all(next, counter).run();
  return next;
}

}  // namespace tavrel::db
