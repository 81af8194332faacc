// The business report.
//
// The range is on local calendar dates, while sales and tickets store UTC
// times. The statements on sales and on ticket creation and closing first
// narrow the rows by a range on the stored time, so the time's index is used
// instead of a scan of every row, and then apply the exact local-date rule to what is
// left. The narrowing range reaches a day beyond each end: no time zone is
// more than fourteen hours from UTC, so no row of a local date in the range
// falls outside it. A date text the database cannot read leaves that end of
// the range open, and the exact text comparison alone decides.
#include "reports/reporting.h"

#include "core/money.h"

namespace tavrel::reporting {

namespace {

// Binds ?1 = from, ?2 = to. The UTC stamp `col` of the row narrowed by the
// index range, then compared by its local date. Only a text that starts like
// a date bounds the range (the database reads a bare number as a day count).
//
// Turning a stamp into local time is the dearest step of the whole report
// (the C library's conversion, for every row), so it is taken only near the
// ends of the range. A valid stamp from the second day after `from` up to
// the start of the day `to` has its local date within the range whatever the
// zone; only a `from` and `to` that are real dates (a day moved by nothing
// gives the same date back: the 31st of February does not) bound that inner span, and without it every row of the
// narrowed range takes the exact comparison.
#define TAVREL_DAY_BOUND(param, shift)                   \
  "CASE WHEN " param                                     \
  " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' " \
  "THEN date(substr(" param ", 1, 10), '" shift "') END"
#define TAVREL_INNER_BOUND(param, shift)                                                          \
  "CASE WHEN " param " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' AND date(substr(" param \
  ", 1, 10), '+0 days') = substr(" param ", 1, 10) THEN date(substr(" param ", 1, 10), '" shift "') END"
#define TAVREL_LOCAL_DATE_IN_RANGE(col) \
  col " >= coalesce(" TAVREL_DAY_BOUND("?1", "-1 day") ", '') AND " col                                    \
      " < coalesce(" TAVREL_DAY_BOUND("?2", "+2 days") ", '~') AND "                                       \
      "((" col " >= " TAVREL_INNER_BOUND("?1", "+2 days") " AND " col " < " TAVREL_INNER_BOUND("?2", "+0 days") \
      " AND date(" col ") IS NOT NULL) OR date(" col ", 'localtime') BETWEEN ?1 AND ?2)"

// The counted sales of the range. `+status` keeps the planner on the
// creation index rather than the status index.
constexpr std::string_view kCounted =
    "WITH counted AS (SELECT id, total, tax, discount, employee_id, date(created_at, 'localtime') AS day "
    "FROM sales WHERE " TAVREL_LOCAL_DATE_IN_RANGE("created_at") " AND deleted_at IS NULL AND +status = 'completed') ";

std::string with_counted(std::string_view rest) { return std::string(kCounted) + std::string(rest); }

struct SalesSums {
  double total = 0;
  int64_t count = 0;
  double tax = 0;
  double discount = 0;
};
TAVREL_RECORD(SalesSums, REQ(total), REQ(count), REQ(tax), REQ(discount))

int64_t count_of(sql::Connection& c, std::string_view query, const std::string& from, const std::string& to) {
  return sql::one<int64_t>(c, query, from, to).value();
}

}  // namespace

BusinessReport business_report(DbState& db, const std::string& from, const std::string& to) {
  return db.with_conn([&](sql::Connection& c) {
    BusinessReport r;

    auto sums = sql::one<SalesSums>(c,
                                    with_counted("SELECT coalesce(sum(total), 0) AS total, count(*) AS count, "
                                                 "coalesce(sum(tax), 0) AS tax, coalesce(sum(discount), 0) AS discount "
                                                 "FROM counted"),
                                    from, to)
                    .value();
    // Every sum goes out to the cent: the engine adds in binary fractions, so
    // 1.10 + 2.20 would read 3.3000000000000003 on the screen and in the export.
    r.sales.total = round2(sums.total);
    r.sales.count = sums.count;
    r.sales.tax = round2(sums.tax);
    r.sales.discount = round2(sums.discount);

    // Lines naming a product that exists (archived ones too); a null snapshot
    // falls back to the product's present cost, a snapshot of 0 stays 0.
    double cost = sql::one<double>(c,
                                   with_counted("SELECT coalesce(sum(i.qty * coalesce(i.unit_cost, p.cost)), 0) "
                                                "FROM counted s JOIN sale_items i ON i.sale_id = s.id "
                                                "JOIN products p ON p.id = i.product_id"),
                                   from, to)
                      .value();
    r.sales.cogs = round2(cost);
    r.sales.average = r.sales.count > 0 ? sums.total / static_cast<double>(r.sales.count) : 0;
    r.sales.profit = round2(r.sales.total - r.sales.tax - r.sales.cogs);

    r.by_day = sql::collect<DailySales>(
        c,
        with_counted(
            "SELECT day AS date, sum(total) AS total, count(*) AS count FROM counted GROUP BY day ORDER BY day"),
        from, to);
    for (DailySales& d : r.by_day) d.total = round2(d.total);

    // Grouped by the exact description text; ties in revenue by description.
    r.top_products = sql::collect<TopProduct>(
        c,
        with_counted("SELECT i.description AS description, sum(i.qty) AS qty, sum(i.line_total) AS revenue, "
                     "max(i.product_id) AS product_id FROM counted s JOIN sale_items i ON i.sale_id = s.id "
                     "GROUP BY i.description ORDER BY revenue DESC, description LIMIT 10"),
        from, to);
    for (TopProduct& t : r.top_products) t.revenue = round2(t.revenue);

    r.repairs.opened = count_of(
        c, "SELECT count(*) FROM tickets WHERE " TAVREL_LOCAL_DATE_IN_RANGE("created_at") " AND deleted_at IS NULL",
        from, to);
    r.repairs.closed = count_of(
        c, "SELECT count(*) FROM tickets WHERE " TAVREL_LOCAL_DATE_IN_RANGE("closed_at") " AND deleted_at IS NULL",
        from, to);
    r.repairs.open_now = sql::one<int64_t>(c,
                                           "SELECT COALESCE(SUM(n.live), 0) FROM ticket_status_counts n "
                                           "JOIN ticket_statuses s ON s.key = n.status_key WHERE s.is_terminal = 0")
                             .value();

    // Sales without an employee form one group; an id naming no employee row
    // keeps its id but reads as 'Unassigned'. Ties in total by name, then id.
    r.employees = sql::collect<EmployeeSales>(
        c,
        with_counted("SELECT coalesce(e.name, 'Unassigned') AS name, count(*) AS count, sum(s.total) AS total, "
                     "s.employee_id AS employee_id FROM counted s LEFT JOIN employees e ON e.id = s.employee_id "
                     "GROUP BY s.employee_id ORDER BY total DESC, name, employee_id"),
        from, to);
    for (EmployeeSales& e : r.employees) e.total = round2(e.total);

    r.inventory =
        sql::one<InventoryValue>(c,
                                 "SELECT coalesce(sum(stock_qty * cost), 0) AS cost_value, "
                                 "coalesce(sum(stock_qty * price), 0) AS retail_value, "
                                 "count(CASE WHEN reorder_level > 0 AND stock_qty <= reorder_level THEN 1 END) "
                                 "AS low_stock FROM products WHERE deleted_at IS NULL AND track_stock = 1")
            .value();
    return r;
  });
}

}  // namespace tavrel::reporting
