// Reads that would otherwise walk a whole large table: each runs under a
// statement trace and the query plans of the statements it ran must name the
// index that serves its filter, its order or its count. A changed query or a
// lost index shows here rather than as a slow screen at the shop's scale.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "customers/customers.h"
#include "customers/item_types.h"
#include "db/db.h"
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

}  // namespace
}  // namespace tavrel
