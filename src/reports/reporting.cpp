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
//
// For a range of two real dates the sales figures come from the summaries
// the triggers keep instead of the rows, so their cost follows
// the length of the range and not the number of sales in it:
// - the sums, the days and the employees from the quarter hours. Every zone
//   in use is a whole number of quarter hours from UTC, so a quarter hour
//   falls on one local date; the report checks that its first and last
//   second do, and reads the sales of one that does not.
// - the cost of goods and the top lines from the UTC years and months whose
//   every stamp has a local date in the range (from the day after `from` to
//   the day before `to`: no zone is a day from UTC). A year or month partly
//   inside is either built of its parts or taken whole less the parts
//   outside, whichever reads fewer days of sales; the days left are read one
//   by one and added or taken off. The sales of the days at each end are
//   read and given the local-date rule.
// Sales whose stamp is not in the form the program writes are in no
// summary, nor are the sales noted since the summaries were last written
// (db/report_summaries.h); they are read one by one, by the rule above. Any
// other range (a text that is no date, a day that does not exist) takes the
// rows' way.
#include "reports/reporting.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The sales figures from the rows, for any range.
void sales_from_rows(sql::Connection& c, const std::string& from, const std::string& to, BusinessReport& r) {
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
      with_counted("SELECT day AS date, sum(total) AS total, count(*) AS count FROM counted GROUP BY day ORDER BY day"),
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

  // Sales without an employee form one group; an id naming no employee row
  // keeps its id but reads as 'Unassigned'. Ties in total by name, then id.
  r.employees = sql::collect<EmployeeSales>(
      c,
      with_counted("SELECT coalesce(e.name, 'Unassigned') AS name, count(*) AS count, sum(s.total) AS total, "
                   "s.employee_id AS employee_id FROM counted s LEFT JOIN employees e ON e.id = s.employee_id "
                   "GROUP BY s.employee_id ORDER BY total DESC, name, employee_id"),
      from, to);
  for (EmployeeSales& e : r.employees) e.total = round2(e.total);
}

// ------------------------------------------------------ from the summaries

// Seconds from 0000-01-01 to 1970-01-01: the summaries' numbers count from
// the former.
constexpr int64_t kEpochShift = 62167219200;
constexpr int64_t kSlotSeconds = 900;
constexpr int64_t kDaySeconds = 86400;

// What the summaries' way needs of the range, or nothing when `from` or
// `to` is not a real date (the rows' way answers then).
struct Bounds {
  std::string lo, hi;                // the narrowing range of stamps, [lo, hi)
  std::string inner_lo;              // the day after `from`
  std::string exact_lo;              // two days after `from`: [exact_lo, to) is on a date in the range in every zone
  int64_t slot_lo = 0, slot_hi = 0;  // the quarter hours of [lo, hi)
  int64_t day_lo = 0, day_hi = 0;    // the inner UTC days, both included
};

std::optional<Bounds> summary_bounds(sql::Connection& c, const std::string& from, const std::string& to) {
  sql::Stmt q(
      c,
      "SELECT date(?1, '+0 days') IS ?1 AND date(?2, '+0 days') IS ?2, date(?1, '-1 day'), date(?2, '+2 days'), "
      "date(?1, '+1 day'), (unixepoch(?1, '-1 day') + ?3) / ?4, (unixepoch(?2, '+2 days') + ?3) / ?4, "
      "(unixepoch(?1) + ?3) / ?5 + 1, (unixepoch(?2) + ?3) / ?5 - 1, date(?1, '+2 days')");
  q.bind_all(from, to, kEpochShift, kSlotSeconds, kDaySeconds);
  if (!q.step() || q.is_null(0) || !q.boolean(0)) return std::nullopt;
  return Bounds{q.text(1), q.text(2), q.text(3), q.text(8), q.int64(4), q.int64(5), q.int64(6), q.int64(7)};
}

// The counted sales no summary holds, by the rows' rule (?1, ?2): those
// whose stamp no summary places, and the noted ones (db/report_summaries.h).
#define TAVREL_NOT_NOTED "id NOT IN (SELECT sale_id FROM report_notes)"
#define TAVREL_UNSLOTTED_COUNTED                                                                      \
  "sales INDEXED BY idx_sales_unslotted WHERE datetime(created_at, '+0 days') IS NOT created_at AND " \
  "deleted_at IS NULL AND status = 'completed' AND " TAVREL_NOT_NOTED " AND " TAVREL_LOCAL_DATE_IN_RANGE("created_at")
#define TAVREL_NOTED_COUNTED                                                              \
  "report_notes n CROSS JOIN sales s ON s.id = n.sale_id WHERE s.deleted_at IS NULL AND " \
  "s.status = 'completed' AND " TAVREL_LOCAL_DATE_IN_RANGE("s.created_at")

// A date as the number yyyymmdd, which sorts as its text does.
using DateKey = int64_t;

DateKey date_key(std::string_view text) {  // "YYYY-MM-DD"
  auto digits = [&](size_t at, size_t n) {
    int64_t v = 0;
    for (size_t i = at; i < at + n && i < text.size(); ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  return digits(0, 4) * 10000 + digits(5, 2) * 100 + digits(8, 2);
}

std::string key_text(DateKey k) {
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(k / 10000),
                static_cast<long long>(k / 100 % 100), static_cast<long long>(k % 100));
  return text;
}

// The local date of a Unix time as the engine's 'localtime' gives it. The
// engine asks the C library for each stamp, and the library looks the zone
// up again each time; here the zone is looked up once and the library's
// reentrant form asked, for the years the engine hands to the library as
// they are (1970 to 2038-01-18). Other times go to the engine.
class LocalDates {
 public:
  explicit LocalDates(sql::Connection& c) : engine_(c, "SELECT date(?1, 'unixepoch', 'localtime')") { tzset(); }

  std::optional<DateKey> of(int64_t unix_time) {
    std::tm local{};
    const std::time_t t = static_cast<std::time_t>(unix_time);
    if (unix_time >= 0 && unix_time <= kLastPlain && localtime_r(&t, &local) != nullptr)
      return DateKey{local.tm_year + 1900} * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    engine_.reset();
    engine_.bind(1, unix_time);
    if (!engine_.step() || engine_.is_null(0)) return std::nullopt;
    return date_key(engine_.text(0));
  }

 private:
  static constexpr int64_t kLastPlain = 2147385600;  // 2038-01-18 00:00:00 UTC
  sql::Stmt engine_;
};

struct EmployeeSums {
  int64_t count = 0;
  double total = 0;
};

// The sums, the days and the employees.
void sales_from_slots(sql::Connection& c, const std::string& from, const std::string& to, const Bounds& b,
                      BusinessReport& r) {
  std::map<DateKey, DailySales> days;
  std::map<std::optional<int64_t>, EmployeeSums> employees;
  double total = 0, tax = 0, discount = 0;
  int64_t count = 0;
  auto add = [&](DateKey date, std::optional<int64_t> employee, int64_t n, double sale_total, double sale_tax,
                 double sale_discount) {
    DailySales& d = days[date];
    d.count += n;
    d.total += sale_total;
    EmployeeSums& e = employees[employee];
    e.count += n;
    e.total += sale_total;
    count += n;
    total += sale_total;
    tax += sale_tax;
    discount += sale_discount;
  };
  auto add_rows = [&](sql::Stmt& q) {
    // date, employee, total, tax, discount
    while (q.step()) add(date_key(q.text(0)), q.opt_int64(1), 1, q.real(2), q.real(3), q.real(4));
  };

  std::vector<int64_t> split;  // quarter hours on two local dates
  {
    LocalDates local(c);
    sql::Stmt q(c,
                "SELECT slot, nullif(employee_key, ''), n, total, tax, discount FROM sales_by_slot "
                "WHERE slot >= ?1 AND slot < ?2 AND n <> 0");
    q.bind_all(b.slot_lo, b.slot_hi);
    const DateKey from_key = date_key(from), to_key = date_key(to);
    int64_t at = -1;
    std::optional<DateKey> first, last;
    while (q.step()) {
      const int64_t slot = q.int64(0);
      if (slot != at) {
        at = slot;
        first = local.of(slot * kSlotSeconds - kEpochShift);
        last = local.of((slot + 1) * kSlotSeconds - kEpochShift - 1);
        if (first != last) split.push_back(slot);
      }
      if (first != last || !first || *first < from_key || *first > to_key) continue;
      add(*first, q.opt_int64(1), q.int64(2), q.real(3), q.real(4), q.real(5));
    }
  }
  for (int64_t slot : split) {
    sql::Stmt q(
        c,
        "SELECT date(created_at, 'localtime'), employee_id, total, tax, discount FROM sales "
        "WHERE created_at >= datetime(?3 * ?4 - ?5, 'unixepoch') "
        "AND created_at < datetime((?3 + 1) * ?4 - ?5, 'unixepoch') AND datetime(created_at, '+0 days') IS created_at "
        "AND deleted_at IS NULL AND +status = 'completed' AND date(created_at, 'localtime') BETWEEN ?1 AND ?2 "
        "AND " TAVREL_NOT_NOTED);
    q.bind_all(from, to, slot, kSlotSeconds, kEpochShift);
    add_rows(q);
  }
  for (const char* loose :
       {"SELECT date(created_at, 'localtime'), employee_id, total, tax, discount FROM " TAVREL_UNSLOTTED_COUNTED,
        "SELECT date(s.created_at, 'localtime'), s.employee_id, s.total, s.tax, s.discount "
        "FROM " TAVREL_NOTED_COUNTED}) {
    sql::Stmt q(c, loose);
    q.bind_all(from, to);
    add_rows(q);
  }

  r.sales.total = round2(total);
  r.sales.count = count;
  r.sales.tax = round2(tax);
  r.sales.discount = round2(discount);
  r.sales.average = count > 0 ? total / static_cast<double>(count) : 0;
  for (auto& [date, d] : days) {
    if (d.count == 0) continue;
    r.by_day.push_back(DailySales{key_text(date), round2(d.total), d.count});
  }

  // Sales without an employee form one group; an id naming no employee row
  // keeps its id but reads as 'Unassigned'. Ties in total by name, then id.
  sql::Stmt name(c, "SELECT name FROM employees WHERE id = ?1");
  for (auto& [id, e] : employees) {
    if (e.count == 0) continue;
    std::string who = "Unassigned";
    if (id) {
      name.reset();
      name.bind(1, *id);
      if (name.step() && !name.is_null(0)) who = name.text(0);
    }
    r.employees.push_back(EmployeeSales{who, e.count, round2(e.total), id});
  }
  std::stable_sort(r.employees.begin(), r.employees.end(), [](const EmployeeSales& a, const EmployeeSales& b) {
    if (a.total != b.total) return a.total > b.total;
    if (a.name != b.name) return a.name < b.name;
    return a.employee_id < b.employee_id;
  });
}

// ------------------------------------------------ the inner days' buckets

using namespace std::chrono;

constexpr int64_t kDaysBefore1970 = kEpochShift / kDaySeconds;

year_month_day civil(int64_t day) { return year_month_day{sys_days{days{day - kDaysBefore1970}}}; }
int64_t day_number(sys_days d) { return static_cast<int64_t>(d.time_since_epoch().count()) + kDaysBefore1970; }

// The inner days as summary rows and days of sales read one by one, each
// added (+1) or taken off (-1): a year's or month's key, or a day number.
struct Terms {
  std::vector<std::pair<int64_t, int>> years, months, days;

  void add(const Terms& o) {
    years.insert(years.end(), o.years.begin(), o.years.end());
    months.insert(months.end(), o.months.begin(), o.months.end());
    days.insert(days.end(), o.days.begin(), o.days.end());
  }
  // Days read cost the most, then the summaries' buckets: a year holds
  // about as many rows as a month (each a row per line sold in it).
  bool cheaper_than(const Terms& o) const {
    if (days.size() != o.days.size()) return days.size() < o.days.size();
    return years.size() + months.size() < o.years.size() + o.months.size();
  }
};

enum class Level { Year, Month, Day };

// The bucket of `level` that holds `day`: its first and last day and key.
struct Bucket {
  int64_t first, last, key;
};
Bucket bucket_of(int64_t day, Level level) {
  const year_month_day d = civil(day);
  const int64_t y = static_cast<int>(d.year());
  if (level == Level::Year)
    return {day_number(sys_days{d.year() / January / 1}), day_number(sys_days{d.year() / December / 31}), y};
  if (level == Level::Month)
    return {day_number(sys_days{d.year() / d.month() / 1}), day_number(sys_days{d.year() / d.month() / last}),
            y * 12 + static_cast<unsigned>(d.month()) - 1};
  return {day, day, day};
}

Terms within(int64_t lo, int64_t hi, Level level, int sign);

// [lo, hi] as the buckets of the level below `level`, each whole or in part.
Terms below(int64_t lo, int64_t hi, Level level, int sign) {
  Terms out;
  const Level child = level == Level::Year ? Level::Month : Level::Day;
  for (int64_t d = lo; d <= hi;) {
    const Bucket b = bucket_of(d, child);
    out.add(within(d, std::min(hi, b.last), child, sign));
    d = b.last + 1;
  }
  return out;
}

// [lo, hi], inside one bucket of `level`: the bucket when whole; else the
// cheaper of its parts below, or the bucket less the parts outside.
Terms within(int64_t lo, int64_t hi, Level level, int sign) {
  Terms out;
  const Bucket b = bucket_of(lo, level);
  auto put = [&](Terms& t) {
    if (level == Level::Year) t.years.emplace_back(b.key, sign);
    if (level == Level::Month) t.months.emplace_back(b.key, sign);
    if (level == Level::Day) t.days.emplace_back(b.key, sign);
  };
  if ((lo == b.first && hi == b.last) || level == Level::Day) {
    put(out);
    return out;
  }
  Terms parts = below(lo, hi, level, sign);
  Terms less;
  put(less);
  if (lo > b.first) less.add(below(b.first, lo - 1, level, -sign));
  if (hi < b.last) less.add(below(hi + 1, b.last, level, -sign));
  return less.cheaper_than(parts) ? less : parts;
}

Terms inner_terms(int64_t day_lo, int64_t day_hi) {
  Terms out;
  for (int64_t d = day_lo; d <= day_hi;) {
    const Bucket b = bucket_of(d, Level::Year);
    out.add(within(d, std::min(day_hi, b.last), Level::Year, 1));
    d = b.last + 1;
  }
  return out;
}

std::string date_text(int64_t day) {
  const year_month_day d = civil(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return text;
}

// `table`'s rows of the keys added and taken off.
std::string summary_part(std::string_view table, std::string_view key,
                         const std::vector<std::pair<int64_t, int>>& terms) {
  std::string out;
  for (int sign : {1, -1}) {
    std::string keys;
    for (const auto& [k, s] : terms)
      if (s == sign) keys += (keys.empty() ? "" : ",") + std::to_string(k);
    if (keys.empty()) continue;
    out += std::string(out.empty() ? "" : " UNION ALL ") + "SELECT description, product_key, " +
           (sign > 0 ? "n, qty, revenue, cost, uncosted" : "-n, -qty, -revenue, -cost, -uncosted") + " FROM " +
           std::string(table) + " WHERE " + std::string(key) + " IN (" + keys + ")";
  }
  return out;
}

// The counted sales of the days read one by one, runs of days with one sign
// as one range of stamps.
std::string day_sales(std::vector<std::pair<int64_t, int>> days) {
  std::sort(days.begin(), days.end());
  std::string out;
  for (size_t i = 0; i < days.size();) {
    size_t j = i + 1;
    while (j < days.size() && days[j].first == days[j - 1].first + 1 && days[j].second == days[i].second) ++j;
    out += " UNION ALL SELECT id, " + std::to_string(days[i].second) + " FROM sales WHERE created_at >= '" +
           date_text(days[i].first) + "' AND created_at < '" + date_text(days[j - 1].first + 1) +
           "' AND datetime(created_at, '+0 days') IS created_at AND deleted_at IS NULL AND +status = 'completed' "
           "AND " TAVREL_NOT_NOTED;
    i = j;
  }
  return out;
}

// A text's lines summed so far, by product: most texts are sold as one
// product.
struct ByProduct {
  std::optional<int64_t> id;
  int64_t n = 0;
  double cost = 0, uncosted = 0;
};
struct Line {
  double qty = 0, revenue = 0;
  std::vector<ByProduct> products;

  void add(std::optional<int64_t> id, int64_t n, double line_qty, double line_revenue, double cost, double uncosted) {
    qty += line_qty;
    revenue += line_revenue;
    auto p = std::find_if(products.begin(), products.end(), [&](const ByProduct& b) { return b.id == id; });
    if (p == products.end()) p = products.insert(products.end(), ByProduct{id});
    p->n += n;
    p->cost += cost;
    p->uncosted += uncosted;
  }
  void add(const Line& o) {
    qty += o.qty;
    revenue += o.revenue;
    for (const ByProduct& p : o.products) add(p.id, p.n, 0, 0, p.cost, p.uncosted);
  }
  void clear() {
    qty = revenue = 0;
    products.clear();
  }
};

// The lines summed by text; the report's ten best by revenue, and what the
// texts' products cost.
class Tally {
 public:
  // One text's lines, whole: offered to the ten, its costs kept.
  void text(std::string_view description, const Line& l) {
    bool any = false;
    std::optional<int64_t> newest;
    for (const ByProduct& p : l.products) {
      if (p.n <= 0) continue;
      any = true;
      if (!p.id) continue;
      if (!newest || *p.id > *newest) newest = p.id;
      named_.push_back(p);
    }
    if (!any) return;
    // Ties in revenue by description.
    const double revenue = round2(l.revenue);
    auto before = [&](const TopProduct& t) {
      return t.revenue != revenue ? t.revenue > revenue : t.description < description;
    };
    if (top_.size() == kTop && before(top_.back())) return;
    auto at = std::find_if_not(top_.begin(), top_.end(), before);
    top_.insert(at, TopProduct{std::string(description), l.qty, revenue, newest});
    if (top_.size() > kTop) top_.pop_back();
  }

  // Lines naming a product that exists (archived ones too); a null snapshot
  // falls back to the product's present cost, a snapshot of 0 stays 0.
  double cost(sql::Connection& c) const {
    // Ids from the first to the last with none missing are all there is to
    // know; otherwise each is looked up.
    // (Counted alone, the rows are counted from the smallest index.)
    const std::optional<int64_t> first = sql::one<std::optional<int64_t>>(c, "SELECT min(id) FROM products").value();
    const std::optional<int64_t> last = sql::one<std::optional<int64_t>>(c, "SELECT max(id) FROM products").value();
    const bool whole = !first || sql::one<int64_t>(c, "SELECT count(*) FROM products").value() == *last - *first + 1;
    std::unordered_map<int64_t, double> present;
    std::vector<int64_t> wanted;
    for (const ByProduct& p : named_)
      if (!whole || p.uncosted != 0) wanted.push_back(*p.id);
    if (wanted.size() > 500) {
      sql::Stmt all(c, "SELECT id, cost FROM products");
      while (all.step()) present.emplace(all.int64(0), all.real(1));
    } else {
      sql::Stmt one(c, "SELECT cost FROM products WHERE id = ?1");
      for (int64_t id : wanted) {
        one.reset();
        one.bind(1, id);
        if (one.step()) present.emplace(id, one.real(0));
      }
    }
    double sum = 0;
    for (const ByProduct& p : named_) {
      if (whole && p.uncosted == 0) {
        if (first && *p.id >= *first && *p.id <= *last) sum += p.cost;
        continue;
      }
      if (auto found = present.find(*p.id); found != present.end()) sum += p.cost + p.uncosted * found->second;
    }
    return sum;
  }

  std::vector<TopProduct> top() && { return std::move(top_); }

 private:
  static constexpr size_t kTop = 10;
  std::vector<TopProduct> top_;   // best first
  std::vector<ByProduct> named_;  // the products sold, a row per text and product
};

// The cost of goods and the top lines. The summary rows of one year or month
// are read in the order of their texts and summed a text at a time; the
// rest (the other buckets and the sales read one by one) is summed by text
// first and joined in as each text comes.
void lines_from_summaries(sql::Connection& c, const std::string& from, const std::string& to, const Bounds& b,
                          BusinessReport& r) {
  const bool inner = b.day_lo <= b.day_hi;
  const Terms terms = inner ? inner_terms(b.day_lo, b.day_hi) : Terms{};
  // The stamps of the end days: [lo, the day after from) and [to, hi), or
  // the whole narrowing range when there are no inner days.
  const std::string end1 = inner ? b.inner_lo : b.hi;
  const std::string start2 = inner ? to : b.hi;
  // A month is keyed year * 12 + month - 1, a year by its negative. The
  // first whole year added, or else the first month, is the one read in
  // order.
  std::vector<std::pair<int64_t, int>> periods;
  std::optional<int64_t> ordered;
  for (const auto& [year, sign] : terms.years) {
    if (sign > 0 && !ordered)
      ordered = -year;
    else
      periods.emplace_back(-year, sign);
  }
  for (const auto& [month, sign] : terms.months) {
    if (sign > 0 && !ordered)
      ordered = month;
    else
      periods.emplace_back(month, sign);
  }
  std::string parts = summary_part("sale_lines_by_period", "period", periods);
  if (!parts.empty()) parts += " UNION ALL ";
  // A day a month or year takes off that is also a day at an end is read
  // once: each of its sales counts by the local-date rule, less one.
  std::vector<std::pair<int64_t, int>> days;
  std::string less = "0";
  for (const auto& [day, sign] : terms.days) {
    if (sign < 0 && (day == b.day_lo - 2 || day == b.day_lo - 1 || day == b.day_hi + 1 || day == b.day_hi + 2))
      less = "CASE WHEN substr(created_at, 1, 10) = '" + date_text(day) + "' THEN -1 ELSE " + less + " END";
    else
      days.emplace_back(day, sign);
  }
  const std::string query =
      "WITH ends(id, sign) AS (SELECT id, sign FROM (SELECT id, "
      "(date(created_at, 'localtime') BETWEEN ?1 AND ?2) + " +
      less +
      " AS sign FROM sales WHERE ((created_at >= ?3 AND created_at < ?4) OR "
      "(created_at >= ?5 AND created_at < ?6)) AND datetime(created_at, '+0 days') IS created_at "
      "AND deleted_at IS NULL AND +status = 'completed' AND " TAVREL_NOT_NOTED
      ") WHERE sign <> 0 "
      "UNION ALL SELECT id, 1 FROM " TAVREL_UNSLOTTED_COUNTED " UNION ALL SELECT s.id, 1 FROM " TAVREL_NOTED_COUNTED +
      day_sales(days) + "), parts(description, product_key, n, qty, revenue, cost, uncosted) AS (" + parts +
      "SELECT i.description, coalesce(i.product_id, ''), s.sign, s.sign * i.qty, s.sign * i.line_total, "
      "s.sign * CASE WHEN i.unit_cost IS NOT NULL THEN i.qty * i.unit_cost ELSE 0 END, "
      "s.sign * CASE WHEN i.unit_cost IS NULL THEN i.qty ELSE 0 END FROM ends s CROSS JOIN sale_items i ON i.sale_id = "
      "s.id"
      ") SELECT description, nullif(product_key, ''), n, qty, revenue, cost, uncosted FROM parts";
  sql::Stmt q(c, query);
  q.bind_all(from, to, b.lo, end1, start2, b.hi);
  // Summed here rather than by the engine, which would sort every row.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Line, TextHash, std::equal_to<>> rest;
  while (q.step()) {
    const std::string_view text = q.text_view(0);
    auto at = rest.find(text);
    if (at == rest.end()) at = rest.emplace(std::string(text), Line{}).first;
    at->second.add(q.opt_int64(1), q.int64(2), q.real(3), q.real(4), q.real(5), q.real(6));
  }

  Tally tally;
  if (ordered) {
    sql::Stmt rows(c,
                   "SELECT description, nullif(product_key, ''), n, qty, revenue, cost, uncosted "
                   "FROM sale_lines_by_period WHERE period = ?1 ORDER BY description");
    rows.bind(1, *ordered);
    std::string text;
    bool any = false;
    Line line;
    auto done = [&] {
      if (!any) return;
      if (auto at = rest.find(std::string_view(text)); at != rest.end()) {
        line.add(at->second);
        rest.erase(at);
      }
      tally.text(text, line);
      line.clear();
    };
    while (rows.step()) {
      const std::string_view description = rows.text_view(0);
      if (!any || description != text) {
        done();
        text.assign(description);
        any = true;
      }
      line.add(rows.opt_int64(1), rows.int64(2), rows.real(3), rows.real(4), rows.real(5), rows.real(6));
    }
    done();
  }
  for (const auto& [description, l] : rest) tally.text(description, l);

  r.sales.cogs = round2(tally.cost(c));
  r.sales.profit = round2(r.sales.total - r.sales.tax - r.sales.cogs);
  r.top_products = std::move(tally).top();
}

// The live tickets whose stamp has a local date in the range. For a range
// of real dates, those of [exact_lo, to) are counted from the index, less
// the few whose stamp is no date (an index of their own), and only the end
// days' stamps are turned into local dates.
struct TicketCount {
  std::string by_rows;  // ?1 from, ?2 to
  std::string inner;    // ?1 exact_lo, ?2 to
  std::string ends;     // ?1 from, ?2 to, ?3 lo, ?4 exact_lo, ?5 hi
};
TicketCount ticket_count(const std::string& col, const std::string& odd, const char* by_rows) {
  auto count = [&](const std::string& from, const char* lo, const char* hi, const std::string& rest) {
    return "(SELECT count(*) FROM " + from + " WHERE " + col + " >= " + lo + " AND " + col + " < " + hi +
           " AND deleted_at IS NULL" + rest + ")";
  };
  const std::string local = " AND date(" + col + ", 'localtime') BETWEEN ?1 AND ?2";
  return {
      by_rows,
      "SELECT " + count("tickets", "?1", "?2", "") + " - " +
          count("tickets INDEXED BY " + odd, "?1", "?2", " AND " + col + " IS NOT NULL AND date(" + col + ") IS NULL"),
      "SELECT " + count("tickets", "?3", "?4", local) + " + " + count("tickets", "?2", "?5", local)};
}
const TicketCount& opened() {
  static const TicketCount count = ticket_count(
      "created_at", "idx_tickets_odd_created",
      "SELECT count(*) FROM tickets WHERE " TAVREL_LOCAL_DATE_IN_RANGE("created_at") " AND deleted_at IS NULL");
  return count;
}
const TicketCount& closed() {
  static const TicketCount count = ticket_count(
      "closed_at", "idx_tickets_odd_closed",
      "SELECT count(*) FROM tickets WHERE " TAVREL_LOCAL_DATE_IN_RANGE("closed_at") " AND deleted_at IS NULL");
  return count;
}

int64_t tickets_in_range(sql::Connection& c, const TicketCount& count, const std::string& from, const std::string& to,
                         const std::optional<Bounds>& b) {
  if (!b || b->exact_lo >= to) return count_of(c, count.by_rows, from, to);
  return sql::one<int64_t>(c, count.inner, b->exact_lo, to).value() +
         sql::one<int64_t>(c, count.ends, from, to, b->lo, b->exact_lo, b->hi).value();
}

#undef TAVREL_NOTED_COUNTED
#undef TAVREL_UNSLOTTED_COUNTED
#undef TAVREL_NOT_NOTED

}  // namespace

BusinessReport business_report(DbState& db, const std::string& from, const std::string& to) {
  return db.with_conn([&](sql::Connection& c) {
    BusinessReport r;
    const std::optional<Bounds> bounds = summary_bounds(c, from, to);
    if (bounds) {
      sales_from_slots(c, from, to, *bounds, r);
      lines_from_summaries(c, from, to, *bounds, r);
    } else {
      sales_from_rows(c, from, to, r);
    }

    r.repairs.opened = tickets_in_range(c, opened(), from, to, bounds);
    r.repairs.closed = tickets_in_range(c, closed(), from, to, bounds);
    r.repairs.open_now = sql::one<int64_t>(c,
                                           "SELECT COALESCE(SUM(n.live), 0) FROM ticket_status_counts n "
                                           "JOIN ticket_statuses s ON s.key = n.status_key WHERE s.is_terminal = 0")
                             .value();

    r.inventory =
        sql::one<InventoryValue>(c,
                                 "SELECT coalesce(sum(stock_qty * cost), 0) AS cost_value, "
                                 "coalesce(sum(stock_qty * price), 0) AS retail_value, "
                                 "count(CASE WHEN reorder_level > 0 AND stock_qty <= reorder_level THEN 1 END) "
                                 "AS low_stock FROM products INDEXED BY idx_products_stock_value "
                                 "WHERE deleted_at IS NULL AND track_stock = 1")
            .value();
    return r;
  });
}

}  // namespace tavrel::reporting
