#include "db/report_summaries.h"

namespace tavrel::db {

namespace {

// A counted sale as the triggers tell it.
#define TAVREL_COUNTED(s) \
  s ".deleted_at IS NULL AND " s ".status = 'completed' AND datetime(" s ".created_at, '+0 days') IS " s ".created_at"

// The sales of `from` ("sales s" or a join that names them s) added to the
// summaries, the lines at their month and year. The joins keep their order:
// the engine, free to choose, may read every line of the shop and look each
// up among the few noted sales.
#define TAVREL_ADD_SALES(from) \
  "INSERT INTO sales_by_slot (slot, employee_key, n, total, tax, discount) "                                       \
  "SELECT (unixepoch(s.created_at) + 62167219200) / 900, coalesce(s.employee_id, ''), count(*), sum(s.total), "    \
  "sum(s.tax), sum(s.discount) FROM " from " WHERE " TAVREL_COUNTED("s") " GROUP BY 1, 2 "                        \
  "ON CONFLICT (slot, employee_key) DO UPDATE SET n = n + excluded.n, total = total + excluded.total, "           \
  "tax = tax + excluded.tax, discount = discount + excluded.discount",                                            \
      "INSERT INTO sale_lines_by_period (period, description, product_key, n, qty, revenue, cost, uncosted) "      \
      "SELECT CASE WHEN p.month "                                                                                  \
      "THEN CAST(substr(s.created_at, 1, 4) AS INTEGER) * 12 + CAST(substr(s.created_at, 6, 2) AS INTEGER) - 1 "     \
      "ELSE -CAST(substr(s.created_at, 1, 4) AS INTEGER) END, i.description, "                                        \
      "coalesce(i.product_id, ''), count(*), sum(i.qty), sum(i.line_total), "                                      \
      "sum(CASE WHEN i.unit_cost IS NOT NULL THEN i.qty * i.unit_cost ELSE 0 END), "                               \
      "sum(CASE WHEN i.unit_cost IS NULL THEN i.qty ELSE 0 END) "                                                  \
      "FROM " from " CROSS JOIN sale_items i ON i.sale_id = s.id "                                               \
      "CROSS JOIN (SELECT 1 AS month UNION ALL SELECT 0) AS p "                                                    \
      "WHERE " TAVREL_COUNTED("s") " GROUP BY 1, 2, 3 "                                                            \
      "ON CONFLICT (period, description, product_key) DO UPDATE SET n = n + excluded.n, qty = qty + excluded.qty, " \
      "revenue = revenue + excluded.revenue, cost = cost + excluded.cost, uncosted = uncosted + excluded.uncosted"

constexpr const char* kRefill[] = {
    "DELETE FROM sales_by_slot",
    "DELETE FROM sale_lines_by_period",
    "DELETE FROM report_notes",
    TAVREL_ADD_SALES("sales s"),
};

constexpr const char* kSummarise[] = {
    TAVREL_ADD_SALES("report_notes n CROSS JOIN sales s ON s.id = n.sale_id"),
    "DELETE FROM report_notes",
};

#undef TAVREL_ADD_SALES
#undef TAVREL_COUNTED

}  // namespace

void refill_report_summaries(sql::Connection& c) {
  for (const char* statement : kRefill) c.exec(statement);
}

void summarise_noted_sales(sql::Connection& c) {
  if (!sql::one<int64_t>(c, "SELECT EXISTS (SELECT 1 FROM report_notes)").value()) return;
  for (const char* statement : kSummarise) c.exec(statement);
}

}  // namespace tavrel::db
