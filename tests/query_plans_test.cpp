// Reads that would otherwise walk a whole large table: each runs under a
// statement trace and the query plans of the statements it ran must name the
// index that serves its filter, its order or its count. A changed query or a
// lost index shows here rather than as a slow screen at the shop's scale.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "customers/customers.h"
#include "customers/item_types.h"
#include "db/db.h"
#include "db/notes.h"
#include "db/report_summaries.h"
#include "db/text_index.h"
#include "repairs/tickets.h"
#include "reports/reporting.h"
#include "sqlite3.h"
#include "support/support.h"

namespace tavrel {
namespace {

int on_statement(unsigned type, void* ctx, void* stmt, void* text) {
  if (type == SQLITE_TRACE_STMT && !std::string_view(static_cast<const char*>(text)).starts_with("--")) {
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<std::vector<std::string>*>(ctx)->push_back(expanded);
    sqlite3_free(expanded);
  }
  return 0;
}

// The plan lines of every statement `read` ran, one text.
std::string plans_of(DbState& db, const std::function<void(DbState&)>& read) {
  std::vector<std::string> ran;
  db.with_conn([&](sql::Connection& c) { sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &on_statement, &ran); });
  read(db);
  std::string plans;
  db.with_conn([&](sql::Connection& c) {
    sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);
    for (const auto& text : ran) {
      sql::Stmt plan(c, "EXPLAIN QUERY PLAN " + text);
      while (plan.step()) plans += plan.text(3) + "\n";
    }
  });
  return plans;
}

TEST(QueryPlans, ReadsOverLargeTablesUseTheirIndexes) {
  struct Case {
    const char* what;
    std::function<void(DbState&)> read;
    const char* plan;  // a line the plans must hold
  };
  const std::vector<Case> cases = {
      {"the repairs of one status, newest first",
       [](DbState& db) { tickets::list_tickets(db, std::string("ready"), std::nullopt); },
       "SEARCH t USING INDEX idx_tickets_status_created (status_key=?)"},
      {"the repairs closed in the report's range",
       [](DbState& db) { reporting::business_report(db, "2024-03-01", "2024-03-31"); },
       "SEARCH tickets USING COVERING INDEX idx_tickets_closed (closed_at>? AND closed_at<?)"},
      {"the items of each type", [](DbState& db) { assets::list_asset_types_admin(db); },
       "USING COVERING INDEX idx_assets_type"},
  };
  for (const auto& c : cases) {
    testing::TestApp app;
    const std::string plans = plans_of(*app.db, c.read);
    EXPECT_NE(plans.find(c.plan), std::string::npos) << c.what << ":\n" << plans;
  }
}

// A shop's database analysed before the ticket indexes were added: once
// upgraded, the unfiltered list still walks the creation index newest first,
// rather than being driven from the statuses through an index the planner
// has no statistics for, which sorts every ticket.
TEST(QueryPlans, AnUpgradedShopKeepsTheNewestFirstWalkOfTheTicketList) {
  testing::TempDir dir;
  const auto path = dir.path / "tavrel.db";
  {
    std::vector<db::Migration> before;
    for (const auto& m : db::migrations())
      if (m.version <= 22) before.push_back(m);
    DbState db(db::open_with(path, before));
    const int64_t customer = customers::create_customer(db, CustomerInput{"Ann", {}, {}, {}, {}});
    const char* statuses[] = {"intake", "diagnosing", "in_progress", "ready", "completed"};
    for (int i = 0; i < 400; ++i) {
      const int64_t id = tickets::create_ticket(db, NewTicket{customer, {}, {}, {}, {}, {}, {}});
      tickets::set_ticket_status(db, id, statuses[i % 5], std::nullopt);
    }
    testing::exec(db, "ANALYZE");
  }
  DbState db(db::open(path));
  const std::string plans = plans_of(db, [](DbState& d) { tickets::list_tickets(d, std::nullopt, std::nullopt); });
  EXPECT_NE(plans.find("SCAN t USING INDEX idx_tickets_created"), std::string::npos) << plans;
  EXPECT_EQ(plans.find("TEMP B-TREE"), std::string::npos) << plans;
}

// The noted sales are summarised from the notes outwards, whatever the
// statistics say of the notes: read from the lines' side, every line of the
// shop was read (twice) for a few hundred noted sales.
TEST(QueryPlans, NotedSalesAreSummarisedFromTheNotes) {
  testing::TestApp app;
  DbState& db = *app.db;
  auto sales = [&](int n) {
    testing::exec(db, "BEGIN");
    for (int i = 0; i < n; ++i) {
      const int64_t sale = testing::insert(
          db, "INSERT INTO sales (number, status, subtotal, tax, discount, total) VALUES (?1, 'completed', 9, 0, 0, 9)",
          "S" + std::to_string(i) + "-" + std::to_string(n));
      for (int line = 0; line < 3; ++line)
        testing::exec(db,
                      "INSERT INTO sale_items (sale_id, description, qty, unit_price, line_total) "
                      "VALUES (?1, 'Part ' || ?2, 1, 3, 3)",
                      sale, line);
    }
    testing::exec(db, "COMMIT");
  };
  sales(600);
  db.with_conn([](sql::Connection& c) { db::write_notes(c); });
  testing::exec(db, "ANALYZE");
  sales(3);
  const std::string plans =
      plans_of(db, [](DbState& d) { d.with_conn([](sql::Connection& c) { db::summarise_noted_sales(c); }); });
  EXPECT_NE(plans.find("SEARCH i USING INDEX idx_sale_items_sale (sale_id=?)"), std::string::npos) << plans;
  EXPECT_EQ(plans.find("SCAN i"), std::string::npos) << plans;
  // The search notes' indexing, by the same rule: no statement of it walks
  // a table of rows, only the notes.
  const std::string indexing =
      plans_of(db, [](DbState& d) { d.with_conn([](sql::Connection& c) { db::index_search_notes(c); }); });
  EXPECT_NE(indexing.find("SEARCH x USING INTEGER PRIMARY KEY (rowid=?)"), std::string::npos) << indexing;
  std::istringstream lines(indexing);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("SCAN "))
      EXPECT_TRUE(line == "SCAN search_notes" || line == "SCAN n" || line == "SCAN CONSTANT ROW") << indexing;
}

}  // namespace
}  // namespace tavrel
