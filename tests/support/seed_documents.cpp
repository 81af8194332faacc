// Deterministic quotes, invoices, payments and job templates over a seeded shop.
#include "support/seed_documents.h"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>

#include "core/money.h"
#include "documents/documents.h"

namespace tavrel::testing {

namespace {

struct Charge {
  std::string_view description;
  std::string_view kind;
  double price;
  bool taxable;
};
constexpr std::array<Charge, 16> kCharges = {{
    {"Diagnostic fee", "service", 25, true},
    {"Labour (per hour)", "service", 45, true},
    {"Screen assembly", "part", 89.99, true},
    {"Battery", "part", 39.5, true},
    {"Charging port", "part", 18.75, true},
    {"Back glass", "part", 54, true},
    {"Data recovery", "service", 120, true},
    {"Water damage treatment", "service", 60, true},
    {"Screen protector", "product", 9.99, true},
    {"Phone case", "product", 14.5, true},
    {"Keyboard replacement", "part", 75, true},
    {"Hinge repair", "service", 35, true},
    {"Express turnaround", "expedited", 20, false},
    {"Courier", "custom", 8.5, false},
    {"Cleaning", "service", 12, true},
    {"Firmware update", "service", 15, true},
}};
constexpr std::array<std::string_view, 4> kMethods = {"cash", "card", "bank", "other"};
constexpr std::array<std::string_view, 5> kQuoteStatuses = {"draft", "sent", "accepted", "declined", "expired"};

struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  int64_t below(int64_t n) { return static_cast<int64_t>(g() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return static_cast<double>(g() >> 11) * 0x1.0p-53 < p; }
};

// "YYYY-MM-DD HH:MM:SS" of second `s` after 2023-01-01 00:00:00, through the database's date arithmetic.
std::string stamp(sql::Connection& c, int64_t s) {
  return sql::one<std::string>(c, "SELECT datetime('2023-01-01 00:00:00', ?1 || ' seconds')", s).value();
}

}  // namespace

SeededDocuments seed_documents(DbState& db, const SeededShop& shop, const DocumentSeedSizes& sizes) {
  Rng rng(sizes.seed);
  SeededDocuments out;
  const int64_t span = 2 * 365 * 24 * 3600;  // two years, in seconds
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      sql::Stmt doc(c,
                    "INSERT INTO documents (kind, number, customer_id, employee_id, status, subtotal, discount, tax,\n"
                    "                       total, note, valid_until, due_at, created_at, updated_at)\n"
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)");
      sql::Stmt item(c,
                     "INSERT INTO document_items (document_id, product_id, description, kind, qty, unit_price,\n"
                     "                            taxable, line_total)\n"
                     "VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, ?7)");
      int64_t quote_no = 1000, invoice_no = 1000;
      std::vector<double> invoice_totals;
      auto make = [&](bool invoice, int64_t lines, int64_t at) {
        std::vector<NewDocumentItem> items;
        for (int64_t l = 0; l < lines; ++l) {
          const Charge& ch = kCharges[rng.below(kCharges.size())];
          NewDocumentItem it;
          it.description = std::string(ch.description);
          it.kind = std::string(ch.kind);
          it.qty = static_cast<double>(1 + rng.below(3));
          it.unit_price = ch.price;
          it.taxable = ch.taxable;
          items.push_back(std::move(it));
        }
        double discount = rng.chance(0.2) ? static_cast<double>(5 * (1 + rng.below(4))) : 0;
        auto t = documents::compute_totals(items, discount, 0.2, false);
        std::string when = stamp(c, at);
        std::optional<int64_t> customer;
        if (!shop.customers.empty() && !rng.chance(0.05)) customer = shop.customers[rng.below(shop.customers.size())];
        std::optional<int64_t> employee;
        if (!shop.employees.empty()) employee = shop.employees[rng.below(shop.employees.size())];
        std::string status = invoice ? "draft" : std::string(kQuoteStatuses[rng.below(kQuoteStatuses.size())]);
        doc.bind_all(invoice ? "invoice" : "quote", invoice ? ++invoice_no : ++quote_no, customer, employee, status,
                     t.subtotal, t.discount, t.tax, t.total,
                     rng.chance(0.3) ? std::optional<std::string>("Seeded note") : std::nullopt,
                     invoice ? std::nullopt : std::optional<std::string>(when.substr(0, 10)),
                     invoice ? std::optional<std::string>(when.substr(0, 10)) : std::nullopt, when);
        doc.run();
        doc.reset();
        int64_t id = c.last_insert_rowid();
        for (size_t l = 0; l < items.size(); ++l) {
          const auto& it = items[l];
          item.bind_all(id, it.description, it.kind, it.qty, it.unit_price, it.taxable, t.line_totals[l]);
          item.run();
          item.reset();
        }
        if (invoice) {
          out.invoices.push_back(id);
          invoice_totals.push_back(t.total);
        } else {
          out.quotes.push_back(id);
        }
        return id;
      };
      for (int64_t i = 0; i < sizes.documents; ++i)
        make(rng.chance(0.5), sizes.min_lines + rng.below(sizes.max_lines - sizes.min_lines + 1),
             span * i / std::max<int64_t>(sizes.documents, 1));

      // Payments: each goes to a random invoice, as a part of what it still owes.
      std::vector<double> paid(out.invoices.size(), 0);
      sql::Stmt pay(c, "INSERT INTO document_payments (document_id, method, amount, created_at) VALUES (?1, ?2, ?3, ?4)");
      for (int64_t p = 0; p < sizes.payments && !out.invoices.empty(); ++p) {
        size_t k = static_cast<size_t>(rng.below(out.invoices.size()));
        double owed = round2(invoice_totals[k] - paid[k]);
        if (owed <= 0) continue;
        double amount = rng.chance(0.6) ? owed : round2(owed / 2);
        if (amount <= 0) amount = owed;
        paid[k] = round2(paid[k] + amount);
        pay.bind_all(out.invoices[k], kMethods[rng.below(kMethods.size())], amount, stamp(c, span + p));
        pay.run();
        pay.reset();
      }
      for (size_t k = 0; k < out.invoices.size(); ++k) {
        if (paid[k] <= 0) continue;
        sql::exec(c, "UPDATE documents SET amount_paid = ?2, status = ?3 WHERE id = ?1", out.invoices[k], paid[k],
                  paid[k] + 0.000001 >= invoice_totals[k] ? "paid" : "partial");
      }

      out.big_invoice = make(true, 50, span);
      sql::exec(c, "UPDATE counters SET value = ?1 WHERE name = 'quote_number'", quote_no);
      sql::exec(c, "UPDATE counters SET value = ?1 WHERE name = 'invoice_number'", invoice_no);

      sql::Stmt tpl(c, "INSERT INTO job_templates (name, note) VALUES (?1, ?2)");
      sql::Stmt tpl_item(c,
                         "INSERT INTO job_template_items (template_id, description, kind, qty, unit_price, taxable,\n"
                         "                                sort_order)\n"
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      for (int64_t i = 0; i < sizes.templates; ++i) {
        const Charge& first = kCharges[rng.below(kCharges.size())];
        tpl.bind_all(std::string(first.description) + " job " + std::to_string(i + 1),
                     rng.chance(0.5) ? std::optional<std::string>("Usual parts and labour") : std::nullopt);
        tpl.run();
        tpl.reset();
        int64_t id = c.last_insert_rowid();
        out.templates.push_back(id);
        for (int64_t l = 0, n = 1 + rng.below(6); l < n; ++l) {
          const Charge& ch = l == 0 ? first : kCharges[rng.below(kCharges.size())];
          tpl_item.bind_all(id, ch.description, ch.kind, static_cast<double>(1 + rng.below(2)), ch.price, ch.taxable,
                            l);
          tpl_item.run();
          tpl_item.reset();
        }
      }
    });
  });
  return out;
}

}  // namespace tavrel::testing
