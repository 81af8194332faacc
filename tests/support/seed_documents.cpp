// Deterministic quotes, invoices, payments and job templates over a seeded
// shop, each written through the documents and templates modules.
#include "support/seed_documents.h"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>

#include "core/money.h"
#include "documents/documents.h"
#include "documents/templates.h"

namespace tavrel::testing {

namespace {

// Writes quotes and invoices with random lines, pays some of the invoices, adds one large unpaid
// invoice and then the job templates. The make lambda creates each document and records its id,
// intended creation time and, for an invoice, its total in parallel lists. The payment loop uses
// those totals to work out what is still owed without asking the database. Creation times are
// written last, in one transaction, by matching the remembered times to the rows, so the lists
// must keep the order of making.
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
// "draft" is the status that needs no further call after creation; the others are set through
// set_document_status.
constexpr std::array<std::string_view, 5> kQuoteStatuses = {"draft", "sent", "accepted", "declined", "expired"};

// Each call to below or chance uses up one number of the engine, so the order of calls decides the
// data. below needs n above zero.
struct Rng {
  std::mt19937_64 g;
  explicit Rng(uint64_t seed) : g(seed) {}
  int64_t below(int64_t n) { return static_cast<int64_t>(g() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return static_cast<double>(g() >> 11) * 0x1.0p-53 < p; }
};

// "YYYY-MM-DD HH:MM:SS" of second `s` after 2023-01-01 00:00:00, through the database's date arithmetic.
std::string stamp(DbState& db, int64_t s) {
  return db.with_conn([&](sql::Connection& c) {
    return sql::one<std::string>(c, "SELECT datetime('2023-01-01 00:00:00', ?1 || ' seconds')", s).value();
  });
}

}  // namespace

SeededDocuments seed_documents(DbState& db, const SeededShop& shop, const DocumentSeedSizes& sizes) {
  Rng rng(sizes.seed);
  SeededDocuments out;
  // 730 days is 63,072,000 seconds. As 2024 is a leap year, counting them from 2023-01-01 ends at
  // 2024-12-31 00:00:00.
  const int64_t span = 2 * 365 * 24 * 3600;  // two years, in seconds
  std::vector<double> invoice_totals;
  std::vector<std::pair<int64_t, std::string>> made;  // document, its creation time
  auto make = [&](bool invoice, int64_t lines, int64_t at) {
    NewDocument d;
    d.kind = invoice ? "invoice" : "quote";
    for (int64_t l = 0; l < lines; ++l) {
      const Charge& ch = kCharges[rng.below(kCharges.size())];
      NewDocumentItem it;
      it.description = std::string(ch.description);
      it.kind = std::string(ch.kind);
      it.qty = static_cast<double>(1 + rng.below(3));
      it.unit_price = ch.price;
      it.taxable = ch.taxable;
      d.items.push_back(std::move(it));
    }
    // One document in five gets a discount of 5, 10, 15 or 20; the others get none.
    d.discount = rng.chance(0.2) ? static_cast<double>(5 * (1 + rng.below(4))) : 0;
    d.tax_rate = 0.2;
    // The full time is kept for the final update, and its first ten characters, the date, become
    // the due or valid-until day.
    const std::string when = stamp(db, at);
    if (!shop.customers.empty() && !rng.chance(0.05)) d.customer_id = shop.customers[rng.below(shop.customers.size())];
    if (!shop.employees.empty()) d.employee_id = shop.employees[rng.below(shop.employees.size())];
    // Invoices start as drafts and draw no status here; the payments recorded later move them on.
    const std::string status = invoice ? "draft" : std::string(kQuoteStatuses[rng.below(kQuoteStatuses.size())]);
    if (rng.chance(0.3)) d.note = "Seeded note";
    (invoice ? d.due_at : d.valid_until) = when.substr(0, 10);
    const int64_t id = documents::create_document(db, d, false);
    if (status != "draft") documents::set_document_status(db, id, status);
    made.emplace_back(id, when);
    if (invoice) {
      out.invoices.push_back(id);
      // Kept at the same index as the id in out.invoices, and computed from the same lines,
      // discount and tax rate as the document itself. The payment loop relies on both.
      invoice_totals.push_back(documents::compute_totals(d.items, d.discount, d.tax_rate, false).total);
    } else {
      out.quotes.push_back(id);
    }
    return id;
  };
  // With limits of 1 and 7 the line count is 1 + below(7), so both ends can occur; max_lines must
  // not be less than min_lines. Multiplying before dividing keeps the spacing even: of 10000
  // documents, number 1 falls at second 6307 and number 2 at 12614.
  for (int64_t i = 0; i < sizes.documents; ++i)
    make(rng.chance(0.5), sizes.min_lines + rng.below(sizes.max_lines - sizes.min_lines + 1),
         span * i / std::max<int64_t>(sizes.documents, 1));

  // Payments: each goes to a random invoice, as a part of what it still owes.
  std::vector<double> paid(out.invoices.size(), 0);
  std::vector<std::string> paid_at;
  // Counts attempts, not payments: picking an invoice that is already paid up uses one without
  // recording anything, so fewer rows than sizes.payments may result.
  for (int64_t p = 0; p < sizes.payments && !out.invoices.empty(); ++p) {
    size_t k = static_cast<size_t>(rng.below(out.invoices.size()));
    double owed = round2(invoice_totals[k] - paid[k]);
    if (owed <= 0) continue;
    // Pays all that is owed or half of it. An invoice of 100 may get 50, then 25, then the last
    // 25. If half a cent's worth rounds to zero, the whole remainder is paid instead.
    double amount = rng.chance(0.6) ? owed : round2(owed / 2);
    if (amount <= 0) amount = owed;
    paid[k] = round2(paid[k] + amount);
    documents::record_document_payment(db, out.invoices[k], kMethods[rng.below(kMethods.size())], amount);
    // Added only when a payment was recorded, one entry per row, so the list can be matched to the
    // payment ids later.
    paid_at.push_back(stamp(db, span + p));
  }

  // Made after the payment loop, so no payment can pick it, and dated at the end of the span,
  // after the other documents.
  out.big_invoice = make(true, 50, span);

  for (int64_t i = 0; i < sizes.templates; ++i) {
    const Charge& first = kCharges[rng.below(kCharges.size())];
    NewTemplate t;
    t.name = std::string(first.description) + " job " + std::to_string(i + 1);
    if (rng.chance(0.5)) t.note = "Usual parts and labour";
    // The first line reuses the charge that named the template, so the name and the contents
    // agree.
    for (int64_t l = 0, n = 1 + rng.below(6); l < n; ++l) {
      const Charge& ch = l == 0 ? first : kCharges[rng.below(kCharges.size())];
      t.items.push_back(TemplateItem{std::nullopt, std::string(ch.description), std::string(ch.kind),
                                     static_cast<double>(1 + rng.below(2)), ch.price, ch.taxable});
    }
    out.templates.push_back(templates::create_template(db, t));
  }

  // The creation times, in the order of making; payments in the order made.
  db.with_conn([&](sql::Connection& c) {
    in_transaction(c, [&] {
      sql::Stmt doc(c, "UPDATE documents SET created_at = ?2, updated_at = ?2 WHERE id = ?1");
      for (const auto& [id, when] : made) {
        // SQLite refuses new bindings on a statement that has been stepped but not reset, so the
        // reset comes first on each pass.
        doc.reset();
        doc.bind_all(id, when).run();
      }
      auto payments = sql::collect<int64_t>(c, "SELECT id FROM document_payments ORDER BY id");
      sql::Stmt pay(c, "UPDATE document_payments SET created_at = ?2 WHERE id = ?1");
      for (size_t i = 0; i < payments.size() && i < paid_at.size(); ++i) {
        pay.reset();
        // Counts back from the end, so payments that were there before this run keep their times.
        // With 3 old and 5 new ones, paid_at[0] goes to payments[3].
        pay.bind_all(payments[payments.size() - paid_at.size() + i], paid_at[i]).run();
      }
    });
  });
  return out;
}

}  // namespace tavrel::testing
