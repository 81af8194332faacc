// Customer and item commands: each one guard and one module call; deleting
// and merging also need the delete action and leave an audit entry.
#include <fmt/format.h>

#include "commands/registry.h"
#include "customers/assets.h"
#include "customers/customers.h"
#include "staff/audit.h"

namespace tavrel::commands {

// The argument names pair by position with the template types and the handler's parameters, so all
// three change together. In merge_customers both are int64_t: swapping the names would still
// compile and would delete the customer meant to stay.
void register_customer_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};
  const Guard area = guard::area("customers");
  const Guard area_delete = guard::action("customers", "delete");

  def<CustomerInput>(t, "create_customer", both, area, {"input"},
                     [](Ctx& c, CustomerInput input) { return customers::create_customer(c.db(), input); });

  // An unknown id is not refused: the UPDATE matches no row and the command still succeeds.
  def<int64_t, CustomerInput>(
      t, "update_customer", both, area, {"id", "input"},
      [](Ctx& c, int64_t id, CustomerInput input) { customers::update_customer(c.db(), id, input); });

  def<int64_t>(t, "delete_customer", both, area_delete, {"id"}, [](Ctx& c, int64_t id) {
    customers::delete_customer(c.db(), id);
    // Comes after the delete, which throws while the customer has open repairs, so a refused
    // delete leaves no entry.
    audit::record_action(c.db(), c.session(), "delete_customer", "customer", id, "");
  });

  def_read<int64_t>(t, "get_customer", both, area, {"id"},
                    [](Ctx& c, int64_t id) { return customers::get_customer(c.db(), id); });

  // A missing query counts as an empty one, which matches every customer not deleted, up to the
  // list's limit.
  def_read<std::optional<std::string>>(
      t, "list_customers", both, area, {"query"},
      [](Ctx& c, std::optional<std::string> query) { return customers::list_customers(c.db(), query); });

  def<int64_t, int64_t>(t, "merge_customers", both, area_delete, {"targetId", "sourceId"},
                        [](Ctx& c, int64_t target, int64_t source) {
                          // Merging a customer into itself would re-point its rows to where they
                          // are and then mark that same customer deleted.
                          if (target == source) throw AppError::message("Choose two different customers to merge.");
                          customers::merge_customers(c.db(), target, source);
                          // Filed under the customer that stays: merging 7 into 3 gives an entry
                          // for 3 saying "merged #7 into #3".
                          audit::record_action(c.db(), c.session(), "merge_customers", "customer", target,
                                               fmt::format("merged #{} into #{}", source, target));
                        });

  // The record limits the name's length; texts inside the fields are checked in create_asset,
  // where the type's labels can be read.
  def<AssetInput>(t, "create_asset", both, area, {"input"},
                  [](Ctx& c, AssetInput input) { return assets::create_asset(c.db(), input); });

  def_read<int64_t>(t, "get_asset", both, area, {"id"},
                    [](Ctx& c, int64_t id) { return assets::get_asset(c.db(), id); });

  def_read<int64_t>(t, "list_customer_assets", both, area, {"customerId"},
                    [](Ctx& c, int64_t customer_id) { return assets::list_customer_assets(c.db(), customer_id); });
}

}  // namespace tavrel::commands
