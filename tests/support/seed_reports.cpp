// Deterministic seeding of products, documents and appointments; the sales
// through the sales seeder.
#include "support/seed_reports.h"

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace tavrel::testing {

namespace {

// Fills a shop's database in three stages. Products go in first through one prepared statement,
// and their new ids are handed to seed_sales, which draws from a generator of its own. Documents
// and appointments follow in a second transaction, evenly spaced in time. The stages here share
// one generator, so adding, dropping or moving a draw changes the rows after it.
constexpr std::array<std::string_view, 8> kParts = {"Screen", "Battery", "Charging port", "Back glass",
                                                    "Speaker", "Camera",  "Keyboard",      "Fan"};
constexpr std::array<std::string_view, 4> kServices = {"Labour", "Diagnostics", "Data recovery", "Cleaning"};
constexpr int64_t kSpanSeconds = 2 * 365 * 24 * 3600;

struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  // n must be above 0, as it is the divisor.
  int64_t below(int64_t n) { return static_cast<int64_t>(g() % static_cast<uint64_t>(n)); }
  double unit() { return static_cast<double>(g() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }
};

// Rounds to whole cents, for amounts of 0 or more: 12.346 gives 1235.1, cut to 1235, so 12.35.
double cents(double x) { return static_cast<double>(static_cast<int64_t>(x * 100 + 0.5)) / 100; }

}  // namespace

SeededReports seed_reports(DbState& db, const SeededShop& shop, const ReportSeedSizes& sizes) {
  Rng rng(sizes.seed);
  SeededReports out;
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      sql::Stmt product(c,
                        "INSERT INTO products (sku, barcode, name, kind, cost, price, track_stock, stock_qty, "
                        "reorder_level) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
      for (int64_t i = 0; i < sizes.products; ++i) {
        const bool service = i % 10 == 9;
        std::string name = service ? std::string(kServices[rng.below(kServices.size())]) + " " + std::to_string(i + 1)
                                   : std::string(kParts[rng.below(kParts.size())]) + " model " + std::to_string(i + 1);
        double c_ = cents(1 + rng.unit() * 80);
        // The price is 1.4 to 2.4 times the cost: a cost of 10.00 and a draw of 0.25 give 16.50.
        double p_ = cents(c_ * (1.4 + rng.unit()));
        product.reset();
        product.bind_all("SKU-" + std::to_string(10000 + i), "50" + std::to_string(1000000 + i), name,
                         service ? "service" : "part", c_, p_, !service, static_cast<double>(rng.below(40)) - 2,
                         static_cast<double>(rng.below(6)));
        product.run();
        out.products.push_back(c.last_insert_rowid());
      }
    });
  });

  std::optional<int64_t> seller;
  if (!shop.employees.empty()) seller = shop.employees.front();
  // Runs between the two transactions because it takes the database itself. Given no products it
  // makes its own, which are then listed in out.sales.products but not in out.products.
  out.sales = seed_sales(db, out.products, shop.customers, seller, sizes.sales);

  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      sql::Stmt doc(c,
                    "INSERT INTO documents (kind, number, customer_id, status, total, created_at) "
                    "VALUES (?1, ?2, ?3, 'draft', ?4, datetime('2023-01-01 00:00:00', '+' || ?5 || ' seconds'))");
      // 10000 documents are 6307 seconds apart. The inner max avoids a division by 0, the outer
      // one keeps the step at a second or more.
      const int64_t doc_step = std::max<int64_t>(kSpanSeconds / std::max<int64_t>(sizes.documents, 1), 1);
      for (int64_t i = 0; i < sizes.documents; ++i) {
        std::optional<int64_t> customer;
        if (!shop.customers.empty() && rng.chance(0.9))
          customer = shop.customers[static_cast<size_t>(rng.below(shop.customers.size()))];
        doc.reset();
        // Invoices and quotes alternate and count separately: invoice 1001, quote 1001, invoice
        // 1002.
        doc.bind_all(i % 2 ? "quote" : "invoice", 1001 + i / 2, customer, cents(rng.unit() * 500), i * doc_step);
        doc.run();
      }

      sql::Stmt appt(c,
                     "INSERT INTO appointments (customer_id, title, notes, start_at, end_at, status) VALUES (?1, ?2, "
                     "?3, strftime('%Y-%m-%d %H:%M', '2023-01-01 09:00', '+' || ?4 || ' minutes'), "
                     "strftime('%Y-%m-%d %H:%M', '2023-01-01 09:30', '+' || ?4 || ' minutes'), 'booked')");
      // In minutes: 10000 appointments start 105 minutes apart, day and night. Each lasts 30
      // minutes, so a step below that makes them overlap.
      const int64_t appt_step = std::max<int64_t>(kSpanSeconds / 60 / std::max<int64_t>(sizes.appointments, 1), 1);
      for (int64_t i = 0; i < sizes.appointments; ++i) {
        std::optional<int64_t> customer;
        if (!shop.customers.empty() && rng.chance(0.85))
          customer = shop.customers[static_cast<size_t>(rng.below(shop.customers.size()))];
        appt.reset();
        appt.bind_all(customer, i % 3 ? "Repair drop-off" : "Collection", std::optional<std::string>(), i * appt_step);
        appt.run();
      }
    });
  });
  return out;
}

}  // namespace tavrel::testing
