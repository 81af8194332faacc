// The sales seeder. Products, when it makes them, go through the inventory
// module with opening stock; sales and voids through the sales module.
// Creation times are set afterwards in id order, as the ticket seeder does.
#include "support/seed_sales.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "inventory/inventory.h"
#include "pos/sales.h"

namespace tavrel::testing {

namespace {

// Sells a random basket per sale through the sales module, then voids a share of the sales and
// overwrites the creation times in SQL. Products come from the caller or are made first; their
// names and prices are read once into a list that the sale loop picks from. The dating counts from
// the first new id and covers the whole sales table, so it relies on consecutive ids and a
// database without earlier sales.
struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  int64_t below(int64_t n) { return static_cast<int64_t>(g() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return static_cast<double>(g() >> 11) * 0x1.0p-53 < p; }
};

// seed_sales picks an index with below(4), so a change in the length of this list must be made
// there too.
constexpr const char* kMethods[] = {"cash", "card", "bank", "other"};

}  // namespace

std::vector<int64_t> tender_cents(int64_t total_cents, int64_t tenders) {
  // The till refuses a tender of 0, so a total of fewer cents than tenders
  // is paid in fewer of them, and a total of 0 in none.
  const int64_t n = std::min(tenders, total_cents);
  std::vector<int64_t> shares;
  // 1000 cents in 3 tenders give 333, 333 and 1000 - 2 * 333 = 334. With n at 0 the loop body, and
  // so the division, never runs.
  for (int64_t t = 0; t < n; ++t)
    shares.push_back(t + 1 < n ? total_cents / n : total_cents - (n - 1) * (total_cents / n));
  return shares;
}

SeededSales seed_sales(DbState& db, std::vector<int64_t> products, const std::vector<int64_t>& customers,
                       std::optional<int64_t> employee, const SalesSeedSizes& sizes) {
  Rng rng(sizes.seed);
  SeededSales out;
  if (products.empty()) {
    for (int64_t i = 0; i < sizes.products; ++i) {
      ProductInput p;
      bool part = i % 4 != 3;
      p.name = (part ? "Part " : "Service ") + std::to_string(i + 1);
      p.kind = part ? "part" : "service";
      p.sku = "SKU-" + std::to_string(100000 + i);
      p.cost = 1 + static_cast<double>(rng.below(4000)) / 100;
      p.price = p.cost * 2;
      p.taxable = true;
      p.track_stock = part;
      // Enough for the default sizes even if one part took every line: 100000 sales of 3 lines of
      // at most 3 pieces are 900000.
      p.stock_qty = part ? 1000000 : 0;
      products.push_back(inventory::create_product(db, p));
    }
  }
  out.products = products;
  auto info = [&](int64_t id) {
    return db.with_conn([&](sql::Connection& c) { return inventory::product_stock(c, id); });
  };
  std::vector<std::pair<std::string, double>> catalogue;  // name, price
  for (int64_t id : products) {
    auto p = info(id);
    // Sale prices come from the cost, not the product's own price: a cost of 5.00 sells at 10.99.
    // Entries keep the order of `products`, so one index serves both.
    catalogue.emplace_back(p ? p->name : "Item", p ? p->cost * 2 + 0.99 : 9.99);
  }

  for (int64_t i = 0; i < sizes.sales; ++i) {
    NewSale sale;
    if (!customers.empty() && rng.chance(0.6)) sale.customer_id = customers[rng.below(customers.size())];
    sale.employee_id = employee;
    sale.tax_rate = 0.2;
    if (rng.chance(0.1)) sale.discount = static_cast<double>(rng.below(500)) / 100;
    int64_t lines = sizes.lines;
    // The + 1 makes max_lines itself possible: 3 and 6 add 0 to 3 lines.
    if (sizes.max_lines > sizes.lines) lines += rng.below(sizes.max_lines - sizes.lines + 1);
    for (int64_t l = 0; l < lines; ++l) {
      NewSaleItem it;
      // The test for 0 comes first so that a share of 0 uses up no draw and leaves the later ones
      // as they were.
      if (sizes.custom_share > 0 && rng.chance(sizes.custom_share)) {
        it.description = "Labour";
        it.kind = "custom";
        it.qty = static_cast<double>(1 + rng.below(2));
        it.unit_price = 30 + static_cast<double>(rng.below(4)) * 15;
        it.taxable = true;
        sale.items.push_back(std::move(it));
        continue;
      }
      size_t k = static_cast<size_t>(rng.below(products.size()));
      it.product_id = products[k];
      it.description = catalogue[k].first;
      it.kind = "part";
      it.qty = static_cast<double>(1 + rng.below(3));
      it.unit_price = catalogue[k].second;
      it.taxable = true;
      sale.items.push_back(std::move(it));
    }
    // Needs the finished items and discount, as the tenders must add up to the total. Rounding
    // matters: 1.15 * 100 falls just under 115 in a double, and a plain cast would lose a cent.
    for (int64_t share : tender_cents(std::llround(sales::sale_total(sale, false) * 100), sizes.tenders))
      sale.payments.push_back({kMethods[rng.below(4)], static_cast<double>(share) / 100, std::nullopt});
    out.sales.push_back(sales::create_sale(db, sale, false, false));
  }
  // Drawn after the last sale is made, so another void_share leaves the baskets and tenders
  // unchanged.
  for (int64_t id : out.sales)
    if (rng.chance(sizes.void_share)) sales::void_sale(db, id, employee);

  db.with_conn([&](sql::Connection& c) {
    int64_t first = out.sales.empty() ? 0 : out.sales.front();
    int64_t older = sizes.sales - std::min(sizes.today, sizes.sales);
    // By default 99850 older sales are 631 seconds apart. When all are dated today the step is 0,
    // which avoids dividing by 0 and goes unused.
    int64_t step = older > 0 ? 2 * 365 * 24 * 3600 / older : 0;
    sql::exec(c,
              "UPDATE sales SET created_at = CASE WHEN id - ?1 < ?2\n"
              "  THEN datetime('2023-01-01 00:00:00', '+' || ((id - ?1) * ?3) || ' seconds')\n"
              "  ELSE datetime('now', 'localtime', 'start of day', 'utc', '+' || (id - ?1 - ?2) || ' seconds') END",
              first, older, step);
    // Must follow the update of sales, whose new times it copies.
    sql::exec(c, "UPDATE payments SET created_at = (SELECT s.created_at FROM sales s WHERE s.id = payments.sale_id)");
    c.exec("PRAGMA optimize");
  });
  return out;
}

}  // namespace tavrel::testing
