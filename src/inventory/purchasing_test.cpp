// Purchase orders and receiving: numbers and totals, the line checks, edits
// of drafts only, the status operations, the list and one order, receiving
// with its caps, tolerance and status moves, and nothing half-written when a
// save or a receipt fails part-way.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "inventory/inventory_fixture.h"
#include "inventory/purchasing.h"
#include "inventory/suppliers.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::kNoRows;
using testing::refusal;
using testing::StockShop;

// Runs purchasing against a fresh PoShop database per test and checks both the answer and the rows
// left behind. Orders are built with line() and order(), saved through create_purchase_order, then
// read back through po(), received(), stock() and ledger(). Refused or failing calls go through
// refusal(), which gives the error text, or "ok" when nothing was thrown. Failures part-way are
// provoked with triggers, so a test can show that work done before the failing row was undone. The
// last tests go through the registered commands to cover the signed-in employee and the JSON
// arguments.
NewPOItem line(std::optional<int64_t> product, double qty, double unit_cost, std::string description = "line") {
  return NewPOItem{product, std::move(description), qty, unit_cost};
}

// Note and expected date are filled on every order, so a test can see them stored and, after an
// edit, cleared. The creator is not set here; only the command fills it in.
NewPO order(std::vector<NewPOItem> items, std::optional<int64_t> supplier = std::nullopt) {
  NewPO po;
  po.supplier_id = supplier;
  po.note = "urgent";
  po.expected_at = "2025-03-01";
  po.items = std::move(items);
  return po;
}

// Adds order helpers to the stock fixture. They read through the public purchasing calls where
// they can, so they see an order as a caller would, deleted ones excluded.
struct PoShop : StockShop {
  // The last number given out: 1000 before the first order, 1001 after it.
  int64_t counter() { return count("SELECT value FROM counters WHERE name = 'po_number'"); }
  // Throws the no-rows error for an order that can't be read, so the test stops there and never
  // dereferences an empty optional.
  PurchaseOrderDetail po(int64_t id) {
    auto d = purchasing::get_purchase_order(db(), id);
    if (!d) throw AppError::no_rows();
    return *d;
  }
  std::vector<double> received(int64_t id) {
    std::vector<double> out;
    for (const auto& i : po(id).items) out.push_back(i.qty_received);
    return out;
  }
  // Picks are pairs of line index and quantity: {{0, 4}} asks for 4 of the first line. An index
  // may come twice, which makes two requests for one line, and one past the end throws from at().
  // Receipts are booked under the technician.
  void receive(int64_t id, const std::vector<std::pair<size_t, double>>& picks) {
    auto items = po(id).items;
    std::vector<ReceiveLine> lines;
    for (auto [index, qty] : picks) lines.push_back({items.at(index).id, qty});
    purchasing::receive_lines(db(), id, lines, tech);
  }
};

// ------------------------------------------------------------------ creation and edits

TEST(PurchaseOrders, NumberedFrom1001WithTheTotalRoundedOnceAndEachLineOnItsOwn) {
  PoShop s;
  int64_t a = s.product("Screw");
  int64_t id = purchasing::create_purchase_order(s.db(), order({line(a, 1, 0.125), line(std::nullopt, 1, 0.125)}));
  auto d = s.po(id);
  EXPECT_EQ(d.number, 1001);
  EXPECT_EQ(d.status, "draft");
  // The raw sum 0.125 + 0.125 is rounded once and gives 0.25. Each line on its own rounds up to
  // 0.13, so adding the rounded lines would give 0.26; the total is therefore not always the sum
  // of the line totals shown.
  EXPECT_EQ(d.total, 0.25);
  ASSERT_EQ(d.items.size(), 2u);
  EXPECT_EQ(d.items[0].line_total, 0.13);
  EXPECT_EQ(d.items[1].line_total, 0.13);
  EXPECT_EQ(d.note, "urgent");
  EXPECT_EQ(d.expected_at, "2025-03-01");

  // An empty order is a draft with a total of 0.
  int64_t empty = purchasing::create_purchase_order(s.db(), order({}));
  EXPECT_EQ(s.po(empty).number, 1002);
  EXPECT_EQ(s.po(empty).total, 0);
}

TEST(PurchaseOrders, LineChecksRunInOrderQuantityBeforeCost) {
  PoShop s;
  // Infinity is above zero, so a check of the sign alone would let it through as a quantity or a
  // cost.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<NewPOItem> items;
    std::string answer;
  };
  // The first case fixes the order across lines: line one is checked fully before line two, so its
  // cost is reported and not the later zero quantity. The second fixes the order within a line,
  // quantity first.
  const std::vector<Case> cases = {
      {"negative cost on the first line before the second's zero quantity",
       {line(std::nullopt, 1, -1), line(std::nullopt, 0, 1)},
       std::string(purchasing::kNegativeCost)},
      {"zero quantity and negative cost on one line",
       {line(std::nullopt, 0, -1)},
       std::string(purchasing::kLineNeedsQty)},
      {"negative quantity", {line(std::nullopt, -2, 1)}, std::string(purchasing::kLineNeedsQty)},
      {"infinite quantity", {line(std::nullopt, inf, 1)}, std::string(purchasing::kLineNeedsQty)},
      {"infinite cost", {line(std::nullopt, 1, inf)}, std::string(purchasing::kNegativeCost)},
      {"half a unit at no cost", {line(std::nullopt, 0.5, 0)}, "ok"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal([&] { purchasing::create_purchase_order(s.db(), order(c.items)); }), c.answer) << c.what;
  // Refused orders use up no number.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM purchase_orders"), 1);
  // Only the last case was saved, so the counter moved once, from 1000 to 1001.
  EXPECT_EQ(s.counter(), 1001);
}

TEST(PurchaseOrders, AFailedSaveLeavesNoOrderAndNoNumber) {
  PoShop s;
  // sort_order counts from 0, so the trigger hits the second line. By then the order and its first
  // line have been written, and the checks below show that they are undone.
  s.fail_inserts_into("purchase_order_items", "NEW.sort_order = 1");
  EXPECT_EQ(refusal([&] {
              purchasing::create_purchase_order(s.db(), order({line(std::nullopt, 1, 1), line(std::nullopt, 2, 1)}));
            }),
            "database error: injected failure");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM purchase_orders"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM purchase_order_items"), 0);
  // The number is given back with the rest of the failed save, so the next order would still be
  // 1001 and no gap appears.
  EXPECT_EQ(s.counter(), 1000);
  // A product that does not exist fails the same way.
  EXPECT_EQ(refusal([&] { purchasing::create_purchase_order(s.db(), order({line(999, 1, 1)})); }),
            "database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(s.counter(), 1000);
}

TEST(PurchaseOrders, AnEditReplacesTheLinesOfADraftWholeOrNotAtAll) {
  PoShop s;
  int64_t supplier = inventory::create_supplier(s.db(), SupplierInput{"Acme", "555", "a@example.com", std::nullopt});
  int64_t id = purchasing::create_purchase_order(s.db(), order({line(std::nullopt, 1, 2, "old")}));
  // Kept to tell a replaced line from one updated in place.
  int64_t old_line = s.po(id).items[0].id;

  // The texts run "b" then "a" so that sorting by description would show up; lines must come back
  // as sent.
  NewPO edit = order({line(std::nullopt, 2, 1.5, "b"), line(std::nullopt, 1, 1, "a")}, supplier);
  edit.note = std::nullopt;
  purchasing::update_purchase_order(s.db(), id, edit);
  auto d = s.po(id);
  EXPECT_EQ(d.number, 1001);
  // 2 × 1.5 + 1 × 1 = 4, worked out again from the new lines.
  EXPECT_EQ(d.total, 4);
  EXPECT_EQ(d.supplier_name, "Acme");
  EXPECT_EQ(d.supplier_phone, "555");
  // An absent note in the edit clears the stored "urgent"; it does not mean "leave as it is".
  EXPECT_FALSE(d.note);
  ASSERT_EQ(d.items.size(), 2u);
  EXPECT_EQ(d.items[0].description, "b");
  // A higher id shows the line was inserted anew. Line ids read before an edit are no longer valid
  // for receiving after it.
  EXPECT_GT(d.items[0].id, old_line);

  // The second new line fails: the old lines and total are still there.
  s.fail_inserts_into("purchase_order_items", "NEW.sort_order = 1");
  EXPECT_EQ(
      refusal([&] {
        purchasing::update_purchase_order(s.db(), id, order({line(std::nullopt, 9, 9), line(std::nullopt, 9, 9)}));
      }),
      "database error: injected failure");
  // Comparing the whole record covers header, total and line ids at once, so an edit undone only
  // in part would show.
  EXPECT_EQ(rec::to_json(s.po(id)), rec::to_json(d));
}

TEST(PurchaseOrders, OnlyDraftsThatReceivedNothingCanBeEdited) {
  PoShop s;
  int64_t p = s.product("Screen");
  auto fresh = [&] { return purchasing::create_purchase_order(s.db(), order({line(p, 5, 1)})); };
  const std::string only_drafts(purchasing::kOnlyDraftsEditable);

  int64_t ordered = fresh();
  purchasing::set_purchase_order_status(s.db(), ordered, "ordered");
  int64_t part_received = fresh();
  s.receive(part_received, {{0, 1}});
  // Receiving had moved the order to ordered. Putting draft back by SQL gives a draft with 1 of 5
  // in, which shows that the edit check looks at received quantities and not just at the status.
  s.exec("UPDATE purchase_orders SET status = 'draft' WHERE id = " + std::to_string(part_received));
  int64_t cancelled = fresh();
  purchasing::cancel_purchase_order(s.db(), cancelled);
  int64_t deleted = fresh();
  purchasing::delete_purchase_order(s.db(), deleted);

  const NewPO edit = order({line(p, 1, 1)});
  EXPECT_EQ(refusal([&] { purchasing::update_purchase_order(s.db(), ordered, edit); }), only_drafts);
  EXPECT_EQ(refusal([&] { purchasing::update_purchase_order(s.db(), part_received, edit); }), only_drafts);
  EXPECT_EQ(refusal([&] { purchasing::update_purchase_order(s.db(), cancelled, edit); }), only_drafts);
  // A deleted order answers like an unknown one, although its row is still in the table.
  EXPECT_EQ(refusal([&] { purchasing::update_purchase_order(s.db(), deleted, edit); }), kNoRows);
  EXPECT_EQ(refusal([&] { purchasing::update_purchase_order(s.db(), 999, edit); }), kNoRows);
  // The refused edit must not have replaced the line, as a new one would have lost the 1 already
  // received.
  EXPECT_EQ(s.received(part_received), (std::vector<double>{1}));
}

// ------------------------------------------------------------------ status, cancel, delete

TEST(PurchaseOrders, StatusMovesByHandOnlyFromDraftToOrdered) {
  PoShop s;
  int64_t id = purchasing::create_purchase_order(s.db(), order({line(std::nullopt, 1, 1)}));
  const std::string refused(purchasing::kStatusChangeRefused);
  // Even draft to draft is refused: asking for the present status is an error here, not a no-op.
  // Received and cancelled are reached through receiving and cancelling.
  for (const char* to : {"received", "cancelled", "draft", "bogus"})
    EXPECT_EQ(refusal([&] { purchasing::set_purchase_order_status(s.db(), id, to); }), refused) << to;
  purchasing::set_purchase_order_status(s.db(), id, "ordered");
  EXPECT_EQ(s.po(id).status, "ordered");
  // Once ordered, no change by hand is left, ordered again included.
  for (const char* to : {"ordered", "draft", "received"})
    EXPECT_EQ(refusal([&] { purchasing::set_purchase_order_status(s.db(), id, to); }), refused) << to;
  // The row is looked up before the move is judged, so a missing order is told apart from a
  // refused change.
  EXPECT_EQ(refusal([&] { purchasing::set_purchase_order_status(s.db(), 999, "ordered"); }), kNoRows);
}

TEST(PurchaseOrders, CancelAndDeleteRefuseReceivedOrders) {
  PoShop s;
  int64_t p = s.product("Screen");
  int64_t full = purchasing::create_purchase_order(s.db(), order({line(p, 2, 1)}));
  // Taking 2 of 2 makes the order received, the state that blocks both operations.
  s.receive(full, {{0, 2}});
  EXPECT_EQ(refusal([&] { purchasing::cancel_purchase_order(s.db(), full); }),
            "A received purchase order can't be cancelled - its stock is already booked in.");
  // The dash in this text is written as escaped bytes, while the cancel text has a plain hyphen.
  // Both are compared byte for byte, so they can't be swapped.
  EXPECT_EQ(refusal([&] { purchasing::delete_purchase_order(s.db(), full); }),
            "A received purchase order can't be deleted \xE2\x80\x94 its stock is already booked in.");

  // A partly received order can be cancelled (its stock stays), again, and deleted.
  int64_t part = purchasing::create_purchase_order(s.db(), order({line(p, 2, 1)}));
  s.receive(part, {{0, 1}});
  purchasing::cancel_purchase_order(s.db(), part);
  // An old time planted by hand shows whether the second cancel writes the row. It does not: the
  // time is still there afterwards.
  s.exec("UPDATE purchase_orders SET updated_at = '2000-01-01 00:00:00'");
  purchasing::cancel_purchase_order(s.db(), part);
  EXPECT_EQ(s.text("SELECT updated_at FROM purchase_orders WHERE id = " + std::to_string(part)), "2000-01-01 00:00:00");
  // 2 from the full order and 1 from the part one; cancelling took nothing back out of stock.
  EXPECT_EQ(s.stock(p), 3);
  purchasing::delete_purchase_order(s.db(), part);
  EXPECT_FALSE(purchasing::get_purchase_order(s.db(), part));
  // Deleting again moves the time; cancelling a deleted or unknown order has no row.
  EXPECT_EQ(refusal([&] { purchasing::delete_purchase_order(s.db(), part); }), "ok");
  // Deleting looks past the deletion mark and cancelling does not, hence "ok" above and no row
  // here.
  EXPECT_EQ(refusal([&] { purchasing::cancel_purchase_order(s.db(), part); }), kNoRows);
  EXPECT_EQ(refusal([&] { purchasing::delete_purchase_order(s.db(), 999); }), kNoRows);
}

TEST(PurchaseOrders, ListByStatusHighestNumberFirstWithoutDeletedOnes) {
  PoShop s;
  int64_t supplier =
      inventory::create_supplier(s.db(), SupplierInput{"Acme", std::nullopt, std::nullopt, std::nullopt});
  int64_t a =
      purchasing::create_purchase_order(s.db(), order({line(std::nullopt, 1, 1), line(std::nullopt, 1, 1)}, supplier));
  int64_t b = purchasing::create_purchase_order(s.db(), order({}));
  int64_t c = purchasing::create_purchase_order(s.db(), order({}));
  purchasing::cancel_purchase_order(s.db(), b);
  purchasing::delete_purchase_order(s.db(), c);
  // Deleted after the order was saved, to check that the list still finds the name.
  inventory::delete_supplier(s.db(), supplier);

  auto ids = [&](std::optional<std::string> status) {
    std::vector<int64_t> out;
    for (const auto& o : purchasing::list_purchase_orders(s.db(), status)) out.push_back(o.id);
    return out;
  };
  using V = std::vector<int64_t>;
  // c has the highest number but is deleted, so b leads. A missing status, an empty one and "all"
  // each switch the filter off; a cancelled order is listed too.
  EXPECT_EQ(ids(std::nullopt), (V{b, a}));
  EXPECT_EQ(ids(""), (V{b, a}));
  EXPECT_EQ(ids("all"), (V{b, a}));
  EXPECT_EQ(ids("cancelled"), (V{b}));
  // The status is matched exactly, case included, and an unknown one gives an empty list, not an
  // error.
  EXPECT_EQ(ids("Cancelled"), (V{}));
  // Only a is still a draft; at(0) throws if the list is empty, where [0] would be undefined.
  auto first = purchasing::list_purchase_orders(s.db(), "draft").at(0);
  EXPECT_EQ(first.item_count, 2);
  EXPECT_EQ(first.supplier_name, "Acme");  // a deleted supplier still named
  EXPECT_EQ(first.expected_at, "2025-03-01");
}

// ------------------------------------------------------------------ receiving

TEST(Receiving, BooksWhatArrivesAndSettlesTheStatus) {
  PoShop s;
  // The opening stock of 1 writes a ledger row of its own, which is why the screen's ledger below
  // starts with an adjustment.
  int64_t screen = s.product("Screen", 1);
  int64_t cable = s.product("Cable");
  int64_t id = purchasing::create_purchase_order(s.db(), order({line(screen, 10, 4.5), line(cable, 5, 0)}));

  s.receive(id, {{0, 4}});
  auto d = s.po(id);
  // Receiving a draft counts as ordering it: 4 of 10 in moves it to ordered, with no received time
  // until the order is complete.
  EXPECT_EQ(d.status, "ordered");
  EXPECT_FALSE(d.received_at);
  EXPECT_EQ(s.received(id), (std::vector<double>{4, 0}));
  EXPECT_EQ(s.stock(screen), 5);
  // The first part receipt already sets the product's cost to the line's 4.5.
  EXPECT_EQ(s.real("SELECT cost FROM products WHERE id = " + std::to_string(screen)), 4.5);
  // The shared tail of a receipt row: the order it came from, no note, and the employee who booked
  // it.
  const std::string ref = " purchase_order/" + std::to_string(id) + " null " + std::to_string(s.tech);
  EXPECT_EQ(s.ledger(screen),
            (std::vector<std::string>{"1.0 adjust null/null Opening balance null", "4.0 receive" + ref}));

  // Everything outstanding: 6 and 5; a unit cost of 0 leaves the product's cost alone.
  purchasing::receive_lines(s.db(), id, purchasing::outstanding_lines(s.db(), id), s.tech);
  d = s.po(id);
  EXPECT_EQ(d.status, "received");
  ASSERT_TRUE(d.received_at);
  EXPECT_EQ(s.ledger(cable), (std::vector<std::string>{"5.0 receive" + ref}));
  // 3.5 is the cost the product had before; a line costing 0 must not wipe it.
  EXPECT_EQ(s.real("SELECT cost FROM products WHERE id = " + std::to_string(cable)), 3.5);
  EXPECT_TRUE(purchasing::outstanding_lines(s.db(), id).empty());

  // Receiving a complete order books nothing and keeps its first time.
  s.exec("UPDATE purchase_orders SET received_at = '2020-01-01 00:00:00'");
  // Nothing is open, so the 3 asked for are capped to 0. Stock stays at 1 + 4 + 6 = 11.
  s.receive(id, {{0, 3}});
  EXPECT_EQ(s.po(id).received_at, "2020-01-01 00:00:00");
  EXPECT_EQ(s.stock(screen), 11);
}

TEST(Receiving, CapsEachRequestAtWhatIsOutstanding) {
  PoShop s;
  int64_t p = s.product("Screen");
  struct Case {
    const char* what;
    double qty;
    std::vector<std::pair<size_t, double>> picks;
    std::vector<std::string> ledger;
    std::string status;
  };
  // With 2 in, an order for 2.00005 is short by 0.00005 and counts as complete, while 2.0002 is
  // short by 0.0002 and stays open. The tolerance lies between the two and affects only the
  // status: the ledger still shows the 2 that came.
  const std::vector<Case> cases = {
      {"20 asked of 10", 10, {{0, 20}}, {"10.0"}, "received"},
      {"the same line twice: the second gets what the first left", 10, {{0, 6}, {0, 6}}, {"6.0", "4.0"}, "received"},
      {"within the tolerance", 2.00005, {{0, 2}}, {"2.0"}, "received"},
      {"just outside it", 2.0002, {{0, 2}}, {"2.0"}, "ordered"},
      {"zero and negative requests are skipped, the draft still moves", 3, {{0, 0}, {0, -1}}, {}, "ordered"},
  };
  for (const auto& c : cases) {
    int64_t id = purchasing::create_purchase_order(s.db(), order({line(p, c.qty, 1)}));
    // The cases share one product, so rows from the case before would otherwise be counted in this
    // one.
    s.exec("DELETE FROM stock_ledger");
    s.receive(id, c.picks);
    std::vector<std::string> deltas;
    // The quantity is the text up to the first space: "10.0 receive ..." gives "10.0".
    for (const auto& row : s.ledger(p)) deltas.push_back(row.substr(0, row.find(' ')));
    EXPECT_EQ(deltas, c.ledger) << c.what;
    EXPECT_EQ(s.po(id).status, c.status) << c.what;
  }
}

TEST(Receiving, BooksWholeItemsAndRefusesPartsOfOneBookingNothing) {
  PoShop s;
  int64_t p = s.product("Screen");
  struct Case {
    const char* what;
    double ordered;
    std::vector<std::pair<size_t, double>> picks;
    std::string answer;
    std::vector<double> received;
  };
  // A fraction passes only when it completes the line: 2.5 of 2.5, or 0.5 once 2 of 2.5 are in.
  // With 10 ordered and 2 booked, 0.5 would leave 7.5 open and is refused, taking the 2 with it.
  // Asking 2.5 of 2 is refused too, not cut down to 2, so the check looks at the request before
  // the cap.
  const std::vector<Case> cases = {
      {"whole items", 10, {{0, 2}}, "ok", {2}},
      {"part of an item", 10, {{0, 2.5}}, std::string(purchasing::kWholeItemsOnly), {0}},
      {"a whole line booked before a part of one",
       10,
       {{0, 2}, {0, 0.5}},
       std::string(purchasing::kWholeItemsOnly),
       {0}},
      {"more than outstanding, in parts", 2, {{0, 2.5}}, std::string(purchasing::kWholeItemsOnly), {0}},
      // A line ordered in parts of an item (before orders took whole items) is completed as it stands.
      {"all of a line ordered in parts", 2.5, {{0, 2.5}}, "ok", {2.5}},
      {"whole items of it, then its rest", 2.5, {{0, 2}, {0, 0.5}}, "ok", {2.5}},
  };
  for (const auto& c : cases) {
    int64_t id = purchasing::create_purchase_order(s.db(), order({line(p, c.ordered, 1)}));
    // Stock builds up over the cases, so each one is measured as a difference.
    const double before = s.stock(p);
    EXPECT_EQ(refusal([&] { s.receive(id, c.picks); }), c.answer) << c.what;
    EXPECT_EQ(s.received(id), c.received) << c.what;
    EXPECT_EQ(s.stock(p) - before, c.received[0]) << c.what;
  }
  // "Receive all remaining" completes a line ordered in parts.
  int64_t id = purchasing::create_purchase_order(s.db(), order({line(p, 3.5, 1)}));
  // 3 of 3.5 leaves 0.5, which outstanding_lines then asks for; that fraction is accepted because
  // it finishes the line.
  s.receive(id, {{0, 3}});
  purchasing::receive_lines(s.db(), id, purchasing::outstanding_lines(s.db(), id), s.tech);
  EXPECT_EQ(s.po(id).status, "received");
  EXPECT_EQ(s.received(id), (std::vector<double>{3.5}));
}

TEST(Receiving, UntrackedAndFreeTextLinesOnlyCountWhatArrived) {
  PoShop s;
  // The false makes the product untracked, so receipts must not touch its stock.
  int64_t labour = s.product("Labour", 0, false);
  int64_t id = purchasing::create_purchase_order(s.db(), order({line(labour, 2, 7.25), line(std::nullopt, 3, 1)}));
  s.receive(id, {{0, 2}, {1, 3}});
  EXPECT_EQ(s.received(id), (std::vector<double>{2, 3}));
  EXPECT_EQ(s.stock(labour), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM stock_ledger"), 0);
  // The cost follows the order line even though no stock is kept: 7.25 is taken over without any
  // ledger row.
  EXPECT_EQ(s.real("SELECT cost FROM products WHERE id = " + std::to_string(labour)), 7.25);
}

TEST(Receiving, RefusalsAndFailuresChangeNothing) {
  PoShop s;
  int64_t p = s.product("Screen");
  int64_t q = s.product("Cable");
  int64_t id = purchasing::create_purchase_order(s.db(), order({line(p, 5, 2), line(q, 5, 2)}));
  int64_t other = purchasing::create_purchase_order(s.db(), order({line(p, 5, 2)}));
  // Both ids are read up front, as the foreign line belongs to an order that is deleted later in
  // the test.
  const int64_t first = s.po(id).items[0].id, foreign = s.po(other).items[0].id;
  // Looks at each thing a receipt writes: status, received quantities, stock, cost and ledger.
  // Stock 0 and cost 3.5 are the starting values, so any booking that survives a failure shows.
  auto unchanged = [&](const char* what) {
    EXPECT_EQ(s.po(id).status, "draft") << what;
    EXPECT_EQ(s.received(id), (std::vector<double>{0, 0})) << what;
    EXPECT_EQ(s.stock(p), 0) << what;
    EXPECT_EQ(s.real("SELECT cost FROM products WHERE id = " + std::to_string(p)), 3.5) << what;
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM stock_ledger"), 0) << what;
  };

  // Another order's line with nothing asked is ignored; with a quantity it fails
  // the whole request, the line booked before it included.
  EXPECT_EQ(refusal([&] { purchasing::receive_lines(s.db(), id, {{foreign, 0}}, s.tech); }), "ok");
  // The ignored line still moved the order to ordered, as an empty receipt does, so draft is put
  // back for unchanged().
  s.exec("UPDATE purchase_orders SET status = 'draft'");
  EXPECT_EQ(refusal([&] { purchasing::receive_lines(s.db(), id, {{first, 2}, {foreign, 1}}, s.tech); }), kNoRows);
  unchanged("foreign line");
  EXPECT_EQ(refusal([&] {
              purchasing::receive_lines(s.db(), id, {{first, 2}}, 999);
            }),
            "database error: FOREIGN KEY constraint failed");
  unchanged("unknown employee");
  // The second line's ledger row fails after the first line was booked.
  s.fail_inserts_into("stock_ledger", "NEW.product_id = " + std::to_string(q));
  EXPECT_EQ(refusal([&] { purchasing::receive_lines(s.db(), id, purchasing::outstanding_lines(s.db(), id), s.tech); }),
            "database error: injected failure");
  unchanged("failing ledger row");
  // The status update at the end fails: every line's booking is undone.
  s.exec("DROP TRIGGER temp.fail_stock_ledger");
  // The order's status is written after its lines, so this failure comes at the latest point of a
  // receipt.
  s.fail_updates_of("purchase_orders");
  EXPECT_EQ(refusal([&] {
              purchasing::receive_lines(s.db(), id, {{first, 2}}, s.tech);
            }),
            "database error: injected failure");
  unchanged("failing status update");
  // Cancelling updates the same table and would fail on this trigger.
  s.exec("DROP TRIGGER temp.fail_update_purchase_orders");

  purchasing::cancel_purchase_order(s.db(), id);
  EXPECT_EQ(refusal([&] {
              purchasing::receive_lines(s.db(), id, {{first, 1}}, s.tech);
            }),
            "A cancelled order can't be received.");
  purchasing::delete_purchase_order(s.db(), other);
  // For a deleted order the missing row is reported, whatever the lines ask for.
  EXPECT_EQ(refusal([&] { purchasing::receive_lines(s.db(), other, {{foreign, 1}}, s.tech); }), kNoRows);
}

// ------------------------------------------------------------------ commands

TEST(PurchasingCommands, TheSignedInEmployeeCreatesAndReceives) {
  PoShop s;
  int64_t p = s.product("Screen");
  int64_t q = s.product("Cable");
  s.app.sign_in_as(s.tech, "technician");
  // The owner's id is sent on purpose: the check below shows that the signed-in technician is
  // stored as creator instead.
  json po = {{"employee_id", s.owner},
             {"items", json::array({{{"product_id", p}, {"description", "Screen"}, {"qty", 5}, {"unit_cost", 2}},
                                    {{"product_id", q}, {"description", "Cable"}, {"qty", 3}, {"unit_cost", 1}}})}};
  int64_t id = s.app.ok("create_purchase_order", {{"po", po}}).get<int64_t>();
  EXPECT_EQ(s.count("SELECT employee_id FROM purchase_orders"), s.tech);

  // 2 of the first line already in: receiving everything takes 3 and 3.
  s.receive(id, {{0, 2}});
  s.app.ok("receive_purchase_order", {{"id", id}, {"employeeId", s.owner}});
  EXPECT_EQ(s.po(id).status, "received");
  // Three rows under the technician: the 2 booked by hand, then 3 and 3 by the command, although
  // it named the owner.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM stock_ledger WHERE employee_id = " + std::to_string(s.tech)), 3);
  // 5 ordered less 2 already in. The space belongs to the comparison, so a longer number starting
  // with 3.0 would not pass.
  EXPECT_EQ(s.ledger(p).back().substr(0, 4), "3.0 ");
  EXPECT_EQ(s.app.err("receive_purchase_order", {{"id", id}}), purchasing::kNothingToReceive);
  // The command can't tell an unknown order from a complete one, as neither has open lines.
  EXPECT_EQ(s.app.err("receive_purchase_order", {{"id", 999}}), purchasing::kNothingToReceive);
}

TEST(PurchasingCommands, ReceivingChosenLinesSettlesTheStatusEvenWithNoLines) {
  PoShop s;
  int64_t p = s.product("Screen");
  int64_t id = purchasing::create_purchase_order(s.db(), order({line(p, 3, 1)}));
  int64_t item = s.po(id).items[0].id;
  // With no lines nothing is booked, yet the draft becomes ordered.
  s.app.ok("receive_purchase_order_items", {{"id", id}, {"lines", json::array()}});
  EXPECT_EQ(s.po(id).status, "ordered");
  // 2.5 of 3 would leave half an item open, so it is refused and the full 3 remain for the next
  // two calls.
  EXPECT_EQ(s.app.err("receive_purchase_order_items", {{"id", id}, {"lines", {{{"item_id", item}, {"qty", 2.5}}}}}),
            purchasing::kWholeItemsOnly);
  s.app.ok("receive_purchase_order_items", {{"id", id}, {"lines", {{{"item_id", item}, {"qty", 2}}}}});
  EXPECT_EQ(s.po(id).status, "ordered");
  // The last 1 of 3 closes the line and with it the order.
  s.app.ok("receive_purchase_order_items", {{"id", id}, {"lines", {{{"item_id", item}, {"qty", 1}}}}});
  EXPECT_EQ(s.po(id).status, "received");
  EXPECT_EQ(s.stock(p), 3);
}

}  // namespace
}  // namespace tavrel
