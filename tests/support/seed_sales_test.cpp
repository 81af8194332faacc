// The sales seeder pays every sale its total to the cent in tenders the till
// accepts, down to a total of a cent or none at all.
#include <gtest/gtest.h>

#include "inventory/inventory.h"
#include "pos/sales.h"
#include "support/seed_sales.h"
#include "support/shop.h"

namespace tavrel {
namespace {

TEST(SalesSeeder, TendersPayTheTotalExactlyAndNoneIsZero) {
  struct Case {
    int64_t cents, tenders;
    std::vector<int64_t> shares;
  };
  const Case cases[] = {
      {0, 1, {}},
      {0, 3, {}},
      {1, 1, {1}},
      {1, 2, {1}},
      {1, 3, {1}},
      {2, 3, {1, 1}},
      {3, 3, {1, 1, 1}},
      {1001, 2, {500, 501}},
      {1000, 3, {333, 333, 334}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::tender_cents(c.cents, c.tenders), c.shares) << c.cents << " in " << c.tenders;
}

// A discount that meets the whole of a cheap sale leaves a total of 0, and a
// total of one cent can't be split in two: both sales go through the till
// with the tenders the seeder gives them, paid to the cent.
TEST(SalesSeeder, ASaleOfNothingOrOfACentIsStoredPaidInFull) {
  testing::ShopFixture f;
  struct Case {
    double price, discount, total;
  };
  for (const Case& c : {Case{2.50, 5, 0}, Case{0.01, 0, 0.01}, Case{1.00, 0.99, 0.01}, Case{0.02, 0, 0.02}}) {
    NewSale sale;
    sale.discount = c.discount;
    sale.items.push_back({std::nullopt, "Cable tie", "custom", 1, c.price, false});
    ASSERT_DOUBLE_EQ(sales::sale_total(sale, false), c.total);
    for (int64_t share : testing::tender_cents(std::llround(c.total * 100), 3))
      sale.payments.push_back({"cash", static_cast<double>(share) / 100, std::nullopt});
    const int64_t id = sales::create_sale(*f.app.db, sale, false, false);
    EXPECT_EQ(f.count("SELECT round(total * 100) FROM sales WHERE id = ?1", id), std::llround(c.total * 100));
    EXPECT_EQ(f.count("SELECT round(COALESCE(SUM(amount), 0) * 100) FROM payments WHERE sale_id = ?1", id),
              std::llround(c.total * 100))
        << c.price << " less " << c.discount;
  }
}

// Priced at 0.99 with 20 % tax, about three in four of the seeded discounts
// (up to 4.99) meet the whole sale: the seeder still sells every sale.
TEST(SalesSeeder, SellsThroughSalesDiscountedToNothing) {
  testing::ShopFixture f;
  std::vector<int64_t> products;
  for (int i = 0; i < 3; ++i) {
    ProductInput p;
    p.name = "Washer " + std::to_string(i);
    p.kind = "service";
    p.cost = 0;
    p.price = 0.99;
    p.taxable = true;
    products.push_back(inventory::create_product(*f.app.db, p));
  }
  testing::SalesSeedSizes sizes;
  sizes.sales = 300;
  sizes.lines = 1;
  sizes.tenders = 3;
  sizes.today = 0;
  sizes.void_share = 0;
  sizes.seed = 11;
  auto seeded = testing::seed_sales(*f.app.db, products, {}, f.owner, sizes);
  EXPECT_EQ(static_cast<int64_t>(seeded.sales.size()), sizes.sales);
  EXPECT_GT(f.count("SELECT COUNT(*) FROM sales WHERE total = 0"), 0);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM payments WHERE amount <= 0"), 0);
  EXPECT_EQ(f.count("SELECT COUNT(*) FROM sales s WHERE round(s.total * 100) != "
                    "(SELECT round(COALESCE(SUM(amount), 0) * 100) FROM payments p WHERE p.sale_id = s.id)"),
            0);
}

}  // namespace
}  // namespace tavrel
