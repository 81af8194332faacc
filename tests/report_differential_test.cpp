// The business report against the statements it ran before its summaries:
// the same answer, field for field, for a table of ranges in a table of time
// zones, on a small seeded shop with rows at the edges (days' ends, stamps
// in other forms, voids, deletions, lines without a cost or a product,
// renamed and removed employees), again after each way a sale or a line
// changes, and after the summaries are built again from the rows. The old
// statements are kept here as they stood, each reading the rows of its
// range. A shop file named by TAVREL_BENCH_DB (make bench's shop) is checked
// as well when given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/money.h"
#include "db/db.h"
#include "db/report_summaries.h"
#include "db/text_index.h"
#include "reports/reporting.h"
#include "support/env_guard.h"
#include "support/seed_all.h"
#include "support/support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// ---- The statements as they stood, reading the rows of the range. ----

#define OLD_DAY_BOUND(param, shift)                      \
  "CASE WHEN " param                                     \
  " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' " \
  "THEN date(substr(" param ", 1, 10), '" shift "') END"
#define OLD_INNER_BOUND(param, shift)                                                             \
  "CASE WHEN " param " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' AND date(substr(" param \
  ", 1, 10), '+0 days') = substr(" param ", 1, 10) THEN date(substr(" param ", 1, 10), '" shift "') END"
#define OLD_IN_RANGE(col)                                                                          \
  col " >= coalesce(" OLD_DAY_BOUND("?1", "-1 day") ", '') AND " col " < coalesce(" OLD_DAY_BOUND( \
      "?2", "+2 days") ", '~') AND ((" col                                                         \
                       " >= " OLD_INNER_BOUND("?1", "+2 days") " AND " col " < " OLD_INNER_BOUND(  \
                           "?2", "+0 days") " AND date(" col ") IS NOT NULL) OR date(" col         \
                                            ", 'localtime') BETWEEN ?1 AND ?2)"
#define OLD_COUNTED                                                                                      \
  "WITH counted AS (SELECT id, total, tax, discount, employee_id, date(created_at, 'localtime') AS day " \
  "FROM sales WHERE " OLD_IN_RANGE("created_at") " AND deleted_at IS NULL AND +status = 'completed') "

constexpr const char* kOldSums = OLD_COUNTED
    "SELECT coalesce(sum(total), 0), count(*), coalesce(sum(tax), 0), coalesce(sum(discount), 0) FROM counted";
constexpr const char* kOldCost = OLD_COUNTED
    "SELECT coalesce(sum(i.qty * coalesce(i.unit_cost, p.cost)), 0) "
    "FROM counted s JOIN sale_items i ON i.sale_id = s.id JOIN products p ON p.id = i.product_id";
constexpr const char* kOldDays = OLD_COUNTED "SELECT day, sum(total), count(*) FROM counted GROUP BY day ORDER BY day";
constexpr const char* kOldTop = OLD_COUNTED
    "SELECT i.description, sum(i.qty), sum(i.line_total) AS revenue, max(i.product_id) "
    "FROM counted s JOIN sale_items i ON i.sale_id = s.id "
    "GROUP BY i.description ORDER BY revenue DESC, description LIMIT 10";
constexpr const char* kOldOpened =
    "SELECT count(*) FROM tickets WHERE " OLD_IN_RANGE("created_at") " AND deleted_at IS NULL";
constexpr const char* kOldClosed =
    "SELECT count(*) FROM tickets WHERE " OLD_IN_RANGE("closed_at") " AND deleted_at IS NULL";
constexpr const char* kOldOpenNow =
    "SELECT COALESCE(SUM(n.live), 0) FROM ticket_status_counts n "
    "JOIN ticket_statuses s ON s.key = n.status_key WHERE s.is_terminal = 0";
constexpr const char* kOldEmployees = OLD_COUNTED
    "SELECT coalesce(e.name, 'Unassigned') AS name, count(*), sum(s.total) AS total, s.employee_id AS employee_id "
    "FROM counted s LEFT JOIN employees e ON e.id = s.employee_id "
    "GROUP BY s.employee_id ORDER BY total DESC, name, employee_id";
constexpr const char* kOldInventory =
    "SELECT coalesce(sum(stock_qty * cost), 0), coalesce(sum(stock_qty * price), 0), "
    "count(CASE WHEN reorder_level > 0 AND stock_qty <= reorder_level THEN 1 END) "
    "FROM products WHERE deleted_at IS NULL AND track_stock = 1";

#undef OLD_COUNTED
#undef OLD_IN_RANGE
#undef OLD_INNER_BOUND
#undef OLD_DAY_BOUND

json nullable(const sql::Stmt& q, int col) { return q.is_null(col) ? json() : json(q.int64(col)); }

// The report as the old statements gave it, in the command's JSON form.
// The average and the quantities are not rounded: they are compared to a
// millionth, every other figure exactly.
json old_report(DbState& db, const std::string& from, const std::string& to) {
  return db.with_conn([&](sql::Connection& c) {
    json r;
    sql::Stmt sums(c, kOldSums);
    sums.bind_all(from, to);
    sums.step();
    const double total = sums.real(0);
    const int64_t count = sums.int64(1);
    const double cogs = round2(sql::one<double>(c, kOldCost, from, to).value());
    r["sales"] = {{"total", round2(total)},
                  {"count", count},
                  {"tax", round2(sums.real(2))},
                  {"discount", round2(sums.real(3))},
                  {"average", count > 0 ? total / static_cast<double>(count) : 0},
                  {"cogs", cogs},
                  {"profit", round2(round2(total) - round2(sums.real(2)) - cogs)}};
    r["by_day"] = json::array();
    {
      sql::Stmt q(c, kOldDays);
      q.bind_all(from, to);
      while (q.step())
        r["by_day"].push_back({{"date", q.text(0)}, {"total", round2(q.real(1))}, {"count", q.int64(2)}});
    }
    r["top_products"] = json::array();
    {
      sql::Stmt q(c, kOldTop);
      q.bind_all(from, to);
      while (q.step())
        r["top_products"].push_back({{"description", q.text(0)},
                                     {"qty", q.real(1)},
                                     {"revenue", round2(q.real(2))},
                                     {"product_id", nullable(q, 3)}});
    }
    r["repairs"] = {{"opened", sql::one<int64_t>(c, kOldOpened, from, to).value()},
                    {"closed", sql::one<int64_t>(c, kOldClosed, from, to).value()},
                    {"open_now", sql::one<int64_t>(c, kOldOpenNow).value()}};
    r["employees"] = json::array();
    {
      sql::Stmt q(c, kOldEmployees);
      q.bind_all(from, to);
      while (q.step())
        r["employees"].push_back({{"name", q.text(0)},
                                  {"count", q.int64(1)},
                                  {"total", round2(q.real(2))},
                                  {"employee_id", nullable(q, 3)}});
    }
    sql::Stmt inv(c, kOldInventory);
    inv.step();
    r["inventory"] = {{"cost_value", inv.real(0)}, {"retail_value", inv.real(1)}, {"low_stock", inv.int64(2)}};
    return r;
  });
}

// The figures that are not rounded, to a millionth.
void settle(json& report) {
  auto millionth = [](json& v) { v = std::round(v.get<double>() * 1e6) / 1e6; };
  millionth(report["sales"]["average"]);
  for (json& t : report["top_products"]) millionth(t["qty"]);
}

// ---- The table of ranges and zones. ----

struct Range {
  std::string from, to;
};

// The small shop's sales run from 2023-01-01 for two years, and today.
std::vector<Range> ranges() {
  return {
      {"2024-03-10", "2024-03-10"},                             // a day
      {"2024-06-15", "2024-06-16"},                             // two days, no inner day
      {"2024-06-14", "2024-06-16"},                             // one inner day
      {"2024-12-01", "2024-12-30"},                             // 30 days: a month less its last day
      {"2024-06-01", "2024-06-30"},                             // a month
      {"2024-01-03", "2024-01-29"},                             // most of a month: the month less its days
      {"2024-01-15", "2024-03-14"},                             // parts of months at both ends
      {"2024-01-01", "2024-12-31"},                             // a year
      {"2024-03-25", "2024-04-05"},                             // over the clock's change in spring
      {"2024-10-20", "2024-11-02"},                             // and in autumn
      {"2022-12-31", "2023-01-01"},                             // the first day of data and the one before
      {"2023-01-01", "2023-01-31"},                             // starting at the data's start
      {"2024-12-25", "2024-12-31"},                             // ending at the data's end
      {"2000-01-01", "2099-12-31"},                             // the whole span and today
      {"2030-05-01", "2030-05-31"},                             // an empty range
      {"2024-06-30", "2024-06-01"},                             // to before from
      {"2024-02-30", "2024-03-31"},                             // a date that does not exist
      {"2024-06-01", "2024-06-31"}, {"garbage", "2024-12-31"},  // a text that is no date
      {"2024-06-01", ""},           {"2024-06-01xyz", "2024-06-30"}, {"2024-6-1", "2024-06-30"},
  };
}

// Every zone in use at its most unusual, and one whose offset has seconds,
// so that quarter hours fall on two local dates.
constexpr const char* kZones[] = {
    "UTC",         "Europe/London", "America/St_Johns", "Asia/Kathmandu", "Pacific/Chatham", "Pacific/Kiritimati",
    "TVL-5:30:17",
};

// Failures of one table, at most a few written out.
void expect_same_reports(DbState& db, const std::vector<Range>& table, const char* step) {
  int written = 0;
  for (const char* zone : kZones) {
    testing::ScopedTz tz(zone);
    for (const Range& range : table) {
      json want = old_report(db, range.from, range.to);
      json got = rec::to_value(reporting::business_report(db, range.from, range.to));
      settle(want);
      settle(got);
      if (got == want) continue;
      ADD_FAILURE() << step << ": " << zone << " " << range.from << " to " << range.to;
      if (written++ < 3)
        for (const auto& [key, value] : want.items())
          if (got[key] != value) ADD_FAILURE() << key << "\ngot  " << got[key].dump() << "\nwant " << value.dump();
    }
  }
}

// The rows no seeder writes: each where a rule of the report is met.
void add_edge_rows(DbState& db) {
  // Off for a line naming no product and a sale naming no employee.
  testing::exec(db, "PRAGMA foreign_keys = OFF");
  testing::exec(db, "BEGIN");
  const int64_t ann = testing::insert(db, "INSERT INTO employees (name, role) VALUES ('Ann', 'cashier')");
  const int64_t bob = testing::insert(db, "INSERT INTO employees (name, role) VALUES ('Bob', 'cashier')");
  const int64_t gone = testing::insert(db, "INSERT INTO employees (name, role) VALUES ('Gone', 'cashier')");
  const int64_t cheap = testing::insert(db, "INSERT INTO products (name, cost, price) VALUES ('Edge part', 3, 9)");
  const int64_t other = testing::insert(db, "INSERT INTO products (name, cost, price) VALUES ('Edge part', 4, 9)");
  int64_t number = 800000;
  auto sale = [&](const std::string& at, double total, std::optional<int64_t> employee,
                  const std::string& status = "completed", bool deleted = false) {
    return testing::insert(db,
                           "INSERT INTO sales (number, employee_id, status, subtotal, tax, discount, total, "
                           "created_at, deleted_at) VALUES (?1, ?2, ?3, ?4, round(?4 / 6, 2), 0.5, ?4, ?5, "
                           "CASE WHEN ?6 THEN '2024-07-01 00:00:00' END)",
                           number++, employee, status, total, at, deleted);
  };
  auto line = [&](int64_t sale_id, std::optional<int64_t> product, const std::string& description, double qty,
                  double line_total, std::optional<double> unit_cost) {
    testing::exec(db,
                  "INSERT INTO sale_items (sale_id, product_id, description, qty, unit_price, line_total, unit_cost) "
                  "VALUES (?1, ?2, ?3, ?4, ?5 / ?4, ?5, ?6)",
                  sale_id, product, description, qty, line_total, unit_cost);
  };
  // Stamps at the ends of days, UTC and local: midnight in Kathmandu is
  // 18:15 UTC, in St John's 02:30 (summer) or 03:30, in Kiritimati 10:00.
  const char* edges[] = {
      "2024-06-14 18:14:59",
      "2024-06-14 18:15:00",
      "2024-06-15 23:59:59",
      "2024-06-16 00:00:00",
      "2024-06-16 02:29:59",
      "2024-06-16 02:30:00",
      "2024-06-15 09:59:59",
      "2024-06-15 10:00:00",
      "2024-03-31 00:59:59",
      "2024-03-31 01:00:00",
      "2024-10-27 00:59:59",
      "2024-10-27 01:00:00",
      "2024-12-31 23:59:59",
      "2022-12-31 12:00:00",
      "2024-01-31 23:59:59",
      "2024-02-01 00:00:00",
      "2024-12-30 10:44:59",
      "2024-12-01 00:00:00",
      // Either side of midnight at UTC+5:30:17, in one quarter hour.
      "2024-06-14 18:29:40",
      "2024-06-14 18:29:50",
  };
  for (const char* at : edges) {
    const int64_t s = sale(at, 12.34, ann);
    line(s, cheap, "Edge part", 1, 9, 3);
    line(s, std::nullopt, "Labour", 1, 3.34, std::nullopt);
  }
  // Stamps in forms the program does not write: read one by one.
  for (const char* at :
       {"2024-06-15T10:00:00", "2024-06-15 10:00:00.500", "2024-06-15 10:00", "2024-06-15", "2024-06-15 10:00:00+05:00",
        "garbage", "2024-06-15 25:00:00", "2024-06-31 10:00:00", "2024-02-30 23:00:00"}) {
    const int64_t s = sale(at, 7.77, bob);
    line(s, cheap, "Odd stamp", 1, 7.77, 2);
  }
  // Counted nowhere: void, refunded, deleted.
  for (auto [status, deleted] : {std::pair{"void", false}, {"refunded", false}, {"completed", true}}) {
    const int64_t s = sale("2024-06-15 12:00:00", 500, ann, status, deleted);
    line(s, cheap, "Not counted", 5, 500, 3);
  }
  // A null snapshot falls back to the product's cost of the day of the
  // report; two products under one description give the higher id; lines
  // without a product and naming none add to the lines but not the cost.
  {
    const int64_t s = sale("2024-06-15 12:00:00", 40, gone);
    line(s, cheap, "Edge part", 2, 18, std::nullopt);
    line(s, other, "Edge part", 1, 9, std::nullopt);
    line(s, 999999, "Lost product", 1, 13, 5);
  }
  // Two descriptions tied in revenue, in both orders of insertion.
  for (const char* d : {"Tie b", "Tie a"}) {
    const int64_t s = sale("2024-06-15 13:00:00", 1000, std::nullopt);
    line(s, cheap, d, 3, 1000, 1);
  }
  // The only sale of its month, voided among the moves: its rows in the
  // summaries fall to nothing.
  line(sale("2030-05-15 12:00:00", 20, bob), cheap, "Only sale of May", 1, 20, 2);
  // A sale without lines, and one of an employee id naming no row.
  sale("2024-06-15 14:00:00", 3, ann);
  sale("2024-06-15 14:00:00", 4, 888888);
  testing::exec(db, "COMMIT");
  testing::exec(db, "PRAGMA foreign_keys = ON");
  // Renamed and removed after their sales.
  testing::exec(db, "UPDATE employees SET name = 'Ann Renamed' WHERE id = ?1", ann);
  testing::exec(db, "PRAGMA foreign_keys = OFF");
  testing::exec(db, "DELETE FROM employees WHERE id = ?1", gone);
  testing::exec(db, "PRAGMA foreign_keys = ON");
  testing::exec(db, "UPDATE products SET cost = 3.5 WHERE id = ?1", cheap);
  // Tickets opened and closed at the ends of days and at stamps in forms
  // the program does not write (some no date at all), live and deleted.
  const char* ticket_stamps[] = {
      "2024-06-14 18:15:00", "2024-06-16 02:30:00", "2024-12-01 00:00:00", "2024-06-15T10:00:00", "2024-06-15 10:00",
      "2024-06-15",          "2024-06-15 25:00:00", "2024-06-31 10:00:00", "2024-02-30 23:00:00", "garbage",
  };
  int64_t offset = 0;
  for (const char* at : ticket_stamps)
    for (const char* deleted : {"", "2024-07-01 00:00:00"})
      testing::exec(db,
                    "UPDATE tickets SET created_at = ?1, closed_at = ?1, deleted_at = nullif(?2, '') "
                    "WHERE id = (SELECT id FROM tickets ORDER BY id LIMIT 1 OFFSET ?3)",
                    at, deleted, offset++);
}

// Each way a sale or a line enters, leaves, moves or changes in the
// summaries, one after another on the same shop.
constexpr const char* kMoves[] = {
    "UPDATE sales SET status = 'void' WHERE created_at = '2030-05-15 12:00:00'",
    "UPDATE sales SET status = 'void' WHERE id IN (SELECT id FROM sales WHERE status = 'completed' "
    "AND created_at LIKE '2024-06-1%' LIMIT 3)",
    "UPDATE sales SET status = 'completed' WHERE id IN (SELECT id FROM sales WHERE status = 'void' LIMIT 2)",
    "UPDATE sales SET status = 'refunded' WHERE id IN (SELECT id FROM sales WHERE created_at LIKE '2024-12-%' LIMIT 2)",
    "UPDATE sales SET deleted_at = '2024-08-01 00:00:00' WHERE id IN (SELECT id FROM sales "
    "WHERE created_at LIKE '2024-01-%' LIMIT 3)",
    "UPDATE sales SET deleted_at = NULL WHERE deleted_at IS NOT NULL",
    "UPDATE sales SET created_at = '2024-06-16 00:00:00' WHERE id IN (SELECT id FROM sales "
    "WHERE created_at LIKE '2024-06-20%' LIMIT 2)",
    "UPDATE sales SET created_at = '2024-06-15T12:00:00' WHERE id = (SELECT min(id) FROM sales "
    "WHERE created_at LIKE '2024-03-%')",
    "UPDATE sales SET created_at = '2024-03-10 08:00:00' WHERE created_at = '2024-06-15T10:00:00'",
    "UPDATE sales SET total = total + 1.25, tax = tax + 0.2, discount = 0.1 WHERE id IN (SELECT id FROM sales "
    "WHERE created_at LIKE '2024-06-%' LIMIT 4)",
    "UPDATE sales SET employee_id = (SELECT min(id) FROM employees) WHERE employee_id IS NULL "
    "AND created_at LIKE '2024-06-15%'",
    "UPDATE sale_items SET qty = qty + 1, line_total = line_total + 2.5 WHERE id IN (SELECT id FROM sale_items "
    "WHERE description = 'Edge part' LIMIT 3)",
    "UPDATE sale_items SET description = 'Tie a' WHERE description = 'Tie b'",
    "UPDATE sale_items SET product_id = NULL, unit_cost = NULL WHERE id = (SELECT min(id) FROM sale_items "
    "WHERE description = 'Edge part')",
    "UPDATE sale_items SET unit_cost = 2.75 WHERE unit_cost IS NULL AND product_id IS NOT NULL",
    "UPDATE sale_items SET sale_id = (SELECT max(id) FROM sales WHERE status = 'completed') WHERE id = "
    "(SELECT min(id) FROM sale_items)",
    "DELETE FROM sale_items WHERE id IN (SELECT id FROM sale_items WHERE description = 'Labour' LIMIT 5)",
    "DELETE FROM payments WHERE sale_id IN (SELECT id FROM sales WHERE created_at LIKE '2024-06-1%' "
    "AND status = 'completed' LIMIT 3); DELETE FROM sales WHERE id IN (SELECT id FROM sales "
    "WHERE created_at LIKE '2024-06-1%' AND status = 'completed' LIMIT 3)",
    // Without the keys' cascade the lines stay behind, counted nowhere.
    "PRAGMA foreign_keys = OFF; DELETE FROM sales WHERE id = (SELECT max(id) FROM sales "
    "WHERE created_at LIKE '2024-06-2%' AND status = 'completed'); PRAGMA foreign_keys = ON",
    "UPDATE products SET cost = cost + 1 WHERE name = 'Edge part'",
};

void summarise(DbState& db) {
  db.with_conn([](sql::Connection& c) { in_transaction(c, [&] { db::summarise_noted_sales(c); }); });
}
int64_t noted(DbState& db) {
  return db.with_conn(
      [](sql::Connection& c) { return sql::one<int64_t>(c, "SELECT count(*) FROM report_notes").value(); });
}

// What the summaries hold, each figure to a millionth, rows of no sale left out.
json summaries(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    json out = json::array();
    for (const char* q : {"SELECT slot, employee_key, n, round(total, 6), round(tax, 6), round(discount, 6) "
                          "FROM sales_by_slot WHERE n <> 0 ORDER BY 1, 2",
                          "SELECT period, description, product_key, n, round(qty, 6), round(revenue, 6), "
                          "round(cost, 6), round(uncosted, 6) FROM sale_lines_by_period WHERE n <> 0 "
                          "ORDER BY 1, 2, 3"}) {
      sql::Stmt s(c, q);
      while (s.step()) {
        json row = json::array();
        for (int i = 0; i < s.columns(); ++i) row.push_back(s.text(i));
        out.push_back(std::move(row));
      }
    }
    return out;
  });
}

TEST(ReportDifferential, SmallShopAnswersAsTheRowsRead) {
  testing::TempDir dir;
  auto db = std::make_shared<DbState>(db::open(dir.path / "tavrel.db"));
  testing::seed_whole_shop(*db, testing::whole_shop_sizes(testing::Scale::Small, 5));
  // The seeded sales in the summaries, the edges' sales noted: the moves
  // below reach both kinds.
  summarise(*db);
  add_edge_rows(*db);
  ASSERT_GT(noted(*db), 0);
  const std::vector<Range> table = ranges();
  expect_same_reports(*db, table, "seeded");
  // The busiest rows of the edges, in every zone, after each move.
  const std::vector<Range> near = {{"2024-06-15", "2024-06-15"}, {"2024-06-01", "2024-06-30"},
                                   {"2024-01-01", "2024-12-31"}, {"2024-03-10", "2024-03-10"},
                                   {"2024-12-01", "2024-12-30"}, {"2024-06-14", "2024-06-16"},
                                   {"2030-05-01", "2030-05-31"}};
  for (const char* move : kMoves) {
    db->with_conn([&](sql::Connection& c) { c.exec(move); });
    expect_same_reports(*db, near, move);
  }
  expect_same_reports(*db, table, "after the moves");
  summarise(*db);
  expect_same_reports(*db, table, "after the moves, every sale summarised");
  // What the triggers and the summarising kept is what a refill builds
  // from the rows.
  const json kept = summaries(*db);
  db->with_conn([](sql::Connection& c) { db::refill_report_summaries(c); });
  EXPECT_EQ(summaries(*db), kept);
  // A refill of a summary gone wrong puts it right.
  testing::exec(*db, "UPDATE sales_by_slot SET total = total + 1");
  testing::exec(*db, "DELETE FROM sale_lines_by_period WHERE period < 0");
  db->with_conn([](sql::Connection& c) { db::refill_report_summaries(c); });
  EXPECT_EQ(summaries(*db), kept);
}

// Sales written one by one are summarised once many are noted, by the
// connection's own work after its writes; the report reads the same before
// and after, and a sale summarised then changed moves in the summaries.
TEST(ReportDifferential, NotedSalesAreSummarisedOnceMany) {
  testing::TempDir dir;
  auto db = std::make_shared<DbState>(db::open(dir.path / "tavrel.db"));
  const int64_t product = testing::insert(*db, "INSERT INTO products (name, cost, price) VALUES ('Cable', 2, 5)");
  int64_t most = 0;
  const int64_t written = 3 * db::kNotesIndexedAt;
  for (int64_t i = 0; i < written; ++i) {
    const int64_t sale = testing::insert(*db,
                                         "INSERT INTO sales (number, status, subtotal, tax, discount, total, "
                                         "created_at) VALUES (?1, 'completed', 5, 1, 0, 5, "
                                         "datetime('2024-06-01 09:00:00', '+' || ?1 || ' minutes'))",
                                         i + 1);
    testing::exec(*db,
                  "INSERT INTO sale_items (sale_id, product_id, description, qty, unit_price, line_total, unit_cost) "
                  "VALUES (?1, ?2, 'Cable', 1, 5, 5, 2)",
                  sale, product);
    most = std::max(most, noted(*db));
  }
  EXPECT_GE(most, db::kNotesIndexedAt - 1);
  EXPECT_LE(most, db::kNotesIndexedAt + db::kNotesIndexedAt / 8);
  const int64_t summarised = db->with_conn(
      [](sql::Connection& c) { return sql::one<int64_t>(c, "SELECT coalesce(sum(n), 0) FROM sales_by_slot").value(); });
  EXPECT_EQ(summarised + noted(*db), written);
  EXPECT_GT(summarised, 0);
  const std::vector<Range> table = {{"2024-06-01", "2024-06-01"},
                                    {"2024-06-01", "2024-06-30"},
                                    {"2024-05-31", "2024-06-02"},
                                    {"2024-01-01", "2024-12-31"}};
  expect_same_reports(*db, table, "written one by one");
  // The first sale is summarised by now: its void and its line's change reach
  // the summaries at once.
  testing::exec(*db, "UPDATE sale_items SET qty = 3, line_total = 15 WHERE sale_id = 2");
  testing::exec(*db, "UPDATE sales SET status = 'void' WHERE id = 1");
  expect_same_reports(*db, table, "a summarised sale changed");
  summarise(*db);
  EXPECT_EQ(noted(*db), 0);
  expect_same_reports(*db, table, "every sale summarised");
}

// make bench's shop, when named: a copy, so the file itself is never written.
// Its summaries are the migration's, built from rows written without them.
TEST(ReportDifferential, BenchShopAnswersAsTheRowsRead) {
  const char* named = std::getenv("TAVREL_BENCH_DB");
  if (named == nullptr || *named == '\0') GTEST_SKIP() << "TAVREL_BENCH_DB names no seeded shop";
  testing::TempDir dir;
  fs::copy_file(named, dir.path / "tavrel.db");
  auto db = std::make_shared<DbState>(db::open(dir.path / "tavrel.db"));
  expect_same_reports(*db,
                      {{"2024-12-01", "2024-12-30"},
                       {"2024-06-01", "2024-06-30"},
                       {"2024-01-01", "2024-12-31"},
                       {"2023-01-01", "2023-01-01"},
                       {"2022-12-31", "2023-02-14"},
                       {"2024-11-20", "2024-12-31"},
                       {"2000-01-01", "2099-12-31"},
                       {"2024-02-30", "2024-03-31"}},
                      "bench shop");
}

}  // namespace
}  // namespace tavrel
