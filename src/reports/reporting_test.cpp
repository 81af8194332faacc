// The business report: which sales count, the arithmetic of the figures, the
// local-date rule under fixed time zones, the top lines, the per-employee
// figures, the repair counts and the stock value, and that the sales are
// found by ranges of their keys.
#include "reports/reporting.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "reports/reports_fixture.h"

namespace tavrel {
namespace {

using testing::ReportShop;

constexpr const char* kDay = "2024-03-10";
constexpr const char* kInDay = "2024-03-10 09:00:00";  // UTC, noon of that day at UTC+3

BusinessReport day_report(ReportShop& s) { return reporting::business_report(*s.app.db, kDay, kDay); }

void expect_totals(const SalesTotals& got, const SalesTotals& want, const std::string& name) {
  // Sums to the cent are exact: 3.3000000000000003 is not 3.30.
  EXPECT_EQ(got.total, want.total) << name;
  EXPECT_EQ(got.count, want.count) << name;
  EXPECT_EQ(got.tax, want.tax) << name;
  EXPECT_EQ(got.discount, want.discount) << name;
  EXPECT_NEAR(got.average, want.average, 1e-12) << name;
  EXPECT_DOUBLE_EQ(got.cogs, want.cogs) << name;
  EXPECT_DOUBLE_EQ(got.profit, want.profit) << name;
}

TEST(BusinessReport, SalesFigures) {
  struct Case {
    std::string name;
    std::function<void(ReportShop&)> setup;
    SalesTotals want;
  };
  const std::vector<Case> cases = {
      {"no sale", [](ReportShop&) {}, {0, 0, 0, 0, 0, 0, 0}},
      {"the average is not rounded",
       [](ReportShop& s) {
         s.sale(kInDay, 10.00);
         s.sale(kInDay, 10.00);
         s.sale(kInDay, 10.01);
       },
       {30.01, 3, 0, 0, 30.01 / 3, 0, 30.01}},
      {"void, refunded and deleted sales count nowhere",
       [](ReportShop& s) {
         int64_t p = s.product("Cable", 4);
         s.line(s.sale(kInDay, 20, 2), p, "Cable", 1, 20);
         s.line(s.sale(kInDay, 50, 5, 0, "void"), p, "Cable", 5, 50);
         s.line(s.sale(kInDay, 30, 3, 0, "refunded"), p, "Cable", 3, 30);
         s.line(s.sale(kInDay, 40, 4, 0, "completed", std::nullopt, true), p, "Cable", 4, 40);
       },
       {20, 1, 2, 0, 20, 4, 14}},
      {"cost of goods: the snapshot, else the product's cost; lines without a product add nothing",
       [](ReportShop& s) {
         int64_t p = s.product("Screen", 4);
         int64_t gone = s.product("Old part", 2.5, 0, 0, 0, true, true);
         int64_t sale = s.sale(kInDay, 100, 10, 5);
         s.line(sale, p, "Screen", 2, 40, 3.0);  // snapshot 3: 6
         s.line(sale, p, "Screen", 1, 20);       // no snapshot: cost 4
         s.line(sale, p, "Screen", 5, 10, 0.0);  // a snapshot of 0 stays 0
         s.line(sale, std::nullopt, "Labour", 3, 25);
         s.line(sale, gone, "Old part", 2, 5);  // archived products still count: 5
       },
       {100, 1, 10, 5, 100, 15, 75}},
      {"the sums, cost of goods and profit are rounded to cents, the average is not",
       [](ReportShop& s) {
         int64_t p = s.product("Fuse");
         s.line(s.sale(kInDay, 10.006, 0.504, 2.495), p, "Fuse", 1, 10.006, 1.005);
       },
       {10.01, 1, 0.5, 2.5, 10.006, 1.00, 8.51}},
      {"sums that binary fractions leave off the cent",
       [](ReportShop& s) {
         s.sale(kInDay, 1.10, 0.10, 0.70);
         s.sale(kInDay, 2.20, 0.20, 0.60);
       },
       {3.30, 2, 0.30, 1.30, 1.65, 0, 3.00}},
  };
  for (const auto& c : cases) {
    ReportShop s;
    c.setup(s);
    expect_totals(day_report(s).sales, c.want, c.name);
  }
}

TEST(BusinessReport, NoSaleLeavesTheListsEmptyAndStillFillsRepairsAndStock) {
  ReportShop s;
  int64_t cust = s.customer("Ann");
  s.ticket(cust, "2023-01-01 10:00:00", "diagnosing");
  s.product("Cable", 2, 5, 3);
  s.sale("2024-03-12 09:00:00", 99);  // outside the range
  auto r = day_report(s);
  EXPECT_EQ(r.sales.count, 0);
  EXPECT_TRUE(r.by_day.empty());
  EXPECT_TRUE(r.top_products.empty());
  EXPECT_TRUE(r.employees.empty());
  EXPECT_EQ(r.repairs.opened, 0);
  EXPECT_EQ(r.repairs.open_now, 1);
  EXPECT_DOUBLE_EQ(r.inventory.cost_value, 6);
  EXPECT_DOUBLE_EQ(r.inventory.retail_value, 15);
}

// One sale, one ticket created and one closed at the same UTC time, under a
// fixed zone: all three are in the range exactly when the local date is.
TEST(BusinessReport, LocalDateRule) {
  struct Case {
    const char* tz;
    const char* utc;
    const char* from;
    const char* to;
    bool counted;
  };
  const std::vector<Case> cases = {
      {"TVL-3", "2024-03-09 22:30:00", kDay, kDay, true},    // 01:30 local on the 10th
      {"TVL-3", "2024-03-10 20:59:59", kDay, kDay, true},    // 23:59:59 local
      {"TVL-3", "2024-03-10 21:00:00", kDay, kDay, false},   // midnight local: the 11th
      {"TVL+10", "2024-03-11 05:00:00", kDay, kDay, true},   // late evening local, next day in UTC
      {"TVL+10", "2024-03-10 09:00:00", kDay, kDay, false},  // the 9th locally
      {"TVL-14", "2024-03-09 10:30:00", kDay, kDay, true},   // furthest east
      {"TVL+12", "2024-03-11 11:30:00", kDay, kDay, true},   // furthest west
      {"TVL-3", kInDay, "2024-03-01", "2024-03-31", true},
      {"TVL-3", kInDay, "2024-03-11", kDay, false},                // from after to
      {"TVL-3", kInDay, "2024-03-10 12:00", "2024-03-11", false},  // text order: the 10th is before it
      {"TVL-3", kInDay, "", "2025", true},                         // texts that are no dates still compare as texts
      {"TVL-3", kInDay, "2024", "2024-03-10x", true},
      {"TVL-3", kInDay, "2024-3-1", "2024-3-31", false},
      // Inside a longer range, near its ends, in the zones furthest apart.
      {"TVL+12", "2024-03-03 00:00:00", "2024-03-01", "2024-03-31", true},         // the 2nd at noon
      {"TVL+12", "2024-03-01 11:59:59", "2024-03-01", "2024-03-31", false},        // still February
      {"TVL-14", "2024-03-30 23:59:59", "2024-03-01", "2024-03-31", true},         // the 31st, afternoon
      {"TVL-14", "2024-03-31 10:00:00", "2024-03-01", "2024-03-31", false},        // April already
      {"TVL-3", "2024-03-02 05:00:00", "2024-03-01 12:00", "2024-03-31", true},    // the 2nd is after the text
      {"TVL+12", "2024-03-02 06:00:00", "2024-03-01 12:00", "2024-03-31", false},  // the 1st is before it
      {"TVL-3", "2024-03-01 12:00:00", "2024-02-01", "2024-02-31", false},         // no 31st of February to reach
  };
  for (const auto& c : cases) {
    ReportShop s(c.tz);
    int64_t cust = s.customer("Ann");
    s.sale(c.utc, 12.5);
    s.ticket(cust, c.utc);
    s.ticket(cust, "2030-01-01 00:00:00", "completed", std::string(c.utc));  // created after every range
    auto r = reporting::business_report(*s.app.db, c.from, c.to);
    const std::string name = std::string(c.tz) + " " + c.utc + " in " + c.from + ".." + c.to;
    EXPECT_EQ(r.sales.count, c.counted ? 1 : 0) << name;
    EXPECT_EQ(r.repairs.opened, c.counted ? 1 : 0) << name;
    EXPECT_EQ(r.repairs.closed, c.counted ? 1 : 0) << name;
    ASSERT_EQ(r.by_day.size(), c.counted ? 1u : 0u) << name;
  }
}

TEST(BusinessReport, DailySeriesIsByLocalDateInOrder) {
  ReportShop s;  // UTC+3
  s.sale("2024-03-12 08:00:00", 5);
  s.sale("2024-03-09 22:00:00", 1);  // the 10th locally
  s.sale("2024-03-10 10:00:00", 2);
  s.sale("2024-03-11 10:00:00", 7, 0, 0, "void");
  auto r = reporting::business_report(*s.app.db, "2024-03-01", "2024-03-31");
  ASSERT_EQ(r.by_day.size(), 2u);
  EXPECT_EQ(r.by_day[0].date, "2024-03-10");
  EXPECT_DOUBLE_EQ(r.by_day[0].total, 3);
  EXPECT_EQ(r.by_day[0].count, 2);
  EXPECT_EQ(r.by_day[1].date, "2024-03-12");
  EXPECT_EQ(r.by_day[1].count, 1);
}

TEST(BusinessReport, TopLinesGroupByExactDescription) {
  ReportShop s;
  int64_t sale = s.sale(kInDay, 500);
  // Ten distinct descriptions with revenue 10..100, and one more with less.
  for (int i = 1; i <= 10; ++i) s.line(sale, std::nullopt, "Item " + std::to_string(i), 1, 10.0 * i);
  s.line(sale, std::nullopt, "Smallest", 1, 5);
  s.line(s.sale(kInDay, 0, 0, 0, "void"), std::nullopt, "Voided", 1, 1000);
  auto top = day_report(s).top_products;
  ASSERT_EQ(top.size(), 10u);
  EXPECT_EQ(top.front().description, "Item 10");
  EXPECT_EQ(top.back().description, "Item 1");
  for (const auto& t : top) EXPECT_NE(t.description, "Voided");

  ReportShop g;
  int64_t ga = g.product("Screen A");
  int64_t gb = g.product("Screen B");
  int64_t gs = g.sale(kInDay, 100);
  g.line(gs, ga, "Screen", 1, 30);
  g.line(gs, gb, "Screen", 2, 50);  // two products, one description: one entry, the higher id
  g.line(gs, ga, "screen", 1, 20);  // case counts
  g.line(gs, std::nullopt, "Labour", 1.5, 45);
  auto grouped = day_report(g).top_products;
  ASSERT_EQ(grouped.size(), 3u);
  EXPECT_EQ(grouped[0].description, "Screen");
  EXPECT_DOUBLE_EQ(grouped[0].qty, 3);
  EXPECT_DOUBLE_EQ(grouped[0].revenue, 80);
  EXPECT_EQ(grouped[0].product_id, gb);
  EXPECT_EQ(grouped[1].description, "Labour");
  EXPECT_FALSE(grouped[1].product_id);
  EXPECT_EQ(grouped[2].description, "screen");
  EXPECT_EQ(grouped[2].product_id, ga);
}

// The days, the top lines and the staff figures are sums too, sent to the cent.
TEST(BusinessReport, TheSumsOfTheListsAreRoundedToCents) {
  ReportShop s;
  int64_t nia = s.employee("Nia");
  s.line(s.sale(kInDay, 1.10, 0, 0, "completed", nia), std::nullopt, "Fuse", 1, 1.10);
  s.line(s.sale(kInDay, 2.20, 0, 0, "completed", nia), std::nullopt, "Fuse", 1, 2.20);
  auto r = day_report(s);
  ASSERT_EQ(r.by_day.size(), 1u);
  EXPECT_EQ(r.by_day[0].total, 3.30);
  ASSERT_EQ(r.top_products.size(), 1u);
  EXPECT_EQ(r.top_products[0].revenue, 3.30);
  ASSERT_EQ(r.employees.size(), 1u);
  EXPECT_EQ(r.employees[0].total, 3.30);
}

TEST(BusinessReport, SalesPerEmployee) {
  ReportShop s;
  int64_t nia = s.employee("Nia");
  int64_t raj = s.employee("Raj");
  s.sale(kInDay, 30, 0, 0, "completed", nia);
  s.sale(kInDay, 20, 0, 0, "completed", raj);
  s.sale(kInDay, 35, 0, 0, "completed", raj);
  s.sale(kInDay, 15);
  s.sale(kInDay, 500, 0, 0, "void", nia);
  employees::delete_employee(*s.app.db, raj);  // keeps its name here
  auto e = day_report(s).employees;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].name, "Raj");
  EXPECT_EQ(e[0].count, 2);
  EXPECT_DOUBLE_EQ(e[0].total, 55);
  EXPECT_EQ(e[0].employee_id, raj);
  EXPECT_EQ(e[1].name, "Nia");
  EXPECT_DOUBLE_EQ(e[1].total, 30);
  EXPECT_EQ(e[2].name, "Unassigned");
  EXPECT_FALSE(e[2].employee_id);
  EXPECT_EQ(e[2].count, 1);
}

TEST(BusinessReport, RepairCountsAndStockValue) {
  ReportShop s;
  int64_t cust = s.customer("Ann");
  s.ticket(cust, kInDay, "intake");
  s.ticket(cust, kInDay, "ready");
  s.ticket(cust, kInDay, "completed", std::string(kInDay));
  s.ticket(cust, kInDay, "in_progress", std::nullopt, true);  // deleted: in no count
  s.ticket(cust, "2020-05-05 10:00:00", "awaiting_parts");    // open, outside the range
  s.ticket(cust, "2020-05-05 10:00:00", "cancelled", std::string("2020-05-06 10:00:00"));

  s.product("Tracked", 2, 5, 10, 12);  // low: 10 <= 12
  s.product("Negative", 3, 4, -2, 0);  // negative stock subtracts; no reorder level
  s.product("At level", 1, 1, 4, 4);   // low: at the level
  s.product("Untracked", 100, 100, 50, 99, false);
  s.product("Archived", 100, 100, 50, 99, true, true);

  auto r = day_report(s);
  EXPECT_EQ(r.repairs.opened, 3);
  EXPECT_EQ(r.repairs.closed, 1);
  EXPECT_EQ(r.repairs.open_now, 3);
  EXPECT_DOUBLE_EQ(r.inventory.cost_value, 2 * 10 + 3 * -2 + 1 * 4);
  EXPECT_DOUBLE_EQ(r.inventory.retail_value, 5 * 10 + 4 * -2 + 1 * 4);
  EXPECT_EQ(r.inventory.low_stock, 2);
}

// No statement of the report reads a whole table of sales, lines or their
// summaries: each finds its rows by a range of a key, for a range of real
// dates (the summaries' way) and for a date that is none (the rows' way).
TEST(BusinessReport, SalesAreFoundByRangesOfTheirKeys) {
  for (const char* from : {kDay, "2024-02-30"}) {
    ReportShop s;
    std::vector<std::string> statements;
    s.app.db->with_conn([&](sql::Connection& c) {
      sqlite3_trace_v2(
          c.handle(), SQLITE_TRACE_STMT,
          [](unsigned, void* ctx, void* p, void*) {
            char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
            static_cast<std::vector<std::string>*>(ctx)->push_back(expanded);
            sqlite3_free(expanded);
            return 0;
          },
          &statements);
    });
    reporting::business_report(*s.app.db, from, kDay);
    size_t on_sales = 0;
    s.app.db->with_conn([&](sql::Connection& c) {
      sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);
      for (const auto& q : statements) {
        if (q.find("FROM sales ") == std::string::npos && q.find("FROM sales_by_slot") == std::string::npos) continue;
        ++on_sales;
        sql::Stmt plan(c, "EXPLAIN QUERY PLAN " + q);
        std::string details;
        bool whole = false;  // a scan of a table, but for the sales no summary places
        while (plan.step()) {
          const std::string line = plan.text(3);
          details += line + "\n";
          for (const char* table : {"SCAN sales", "SCAN sale_items", "SCAN sale_lines", "SCAN tickets"})
            if (line.starts_with(table) && line.find("idx_sales_unslotted") == std::string::npos) whole = true;
        }
        EXPECT_TRUE(details.find("idx_sales_created (created_at>? AND created_at<?)") != std::string::npos ||
                    details.find("PRIMARY KEY (slot>? AND slot<?)") != std::string::npos ||
                    details.find("USING INDEX idx_sales_unslotted") != std::string::npos)
            << q << "\n"
            << details;
        EXPECT_FALSE(whole) << q << "\n" << details;
      }
    });
    EXPECT_GE(on_sales, 3u) << from;
  }
}

}  // namespace
}  // namespace tavrel
