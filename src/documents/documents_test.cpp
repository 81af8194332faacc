// Quotes and invoices: the totals, the two number series, create, update,
// read, list, status and delete, and payments against invoices, with writes
// made to fail part-way leaving nothing behind.
#include <gtest/gtest.h>

#include "core/money.h"
#include "documents/documents_test_shop.h"

namespace tavrel {
namespace {

using testing::document;
using testing::DocumentShop;
using testing::line;

using testing::kNoRows;

// ------------------------------------------------------------------ totals

TEST(DocumentTotals, WorkedFiguresToTheCent) {
  // The lines come to 120, of which 100 is taxable, so the two treatments of a discount of 10 give
  // different taxes. Spread over the lines, the taxable share is 10 × 100 / 120 = 8.33, which
  // leaves a base of 91.67 and a tax of 18.33. Unspread, the tax is 20 % of 100.
  const auto mixed = std::vector{line("Screen", 2, 50), line("Case", 1, 20, false)};
  struct Case {
    const char* name;
    std::vector<NewDocumentItem> items;
    double discount, rate;
    // True takes the taxable lines' share of the discount out of the tax base. False taxes the
    // full taxable sum and takes the discount off the total only.
    bool after_discount;
    // The total is subtotal less discount plus tax, so 120 - 10 + 18.33 = 128.33 in the second
    // case. The stored discount is kept apart from the one passed in because they can differ: -5
    // becomes 0 and 10.004 becomes 10.
    double subtotal, stored_discount, tax, total;
  } cases[] = {
      {"tax on the whole taxable part", mixed, 10, 0.2, false, 120, 10, 20, 130},
      {"discount spread over the taxable part", mixed, 10, 0.2, true, 120, 10, 18.33, 128.33},
      // Each line 10.035, shown as 10.04: the tax is 20 % of the 20.08 shown (of 20.07 unrounded, 4.01).
      {"tax base is the lines as shown",
       {line("Half", 0.5, 20.07), line("Half", 0.5, 20.07)},
       0,
       0.2,
       false,
       20.08,
       0,
       4.02,
       24.1},
      {"a line total is taken to the cent", {line("Tiny", 1, 0.125)}, 0, 0, false, 0.13, 0, 0, 0.13},
      {"no lines: nothing whatever the discount", {}, 10, 0.2, true, 0, 10, 0, 0},
      {"a discount above the subtotal is kept, the total stops at 0",
       {line("Labour", 1, 100, false)},
       150,
       0.2,
       false,
       100,
       150,
       0,
       0},
      {"a negative discount counts and is stored as 0", {line("Labour", 1, 100)}, -5, 0.2, true, 100, 0, 20, 120},
      {"the discount itself is taken to the cent", {line("Labour", 1, 100, false)}, 10.004, 0, false, 100, 10, 0, 90},
      {"nothing priced: the base stays the taxable sum", {line("Free", 1, 0)}, 5, 0.2, true, 0, 5, 0, 0},
  };
  for (const auto& c : cases) {
    // Two cases have a subtotal of 0, where the taxable share of a discount would be 0 / 0. They
    // expect a plain 0, and a NaN would fail the comparison.
    auto t = documents::compute_totals(c.items, c.discount, c.rate, c.after_discount);
    EXPECT_DOUBLE_EQ(t.subtotal, c.subtotal) << c.name;
    EXPECT_DOUBLE_EQ(t.discount, c.stored_discount) << c.name;
    EXPECT_DOUBLE_EQ(t.tax, c.tax) << c.name;
    EXPECT_DOUBLE_EQ(t.total, c.total) << c.name;
  }
}

// The compute_totals cases above touch no database. Here the same 120, 18.33 and 128.33 have to
// survive being written by create and read back by get.
TEST(DocumentTotals, CreateStoresTheComputedFiguresAndLineTotals) {
  DocumentShop s;
  auto d = document("invoice", {line("Screen", 2, 50), line("Case", 1, 20, false)}, 10, 0.2);
  d.customer_id = s.ann;
  d.note = "Back glass too";
  d.due_at = "2025-02-01";
  auto got = s.get(s.create(d, /*after_discount=*/true));
  EXPECT_EQ(got.status, "draft");
  EXPECT_DOUBLE_EQ(got.subtotal, 120);
  EXPECT_DOUBLE_EQ(got.tax, 18.33);
  EXPECT_DOUBLE_EQ(got.total, 128.33);
  EXPECT_DOUBLE_EQ(got.amount_paid, 0);
  EXPECT_DOUBLE_EQ(got.balance, 128.33);
  EXPECT_EQ(got.customer_name, "Ann Archer");
  EXPECT_EQ(got.customer_phone, "555-0101");
  EXPECT_EQ(got.customer_email, "ann@example.com");
  EXPECT_EQ(got.note, "Back glass too");
  EXPECT_EQ(got.due_at, "2025-02-01");
  // Only `due_at` was set, so the other date has to come back absent and not as an empty text.
  EXPECT_FALSE(got.valid_until);
  // ASSERT stops the test here on a wrong count, since the lines below index into the vector.
  ASSERT_EQ(got.items.size(), 2u);
  EXPECT_EQ(got.items[0].description, "Screen");
  EXPECT_DOUBLE_EQ(got.items[0].line_total, 100);
  EXPECT_TRUE(got.items[0].taxable);
  EXPECT_EQ(got.items[1].description, "Case");
  EXPECT_FALSE(got.items[1].taxable);
}

// ------------------------------------------------------------------ numbering

TEST(DocumentNumbers, EachKindHasItsOwnSeriesAboveItsHighestNumber) {
  // Each test builds its own shop, so the figures below count from a fresh database.
  DocumentShop s;
  auto number = [&](int64_t id) { return s.get(id).number; };
  // The first invoice and the first quote both get 1001: the same number may stand once in each
  // kind.
  EXPECT_EQ(number(s.create(document("invoice"))), 1001);
  EXPECT_EQ(number(s.create(document("quote"))), 1001);
  EXPECT_EQ(number(s.create(document("quote"))), 1002);

  // A quote numbered past the counter: the next goes above it, and a deleted
  // one keeps its number taken.
  s.exec("UPDATE counters SET value = 1003 WHERE name = 'quote_number'");
  // The row goes in by bare SQL, so the counter stays at 1003 while the highest quote is 1500.
  // Going by the counter alone would give 1004; the expected 1501 shows that the rows are looked
  // at too.
  s.exec("INSERT INTO documents (kind, number) VALUES ('quote', 1500)");
  int64_t q1501 = s.create(document("quote"));
  EXPECT_EQ(number(q1501), 1501);
  documents::delete_document(*s.app.db, q1501);
  EXPECT_EQ(number(s.create(document("quote"))), 1502);
  // The counter has caught up with the number last given, although it stood at 1003 before. The
  // invoice counter below has not moved with the quotes.
  EXPECT_EQ(s.counter("quote_number"), 1502);
  EXPECT_EQ(s.counter("invoice_number"), 1001);
}

// A creation writes a document row, its lines and a counter step, and all of them have to go or
// stay together. Two failures are tried, one among the lines and one on the customer reference,
// and both are checked against the same snapshot.
TEST(DocumentNumbers, AFailedCreationLeavesNoRowNoLineAndNoCounterStep) {
  DocumentShop s;
  s.create(document("quote", {line("A", 1, 1)}));
  const std::string docs = s.dump("documents"), items = s.dump("document_items");

  // The third line fails to go in.
  s.fail_insert_after("document_items", 3);
  // The trigger counts the rows of the whole table, and line A is already there. B meets a count
  // of 1 and C a count of 2, so both go in; D meets 3 and aborts. Two lines of the failed quote
  // were thus written and have to be rolled back.
  EXPECT_EQ(DocumentShop::outcome([&] {
              s.create(document("quote", {line("B", 1, 1), line("C", 1, 1), line("D", 1, 1)}));
            }),
            "database error: injected failure");
  // Dropped before the next attempt, so that the failure there comes from the customer reference
  // and not from the trigger.
  s.stop_failing("document_items");
  // A reference to a customer that does not exist.
  auto bad = document("quote", {line("E", 1, 1)});
  bad.customer_id = 999;
  EXPECT_EQ(DocumentShop::outcome([&] { s.create(bad); }), "database error: FOREIGN KEY constraint failed");

  EXPECT_EQ(s.dump("documents"), docs);
  EXPECT_EQ(s.dump("document_items"), items);
  EXPECT_EQ(s.counter("quote_number"), 1001);
  // The next good quote takes 1002, right after the first: neither failed attempt used up a
  // number.
  EXPECT_EQ(s.get(s.create(document("quote"))).number, 1002);
}

// ------------------------------------------------------------------ update

TEST(DocumentUpdate, RecomputesAndReplacesLinesButKeepsWhatIsNotTheirs) {
  DocumentShop s;
  // 100 at 10 % makes a total of 110, which the payment below settles exactly.
  auto d = document("invoice", {line("Screen", 1, 100)}, 0, 0.1);
  d.customer_id = s.ann;
  d.employee_id = s.tech;
  d.note = "first";
  int64_t id = s.create(d);
  ASSERT_EQ(s.pay(id, 110), "ok");
  ASSERT_EQ(s.get(id).status, "paid");

  // Raised above what was paid: still "paid", its balance follows the total.
  auto edit = document("quote", {line("Screen", 1, 100), line("Labour", 2, 40, false)}, 0, 0.1);
  edit.customer_id = s.bob;
  // The edit says "quote" and names no employee. Neither reaches the row: kind, number and
  // employee stay as created, while customer, note and lines are taken from the edit.
  documents::update_document(*s.app.db, id, edit, false);
  auto got = s.get(id);
  EXPECT_EQ(got.kind, "invoice");
  EXPECT_EQ(got.number, 1001);
  EXPECT_EQ(got.status, "paid");
  EXPECT_DOUBLE_EQ(got.amount_paid, 110);
  // 100 taxed at 10 % plus 2 × 40 untaxed is 180 + 10 = 190. With 110 paid, 80 is left open, yet
  // the status is not worked out afresh by an update.
  EXPECT_DOUBLE_EQ(got.total, 190);
  EXPECT_DOUBLE_EQ(got.balance, 80);
  EXPECT_EQ(got.customer_id, s.bob);
  EXPECT_FALSE(got.note);  // absent values clear their columns
  ASSERT_EQ(got.items.size(), 2u);
  EXPECT_EQ(got.items[1].description, "Labour");
  EXPECT_EQ(s.count("SELECT employee_id FROM documents WHERE id = " + std::to_string(id)), s.tech);
  // Counted over the whole table, which holds this one document's lines. A third row would mean
  // that the line from before the update had been left behind.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_items"), 2);
}

// Each save stores the rate it was sent with its figures, so the document
// names the rate its tax was worked at whatever the shop's rate is now; a
// document stored before rates were kept has none on record.
TEST(DocumentRates, EachSaveKeepsTheRateItsTaxWasWorkedAt) {
  DocumentShop s;
  // £100 taxable, £50 untaxed, £30 off, the discount before tax.
  const auto lines = std::vector{line("Screen", 1, 100), line("Labour", 1, 50, false)};
  // Of the 30 off, 30 × 100 / 150 = 20 falls on the taxable line, so the tax base is 80 in every
  // step: 16 at 20 %, 14 at 17.5 % and 0 at no rate. The total is 120 plus that tax.
  int64_t id = s.create(document("invoice", lines, 30, 0.2), true);
  struct Step {
    const char* name;
    // -1 marks the step that saves nothing and checks the document as it was created, at 0.2. A
    // rate of 0 could not serve as the mark, since 0 is itself a rate under test.
    double rate;
    double tax, total;
  } steps[] = {
      {"created at 20 %", -1, 16, 136},
      {"saved again at 17.5 %", 0.175, 14, 134},
      {"saved at no rate: 0 is a rate", 0, 0, 120},
  };
  for (const auto& st : steps) {
    if (st.rate >= 0) documents::update_document(*s.app.db, id, document("invoice", lines, 30, st.rate), true);
    auto got = s.get(id);
    EXPECT_EQ(got.tax_rate, st.rate >= 0 ? st.rate : 0.2) << st.name;
    EXPECT_DOUBLE_EQ(got.tax, st.tax) << st.name;
    EXPECT_DOUBLE_EQ(got.total, st.total) << st.name;
  }
  // The command answers it with the document.
  s.app.sign_in_as(s.owner, "owner");
  auto a = s.app.call("get_document", {{"id", id}});
  ASSERT_TRUE(a.ok) << a.error();
  // The last save was at rate 0, which has to be answered as the number 0 and kept apart from the
  // null expected further down.
  EXPECT_EQ(a.value.at("tax_rate"), 0.0);

  // Stored before: no rate, answered as null.
  s.exec("UPDATE documents SET tax_rate = NULL WHERE id = " + std::to_string(id));
  EXPECT_FALSE(s.get(id).tax_rate);
  a = s.app.call("get_document", {{"id", id}});
  ASSERT_TRUE(a.ok) << a.error();
  EXPECT_TRUE(a.value.at("tax_rate").is_null());
}

// An update replaces the lines and rewrites the document's figures. If it stops between two lines,
// the old lines and the old figures must both come back.
TEST(DocumentUpdate, AFailureHalfwayLeavesTheOldDocumentWhole) {
  DocumentShop s;
  int64_t id = s.create(document("quote", {line("A", 1, 10), line("B", 1, 20)}));
  int64_t other = s.create(document("quote", {line("X", 1, 1)}));
  const std::string docs = s.dump("documents"), items = s.dump("document_items");

  // The condition counts only lines of the document being written, so the other quote's line has
  // no part in it. With the old lines out, C meets a count of 0 and goes in, then D meets 1 and
  // aborts.
  s.fail_insert_after("document_items", 1, "document_id = NEW.document_id");
  EXPECT_EQ(DocumentShop::outcome([&] {
              documents::update_document(*s.app.db, id, document("quote", {line("C", 1, 5), line("D", 1, 5)}), false);
            }),
            "database error: injected failure");
  s.stop_failing("document_items");
  // An id that names no document fails on its lines' reference.
  EXPECT_EQ(DocumentShop::outcome(
                [&] { documents::update_document(*s.app.db, 999, document("quote", {line("E", 1, 1)}), false); }),
            "database error: FOREIGN KEY constraint failed");

  // One snapshot serves for both failures, so it also shows that the attempt on id 999 wrote no
  // row.
  EXPECT_EQ(s.dump("documents"), docs);
  EXPECT_EQ(s.dump("document_items"), items);
  EXPECT_EQ(s.get(other).items.size(), 1u);
}

// ------------------------------------------------------------------ reads

TEST(DocumentReads, DeletedDocumentsAreGoneButTheirCustomersNeverHideThem) {
  DocumentShop s;
  auto d = document("quote");
  d.customer_id = s.ann;
  int64_t kept = s.create(d), gone = s.create(document("quote"));
  // The customer is marked as deleted and the row stays, so the name can still be found for
  // documents that refer to it.
  s.exec("UPDATE customers SET deleted_at = datetime('now') WHERE id = " + std::to_string(s.ann));
  documents::delete_document(*s.app.db, gone);

  EXPECT_EQ(s.get(kept).customer_name, "Ann Archer");
  // A deleted id and an id never used give the same empty result from get_document. document_kind,
  // tried at the end, throws for a deleted document instead.
  EXPECT_FALSE(documents::get_document(*s.app.db, gone));
  EXPECT_FALSE(documents::get_document(*s.app.db, 999));
  auto list = documents::list_documents(*s.app.db, "quote", std::nullopt);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, kept);
  EXPECT_EQ(list[0].customer_name, "Ann Archer");
  EXPECT_EQ(documents::document_kind(*s.app.db, kept), "quote");
  EXPECT_EQ(DocumentShop::outcome([&] { documents::document_kind(*s.app.db, gone); }), kNoRows);
}

TEST(DocumentReads, ListFiltersByKindAndExactStatusHighestNumberFirst) {
  DocumentShop s;
  for (int i = 0; i < 3; ++i) s.create(document("quote"));
  s.create(document("invoice"));
  // Ids start at 1 in a new shop and the quotes are created first, so id 2 is quote 1002.
  documents::set_document_status(*s.app.db, 2, "sent");
  auto numbers = [&](const std::string& kind, std::optional<std::string> status) {
    std::vector<int64_t> out;
    for (const auto& d : documents::list_documents(*s.app.db, kind, status)) out.push_back(d.number);
    return out;
  };
  using V = std::vector<int64_t>;
  // No status, an empty one and "all" each leave the status unfiltered. Other text is compared
  // exactly, case included, so "All" finds nothing; the kind has no such wildcard, and an empty
  // kind finds nothing either.
  struct Case {
    const char* kind;
    std::optional<std::string> status;
    V want;
  } cases[] = {
      {"quote", std::nullopt, V{1003, 1002, 1001}},
      {"quote", "", V{1003, 1002, 1001}},
      {"quote", "all", V{1003, 1002, 1001}},
      {"quote", "All", V{}},
      {"quote", "sent", V{1002}},
      {"quote", "draft", V{1003, 1001}},
      {"invoice", std::nullopt, V{1001}},
      {"Quote", std::nullopt, V{}},
      {"", std::nullopt, V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers(c.kind, c.status), c.want) << c.kind << " " << c.status.value_or("-");
}

TEST(DocumentReads, ListStopsAt300Rows) {
  DocumentShop s;
  // Numbers 1001 to 1301 make 301 rows, one over the limit. The list runs from the highest down,
  // so 1001 is the one left out and 1002 comes last.
  s.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 301)\n"
      "INSERT INTO documents (kind, number, total, amount_paid) SELECT 'invoice', 1000 + i, 10.005, 0.002 FROM n");
  auto list = documents::list_documents(*s.app.db, "invoice", std::nullopt);
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list.front().number, 1301);
  EXPECT_EQ(list.back().number, 1002);
  // The amounts are written with parts of a cent, which shows that the list rounds its balance:
  // 10.005 - 0.002 = 10.003 is given as 10.00.
  EXPECT_DOUBLE_EQ(list.front().balance, round2(10.005 - 0.002));
}

TEST(DocumentStatus, AnyTextIsStoredAndAMissingIdIsNoError) {
  DocumentShop s;
  int64_t id = s.create(document("quote"));
  for (const char* status : {"sent", "accepted", "whatever"}) {
    documents::set_document_status(*s.app.db, id, status);
    EXPECT_EQ(s.get(id).status, status);
  }
  // Setting a status on an unknown id passes silently, so a caller cannot learn from this call
  // whether the document exists.
  EXPECT_EQ(DocumentShop::outcome([&] { documents::set_document_status(*s.app.db, 999, "sent"); }), "ok");
}

// ------------------------------------------------------------------ delete

TEST(DocumentDelete, RefusedWhilePaymentsExistAndWhenThePaymentsCannotBeRead) {
  DocumentShop s;
  int64_t quote = s.create(document("quote")), unpaid = s.create(document("invoice", {line("A", 1, 10)}));
  int64_t paid = s.create(document("invoice", {line("A", 1, 10)}));
  // A part payment is enough to block the delete; the invoice need not be settled.
  ASSERT_EQ(s.pay(paid, 4), "ok");

  EXPECT_EQ(DocumentShop::outcome([&] { documents::delete_document(*s.app.db, quote); }), "ok");
  EXPECT_EQ(DocumentShop::outcome([&] { documents::delete_document(*s.app.db, unpaid); }), "ok");
  EXPECT_EQ(DocumentShop::outcome([&] { documents::delete_document(*s.app.db, paid); }),
            "This invoice has payments recorded and can't be deleted.");
  EXPECT_TRUE(documents::get_document(*s.app.db, paid));

  // Payments that cannot be read never count as none.
  int64_t other = s.create(document("invoice"));
  // With the table renamed, the query for payments fails outright. The delete has to pass that
  // error on, because reading it as "no payments" would let a paid invoice go.
  s.exec("ALTER TABLE document_payments RENAME TO payments_away");
  // rfind with position 0 tests how the message starts. The rest is the database's own wording.
  EXPECT_EQ(DocumentShop::outcome([&] { documents::delete_document(*s.app.db, other); }).rfind("database error: ", 0),
            0u);
  // Put back before the next check, since get_document reads the payments as well.
  s.exec("ALTER TABLE payments_away RENAME TO document_payments");
  EXPECT_TRUE(documents::get_document(*s.app.db, other));
  // Lines and payments of a deleted document stay.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_items WHERE document_id = " + std::to_string(unpaid)), 1);
}

// ------------------------------------------------------------------ payments

TEST(DocumentPayments, AmountPaidAndStatusFollowEachPayment) {
  DocumentShop s;
  int64_t inv = s.create(document("invoice", {line("Job", 1, 100)}));
  documents::set_document_status(*s.app.db, inv, "sent");
  // The steps build on each other: each starts from the amount paid and the status the one before
  // left. Amounts are taken to the cent before they are checked, so 0.004 counts as 0 and is
  // refused, while 60.004 counts as 60 and settles the 60 still open.
  struct Step {
    double amount;
    const char* result;
    double paid;
    const char* status;
  } steps[] = {
      {40, "ok", 40, "partial"},
      {0.004, "Payment amounts must be greater than zero.", 40, "partial"},
      {-5, "Payment amounts must be greater than zero.", 40, "partial"},
      {60.01, "payment can't exceed the outstanding balance", 40, "partial"},
      {60.004, "ok", 100, "paid"},
      {0.01, "payment can't exceed the outstanding balance", 100, "paid"},
  };
  for (const auto& st : steps) {
    EXPECT_EQ(s.pay(inv, st.amount), st.result) << st.amount;
    auto d = s.get(inv);
    EXPECT_DOUBLE_EQ(d.amount_paid, st.paid) << st.amount;
    EXPECT_EQ(d.status, st.status) << st.amount;
  }
  auto d = s.get(inv);
  // Only the two accepted payments left rows, and the second is stored as 60, not as the 60.004
  // passed in.
  ASSERT_EQ(d.payments.size(), 2u);
  EXPECT_DOUBLE_EQ(d.payments[0].amount, 40);
  EXPECT_DOUBLE_EQ(d.payments[1].amount, 60);
  EXPECT_DOUBLE_EQ(d.balance, 0);

  // Half a cent is recorded as a cent; a draft goes straight to partial.
  int64_t draft = s.create(document("invoice", {line("Job", 1, 100)}));
  EXPECT_EQ(s.pay(draft, 0.005), "ok");
  EXPECT_DOUBLE_EQ(s.get(draft).amount_paid, 0.01);
  EXPECT_EQ(s.get(draft).status, "partial");
  // The exact balance after partial payments settles the invoice.
  EXPECT_EQ(s.pay(draft, 99.99), "ok");
  EXPECT_EQ(s.get(draft).status, "paid");
}

// The first three cases break more than one rule at once, so the message shows which check comes
// first: kind, then void, then the amount, then the balance.
TEST(DocumentPayments, RefusalsComeInOrderAndLeaveNothing) {
  DocumentShop s;
  int64_t quote = s.create(document("quote", {line("Job", 1, 50)}));
  int64_t void_inv = s.create(document("invoice", {line("Job", 1, 50)}));
  documents::set_document_status(*s.app.db, void_inv, "void");
  int64_t zero = s.create(document("invoice"));
  int64_t gone = s.create(document("invoice", {line("Job", 1, 50)}));
  documents::delete_document(*s.app.db, gone);
  const std::string docs = s.dump("documents");

  struct Case {
    int64_t id;
    double amount;
    const char* method;
    std::string result;
  } cases[] = {
      {quote, -1, "cash", "payments apply to invoices only"},
      {void_inv, -1, "cash", "invoice is void"},
      {zero, 0, "cash", "Payment amounts must be greater than zero."},
      {zero, 10, "cash", "payment can't exceed the outstanding balance"},
      {gone, 10, "cash", kNoRows},
      {999, 10, "cash", kNoRows},
  };
  // A deleted invoice and an unknown id end in the same message, as the lookup finds no row for
  // either.
  for (const auto& c : cases) EXPECT_EQ(s.pay(c.id, c.amount, c.method), c.result) << c.id << " " << c.amount;
  EXPECT_EQ(s.dump("documents"), docs);
  int64_t inv = s.create(document("invoice", {line("Job", 1, 50)}));
  // A new snapshot is needed because creating the invoice changed the table after the first one
  // was taken.
  const std::string before = s.dump("documents");
  // The amount is fine, so the payment passes the checks above and is stopped only by the table's
  // own constraint on the method.
  EXPECT_EQ(s.pay(inv, 10, "cheque").rfind("database error: CHECK constraint failed", 0), 0u);
  EXPECT_EQ(s.dump("documents"), before);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_payments"), 0);
}

TEST(DocumentPayments, AFailedInvoiceUpdateTakesThePaymentRowBackOut) {
  DocumentShop s;
  int64_t inv = s.create(document("invoice", {line("Job", 1, 100)}));
  const std::string before = s.dump("documents");
  // The trigger fires only when `amount_paid` is written, so inserting the payment is not hindered
  // and the failure comes from the invoice's side. It is made after the invoice is created and
  // lasts as long as the connection.
  s.exec(
      "CREATE TEMP TRIGGER fail_paid BEFORE UPDATE OF amount_paid ON documents"
      " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  EXPECT_EQ(s.pay(inv, 30), "database error: injected failure");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_payments"), 0);
  EXPECT_EQ(s.dump("documents"), before);
}

TEST(DocumentPayments, WithoutTheBalanceCheckAQuoteIsStillRefusedAndOverpaymentIsRecorded) {
  DocumentShop s;
  int64_t quote = s.create(document("quote", {line("Job", 1, 50)}));
  int64_t zero = s.create(document("invoice"));
  int64_t inv = s.create(document("invoice", {line("Job", 1, 50)}));
  // record_payment works on a connection the caller holds and is wrapped in a transaction here.
  // The last argument, true, leaves out the balance check.
  auto card = [&](int64_t id, double amount) {
    return DocumentShop::outcome([&] {
      s.app.db->with_conn([&](sql::Connection& c) {
        in_transaction(c, [&] { documents::record_payment(c, id, "card", amount, true); });
      });
    });
  };
  EXPECT_EQ(card(quote, 10), "payments apply to invoices only");
  EXPECT_EQ(card(zero, 10), "ok");
  // With a total of 0, any recorded payment covers it, so the invoice becomes paid.
  EXPECT_EQ(s.get(zero).status, "paid");
  EXPECT_EQ(card(inv, 80), "ok");
  auto d = s.get(inv);
  EXPECT_DOUBLE_EQ(d.amount_paid, 80);
  EXPECT_EQ(d.status, "paid");
  // 50 - 80 gives -30: the balance goes below zero and shows the overpayment, where a document's
  // total would stop at 0.
  EXPECT_DOUBLE_EQ(d.balance, -30);
}

}  // namespace
}  // namespace tavrel
