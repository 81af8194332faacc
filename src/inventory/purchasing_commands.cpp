// Purchase-order commands: the order list and one order, saving a draft,
// marking it ordered, cancelling and deleting, and receiving goods into stock.
#include "commands/registry.h"
#include "inventory/purchasing.h"

namespace tavrel::commands {

// Binds the purchase-order command names to calls into purchasing, each handler passing on the
// context's database and the decoded arguments. Deletion asks for the inventory delete action; the
// other commands need only access to the inventory area. Receiving a whole order first works out
// its open lines and then takes the same receive_lines path as a receipt of chosen lines.
void register_purchasing_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};
  const Guard inventory = guard::area("inventory");

  def_read<std::optional<std::string>>(
      t, "list_purchase_orders", both, inventory, {"status"},
      [](Ctx& c, std::optional<std::string> status) { return purchasing::list_purchase_orders(c.db(), status); });

  def_read<int64_t>(t, "get_purchase_order", both, inventory, {"id"},
                    [](Ctx& c, int64_t id) { return purchasing::get_purchase_order(c.db(), id); });

  def<NewPO>(t, "create_purchase_order", both, inventory, {"po"}, [](Ctx& c, NewPO po) {
    // The order's creator is whoever is signed in, whatever the caller sent.
    po.employee_id = session::current_employee_id(c.session());
    return purchasing::create_purchase_order(c.db(), po);
  });

  def<int64_t, NewPO>(t, "update_purchase_order", both, inventory, {"id", "po"},
                      [](Ctx& c, int64_t id, NewPO po) { purchasing::update_purchase_order(c.db(), id, po); });

  def<int64_t, std::string>(
      t, "set_purchase_order_status", both, inventory, {"id", "status"},
      [](Ctx& c, int64_t id, std::string status) { purchasing::set_purchase_order_status(c.db(), id, status); });

  def<int64_t>(t, "cancel_purchase_order", both, inventory, {"id"},
               [](Ctx& c, int64_t id) { purchasing::cancel_purchase_order(c.db(), id); });

  def<int64_t>(t, "delete_purchase_order", both, guard::action("inventory", "delete"), {"id"},
               [](Ctx& c, int64_t id) { purchasing::delete_purchase_order(c.db(), id); });

  def<int64_t, std::optional<int64_t>>(t, "receive_purchase_order", both, inventory, {"id", "employeeId"},
                                       [](Ctx& c, int64_t id, std::optional<int64_t> employee_id) {
                                         // For a line of 5 with 2 already in, this asks for the
                                         // remaining 3, so earlier part receipts are not booked
                                         // again.
                                         auto open = purchasing::outstanding_lines(c.db(), id);
                                         // An unknown id has no open lines either, so it gets this
                                         // answer and not a missing-row error.
                                         if (open.empty())
                                           throw AppError::message(std::string(purchasing::kNothingToReceive));
                                         purchasing::receive_lines(c.db(), id, open, acting_employee(c, employee_id));
                                       });

  def<int64_t, std::vector<ReceiveLine>, std::optional<int64_t>>(
      t, "receive_purchase_order_items", both, inventory, {"id", "lines", "employeeId"},
      [](Ctx& c, int64_t id, std::vector<ReceiveLine> lines, std::optional<int64_t> employee_id) {
        // An empty list is passed on, unlike in the command above: receive_lines still settles the
        // status, so a draft sent with no lines becomes ordered.
        purchasing::receive_lines(c.db(), id, lines, acting_employee(c, employee_id));
      });
}

}  // namespace tavrel::commands
