// Sale commands: the till checks and records a sale, the receipt reads and voids it,
// the sales screen lists sales and the dashboard reads today's takings.
#include "commands/registry.h"
#include "pos/sales.h"
#include "settings/settings.h"
#include "staff/audit.h"

namespace tavrel::commands {

void register_sale_commands(Table& t) {
  const std::vector<Svc> both{Svc::db, Svc::session};

  // The discount permission is needed only when a discount is asked for. The
  // seller stored is whoever is signed in, whatever the record names. The
  // check answers what the sale would answer, before the till takes a card.
  auto sale_call = [](Ctx& c, NewSale& sale) {
    if (sale.discount > 0) session::require_action(c.session(), "discount");
    sale.employee_id = session::current_employee_id(c.session());
    return std::pair{settings::tax_after_discount(c.db()), settings::prevent_oversell(c.db())};
  };
  def<NewSale>(t, "create_sale", both, guard::area("pos"), {"sale"}, [sale_call](Ctx& c, NewSale sale) {
    auto [after, oversell] = sale_call(c, sale);
    return sales::create_sale(c.db(), sale, after, oversell);
  });
  def<NewSale>(t, "check_sale", both, guard::area("pos"), {"sale"}, [sale_call](Ctx& c, NewSale sale) {
    auto [after, oversell] = sale_call(c, sale);
    sales::check_sale(c.db(), sale, after, oversell);
  });

  // The acting employee is the signed-in one; `employeeId` is read and not used.
  def<int64_t, std::optional<int64_t>>(t, "void_sale", both, guard::action("pos", "void_refund"),
                                       {"saleId", "employeeId"}, [](Ctx& c, int64_t id, std::optional<int64_t>) {
                                         sales::void_sale(c.db(), id, session::current_employee_id(c.session()));
                                         audit::record_action(c.db(), c.session(), "void_sale", "sale", id, "");
                                       });

  def_read<int64_t>(t, "get_sale", both, guard::area("pos"), {"id"},
                    [](Ctx& c, int64_t id) { return sales::get_sale(c.db(), id); });

  def_read<std::optional<int64_t>>(
      t, "list_sales", both, guard::area("pos"), {"limit"},
      [](Ctx& c, std::optional<int64_t> limit) { return sales::list_sales(c.db(), limit.value_or(100)); });

  def_read<>(t, "sales_today", both, guard::signed_in(), {}, [](Ctx& c) { return sales::sales_today(c.db()); });
}

}  // namespace tavrel::commands
