// Deterministic stock-room seeder: suppliers and products through the
// inventory module, purchase orders, their status moves and their receipts
// through the purchasing module.
#include "support/seed_inventory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "inventory/inventory.h"
#include "inventory/purchasing.h"
#include "inventory/suppliers.h"

namespace tavrel::testing {

namespace {

// Fills the stock room in order of dependence: suppliers, then products that may name a supplier,
// then purchase orders that name both. Each order is created as a draft, and one random number
// then decides whether it is received, partly received, ordered, cancelled, deleted or left alone.
// Products are archived only after the orders are in place. Two updates at the end replace the
// order times with evenly spaced ones. All steps draw from one Rng and share the id lists in
// SeededInventory, so moving a step changes the data after it.
constexpr std::array<std::string_view, 12> kCategories = {"Screens", "Batteries", "Cables",   "Chargers",
                                                          "Cases",   "Tools",     "Adhesive", "Keyboards",
                                                          "Cooling", "Storage",   "Speakers", "Labour"};
constexpr std::array<std::string_view, 10> kModels = {"iPhone 12",     "iPhone 14 Pro", "Galaxy S21", "Pixel 7",
                                                      "ThinkPad X1",   "MacBook Air",   "XPS 13",     "Switch OLED",
                                                      "Apple Watch 8", "Steam Deck"};
constexpr std::array<std::string_view, 8> kSupplierWords = {"Parts",   "Components",  "Supply", "Wholesale",
                                                            "Trading", "Electronics", "Spares", "Direct"};

// Holds the only source of randomness, passed by reference to the helpers so that they continue
// one sequence. A copy would repeat the same numbers. below needs n above zero.
struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  int64_t below(int64_t n) { return static_cast<int64_t>(g() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return static_cast<double>(g() >> 11) * 0x1.0p-53 < p; }
  // A price to the cent between lo and hi.
  double money(int64_t lo, int64_t hi) { return static_cast<double>(lo * 100 + below((hi - lo) * 100 + 1)) / 100.0; }
};

void add_suppliers(DbState& db, Rng& rng, int64_t n, SeededInventory& out) {
  for (int64_t i = 0; i < n; ++i) {
    SupplierInput s;
    // The running number keeps names distinct, as the first four letters of a model and the word
    // repeat often: "iPhone 12" with "Parts" gives "iPho Parts 1".
    s.name = fmt::format("{} {} {}", kModels[rng.below(kModels.size())].substr(0, 4),
                         kSupplierWords[rng.below(kSupplierWords.size())], i + 1);
    // The range 10000000 to 99999999 always has eight digits, so the phone number is always eleven
    // digits long.
    s.phone = "020" + std::to_string(10000000 + rng.below(90000000));
    s.email = fmt::format("orders{}@supplier.example.com", i + 1);
    if (rng.chance(0.3)) s.notes = "Net 30";
    out.suppliers.push_back(inventory::create_supplier(db, s));
  }
}

// Services (the "Labour" category) track no stock; about a third of the rest
// has a reorder level, so some of them are low.
void add_products(DbState& db, Rng& rng, int64_t n, SeededInventory& out) {
  for (int64_t i = 0; i < n; ++i) {
    const size_t category = static_cast<size_t>(rng.below(kCategories.size()));
    // Compares the text of the category, so renaming "Labour" in kCategories alone would leave the
    // shop without services.
    const bool service = kCategories[category] == "Labour";
    ProductInput p;
    p.name = fmt::format("{} {} {}", kModels[rng.below(kModels.size())], kCategories[category], i + 1);
    p.kind = service ? "service" : (rng.chance(0.6) ? "part" : "product");
    p.sku = fmt::format("SKU-{:05}", i + 1);
    // "50" and eleven padded digits make thirteen characters. The step of 7919 gives each product
    // its own code: the first is 5000001000000, the second 5000001007919.
    if (!service && rng.chance(0.8)) p.barcode = fmt::format("50{:011}", 1000000 + i * 7919);
    // Drawn in whole cents: 100 + below(7901) gives 1.00 to 80.00, both ends included. A cost of
    // 12.50 then sells at 25.99.
    p.cost = rng.money(1, 80);
    p.price = p.cost * 2 + 0.99;
    p.taxable = !service || rng.chance(0.5);
    p.track_stock = !service;
    p.stock_qty = service ? 0 : static_cast<double>(rng.below(41));
    // A level of 2 to 10 against a stock of 0 to 40 leaves some products at or below it; 0 means
    // no level.
    p.reorder_level = !service && rng.chance(0.35) ? static_cast<double>(2 + rng.below(9)) : 0;
    if (!out.suppliers.empty() && rng.chance(0.8))
      p.supplier_id = out.suppliers[static_cast<size_t>(rng.below(out.suppliers.size()))];
    p.category = std::string(kCategories[category]);
    out.products.push_back(inventory::create_product(db, p));
  }
}

}  // namespace

SeededInventory seed_inventory(DbState& db, const std::vector<int64_t>& employees, const InventorySizes& sizes) {
  Rng rng(sizes.seed);
  SeededInventory out;
  for (auto c : kCategories) out.categories.emplace_back(c);
  add_suppliers(db, rng, sizes.suppliers, out);
  add_products(db, rng, sizes.products, out);

  // The list of employees must not be empty, as below(0) would divide by zero.
  auto employee = [&] { return employees[static_cast<size_t>(rng.below(employees.size()))]; };
  // Running totals turn the shares into limits on one scale. The defaults give 0.40, 0.55, 0.70,
  // 0.77 and 0.80, so a draw of 0.60 means ordered and one of 0.90 stays a draft. Shares that sum
  // to more than 1 cut off the later states.
  const double received = sizes.received_share, part = received + sizes.part_received_share,
               ordered = part + sizes.ordered_share, cancelled = ordered + sizes.cancelled_share,
               deleted = cancelled + sizes.deleted_share;
  for (int64_t i = 0; i < sizes.purchase_orders; ++i) {
    NewPO po;
    if (!out.suppliers.empty()) po.supplier_id = out.suppliers[static_cast<size_t>(rng.below(out.suppliers.size()))];
    po.employee_id = employee();
    if (rng.chance(0.2)) po.note = "Deliver to the back door";
    // Days stop at 28 so that the date exists in every month.
    if (rng.chance(0.6)) po.expected_at = fmt::format("2024-{:02}-{:02}", 1 + rng.below(12), 1 + rng.below(28));
    for (int64_t l = 0; l < sizes.lines_per_order; ++l) {
      NewPOItem item;
      if (!out.products.empty() && rng.chance(0.9)) {
        const size_t k = static_cast<size_t>(rng.below(out.products.size()));
        item.product_id = out.products[k];
        // k + 1 is the number at the end of that product's name, since ids are stored in creation
        // order.
        item.description = fmt::format("Product {}", k + 1);
      } else {
        // About a tenth of the lines name no product, so receiving them changes no product's
        // stock.
        item.description = "Carriage";
      }
      item.qty = static_cast<double>(1 + rng.below(20));
      item.unit_cost = rng.money(0, 80);
      po.items.push_back(std::move(item));
    }
    const int64_t id = purchasing::create_purchase_order(db, po);
    out.purchase_orders.push_back(id);

    // Drawn once and kept, because calling chance() for each state would draw a new number each
    // time and distort the shares.
    const double pick = static_cast<double>(rng.g() >> 11) * 0x1.0p-53;
    if (pick < received) {
      purchasing::receive_lines(db, id, purchasing::outstanding_lines(db, id), employee());
    } else if (pick < part) {
      // Half of the first line arrives (at least one).
      auto open = purchasing::outstanding_lines(db, id);
      if (!open.empty()) {
        open.resize(1);
        // A quantity of 7 becomes 3, and 1 stays 1. An order whose only line has a quantity of 1
        // is therefore received in full.
        open[0].qty = std::max(1.0, std::floor(open[0].qty / 2));
        purchasing::receive_lines(db, id, open, employee());
      }
    } else if (pick < ordered) {
      purchasing::set_purchase_order_status(db, id, "ordered");
    } else if (pick < cancelled) {
      purchasing::cancel_purchase_order(db, id);
    } else if (pick < deleted) {
      purchasing::delete_purchase_order(db, id);
    }
  }

  // Comes after the orders so that they can include products archived now.
  for (int64_t id : out.products)
    if (rng.chance(sizes.archived_share)) inventory::set_product_archived(db, id, true);

  // Spread the orders over two years in number order; receipts a week later.
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      // 5000 orders give a step of 12614 seconds. The inner limit avoids dividing by zero when
      // there are no orders, the outer one keeps the step at one second or more.
      const int64_t step = std::max<int64_t>(2 * 365 * 24 * 3600 / std::max<int64_t>(sizes.purchase_orders, 1), 1);
      // Order 1001 gets the start of 2023 and 1002 follows one step later, at 03:30:14 with the
      // default sizes. There is no WHERE, so orders that were in the table before are dated again
      // too.
      sql::exec(c,
                "UPDATE purchase_orders\n"
                "   SET created_at = datetime('2023-01-01 00:00:00', '+' || ((number - 1001) * ?1) || ' seconds')",
                step);
      // Must be a second statement: within one UPDATE, SQLite reads the old created_at, not the
      // one being set. Orders without a receipt time keep NULL.
      sql::exec(
          c,
          "UPDATE purchase_orders\n"
          "   SET updated_at = created_at,\n"
          "       received_at = CASE WHEN received_at IS NULL THEN NULL ELSE datetime(created_at, '+7 days') END");
    });
  });
  return out;
}

}  // namespace tavrel::testing
