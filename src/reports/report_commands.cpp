// Report, search and import commands: the business report for the reports
// area, the global search for anyone signed in (hits of areas the employee
// may not open are dropped here, so they never reach the front end), and the
// four owner-only imports, each leaving one audit entry after it succeeded.
#include <fmt/format.h>

#include "commands/registry.h"
#include "core/text.h"
#include "reports/import.h"
#include "reports/reporting.h"
#include "reports/search.h"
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

// One owner-only import command: the rows, the module's import, and after
// it succeeded the audit entry with the two counts. An error of the import
// is the answer and leaves no entry.
template <class Row>
void def_import(Table& t, std::string name, std::string_view entity,
                ImportResult (*run)(DbState&, const std::vector<Row>&)) {
  def<std::vector<Row>>(t, name, {Svc::db, Svc::session}, guard::owner(), {"rows"},
                        [name, entity, run](Ctx& c, std::vector<Row> rows) {
                          ImportResult r = run(c.db(), rows);
                          audit::record_action(c.db(), c.session(), name, entity, std::nullopt,
                                               fmt::format("{} imported, {} skipped", r.imported, r.skipped));
                          return r;
                        });
}

}  // namespace

void register_report_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};

  def_read<std::string, std::string>(
      t, "business_report", both, guard::area("reports"), {date_arg("from"), date_arg("to")},
      [](Ctx& c, std::string from, std::string to) { return reporting::business_report(c.db(), from, to); });

  def_read<std::string, std::optional<int64_t>>(
      t, "search", both, guard::signed_in(), {"query", "limit"},
      [](Ctx& c, std::string query, std::optional<int64_t> limit) {
        std::vector<SearchHit> hits;
        const std::string q(text::trim_white_space(query));
        if (q.empty()) return hits;
        hits = search::global_search(c.db(), "%" + q + "%", limit.value_or(kDefaultSearchLimit));
        std::erase_if(hits, [&](const SearchHit& h) { return !may_open(c.session(), h.area); });
        return hits;
      });

  def_import<CustomerRow>(t, "import_customers", "customers", &import::import_customers);
  def_import<ProductRow>(t, "import_products", "products", &import::import_products);
  def_import<SupplierRow>(t, "import_suppliers", "suppliers", &import::import_suppliers);
  def_import<AssetRow>(t, "import_assets", "assets", &import::import_assets);
}

}  // namespace tavrel::commands
