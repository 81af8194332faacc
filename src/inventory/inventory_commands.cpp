// Product, stock and supplier commands: the catalogue reads behind the till,
// the inventory screen and the labels; product edits, archiving and manual
// stock movements; the supplier list and its edits.
#include "commands/registry.h"
#include "inventory/inventory.h"
#include "inventory/suppliers.h"
#include "staff/audit.h"

namespace tavrel::commands {

// Fills the command table: each entry binds a command name to its services, a guard, its argument
// names and a handler that forwards to the inventory, supplier or audit functions. The argument
// names stand in the order of the template types and of the handler's parameters, so these must
// change together. The handlers take no lock themselves, because the inventory functions given a
// DbState hold it for their whole run.
void register_inventory_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};
  const Guard inventory = guard::area("inventory");

  // The catalogue reads need a sign-in: they show the shop's prices and stock.
  def_read<std::optional<std::string>, std::optional<bool>, std::optional<bool>, std::optional<std::string>>(
      t, "list_products", both, guard::signed_in(), {"query", "lowStockOnly", "includeArchived", "category"},
      [](Ctx& c, std::optional<std::string> query, std::optional<bool> low_stock_only,
         std::optional<bool> include_archived, std::optional<std::string> category) {
        // An absent flag counts as false, so a call without arguments lists live products only, up
        // to kListLimit.
        return inventory::list_products(c.db(), query, low_stock_only.value_or(false), include_archived.value_or(false),
                                        category);
      });

  def_read<int64_t>(t, "get_product", both, guard::signed_in(), {"id"},
                    [](Ctx& c, int64_t id) { return inventory::get_product(c.db(), id); });

  def_read<>(t, "list_product_categories", both, guard::signed_in(), {},
             [](Ctx& c) { return inventory::list_product_categories(c.db()); });

  def_read<>(t, "low_stock_count", both, guard::signed_in(), {},
             [](Ctx& c) { return inventory::low_stock_count(c.db()); });

  def<ProductInput>(t, "create_product", both, inventory, {"input"},
                    [](Ctx& c, ProductInput input) { return inventory::create_product(c.db(), input); });

  // The input must carry stock_qty, but its value is ignored: sending 12 for a product with 9 on
  // hand leaves 9. Stock moves through adjust_stock, which writes the ledger row.
  def<int64_t, ProductInput>(
      t, "update_product", both, inventory, {"id", "input"},
      [](Ctx& c, int64_t id, ProductInput input) { inventory::update_product(c.db(), id, input); });

  def<int64_t, bool>(
      t, "set_product_archived", both, inventory, {"id", "archived"}, [](Ctx& c, int64_t id, bool archived) {
        inventory::set_product_archived(c.db(), id, archived);
        // Comes after the change, so when archiving or restoring throws, no action is recorded.
        audit::record_action(c.db(), c.session(), archived ? "archive_product" : "restore_product", "product", id, "");
      });

  def<int64_t, double, std::string, std::optional<std::string>, std::optional<int64_t>>(
      t, "adjust_stock", both, inventory,
      {"productId", "delta", short_text("reason", "Reason"), long_text("note", "Note"), "employeeId"},
      [](Ctx& c, int64_t product_id, double delta, std::string reason, std::optional<std::string> note,
         std::optional<int64_t> employee_id) {
        // A delta of -3 on a stock of 1 answers -2, as stock may go below zero. The ledger row
        // carries the employee that acting_employee answers, not necessarily the id as sent.
        return inventory::adjust_stock(c.db(), product_id, delta, reason, note, acting_employee(c, employee_id));
      });

  def_read<>(t, "list_suppliers", both, inventory, {}, [](Ctx& c) { return inventory::list_suppliers(c.db()); });

  def<SupplierInput>(t, "create_supplier", both, inventory, {"input"},
                     [](Ctx& c, SupplierInput input) { return inventory::create_supplier(c.db(), input); });

  def<int64_t, SupplierInput>(
      t, "update_supplier", both, inventory, {"id", "input"},
      [](Ctx& c, int64_t id, SupplierInput input) { inventory::update_supplier(c.db(), id, input); });

  // Asks for the delete action instead of the plain area guard; product reads still show a deleted
  // supplier's name.
  def<int64_t>(t, "delete_supplier", both, guard::action("inventory", "delete"), {"id"},
               [](Ctx& c, int64_t id) { inventory::delete_supplier(c.db(), id); });
}

}  // namespace tavrel::commands
