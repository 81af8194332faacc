// Report and search commands: the business report for the reports area, and
// the global search for anyone signed in (hits of areas the employee may not
// open are dropped here, so they never reach the front end).
#include "commands/registry.h"
#include "reports/reporting.h"
#include "reports/search.h"
#include "repairs/tickets.h"
#include "staff/audit.h"

namespace tavrel::commands {

namespace {

inline constexpr int64_t kDefaultSearchLimit = 6;

// The area check of the session, as a yes or no.
bool may_open(const SessionState& st, std::string_view area) {
  try {
    session::require_area(st, area);
    return true;
  } catch (const AppError&) {
    return false;
  }
}

}  // namespace

void register_report_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};

  def<std::string, std::string>(t, "business_report", both, guard::area("reports"), {"from", "to"},
                                [](Ctx& c, std::string from, std::string to) {
                                  return reporting::business_report(c.db(), from, to);
                                });

  def<std::string, std::optional<int64_t>>(
      t, "search", both, guard::signed_in(), {"query", "limit"},
      [](Ctx& c, std::string query, std::optional<int64_t> limit) {
        std::vector<SearchHit> hits;
        const std::string q(tickets::trim_white_space(query));
        if (q.empty()) return hits;
        hits = search::global_search(c.db(), "%" + q + "%", limit.value_or(kDefaultSearchLimit));
        std::erase_if(hits, [&](const SearchHit& h) { return !may_open(c.session(), h.area); });
        return hits;
      });
}

}  // namespace tavrel::commands
