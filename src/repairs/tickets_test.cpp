// Repair tickets: numbering, the status workflow, edits, notes, deletion, the
// lists and their search, one repair with its timeline, the dashboard counts,
// and the ticket commands around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repairs/tickets.h"
#include "settings/settings.h"
#include "staff/employees.h"
#include "support/shop.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::TestApp;

// The full display text of AppError::no_rows, compared whole in the tests below.
const std::string kNoRows = "database error: Query returned no rows";

// A shop with an owner, a technician, two customers and one item.
struct Shop : testing::ShopFixture {
  // Row id of Ann's item, filled in by the constructor.
  int64_t phone = 0;

  // The base fixture is built first, so ann already holds a customer id that the item can refer
  // to.
  Shop() {
    int64_t type = insert("INSERT INTO asset_types (key, label) VALUES ('phone', 'Phone')");
    phone = insert("INSERT INTO assets (customer_id, asset_type_id, name, fields) VALUES (" + std::to_string(ann) +
                   ", " + std::to_string(type) + ", 'iPhone 12', '{\"imei\":\"35-0001\"}')");
  }

  // First column of the first row. An empty optional means SQL NULL, while a missing row throws,
  // so a test cannot mistake one for the other.
  std::optional<std::string> text(const std::string& sql_text) {
    return app.db->with_conn([&](sql::Connection& c) -> std::optional<std::string> {
      sql::Stmt s(c, sql_text);
      if (!s.step()) throw AppError::no_rows();
      return s.opt_text(0);
    });
  }
  // The last number handed out: 1000 in a fresh shop, 1001 after its first ticket.
  int64_t counter() { return count("SELECT value FROM counters WHERE name = 'ticket_number'"); }

  // A customer of 0 stands for Ann. The technician is always the creator, so 'created' events
  // carry the name Tess, while most later changes are made as the owner, Olive.
  int64_t ticket(std::optional<std::string> fault = std::nullopt, std::optional<int64_t> asset = std::nullopt,
                 int64_t customer = 0) {
    NewTicket t;
    t.customer_id = customer ? customer : ann;
    t.asset_id = asset;
    t.reported_fault = std::move(fault);
    t.created_by = tech;
    return tickets::create_ticket(*app.db, t);
  }
  // Every write after this fails: a temporary trigger on the test connection.
  void fail_inserts_into(const std::string& table) {
    // RAISE(ABORT) undoes just the failing statement and leaves the transaction open. Writes made
    // earlier in it disappear only if the code under test rolls back, which is what these tests
    // are after.
    exec("CREATE TEMP TRIGGER fail_" + table + " BEFORE INSERT ON " + table +
         " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  }
  // The trigger lives in the connection's temp schema, so it is dropped by that name.
  void stop_failing(const std::string& table) { exec("DROP TRIGGER temp.fail_" + table); }
};

// Keeps the list's order, so comparing the result checks the sorting as well as the selection.
std::vector<int64_t> numbers(const std::vector<TicketSummary>& list) {
  std::vector<int64_t> out;
  for (const auto& t : list) out.push_back(t.number);
  return out;
}

// ------------------------------------------------------------------ creation

TEST(TicketCreation, NumbersStartAt1001AndFollowTheHighestNumber) {
  Shop s;
  // Only the fault is given; status and priority below are the defaults that insert_ticket fills
  // in.
  int64_t first = s.ticket("Cracked screen");
  auto v = tickets::get_ticket(*s.app.db, first);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->number, 1001);
  EXPECT_EQ(v->status_key, "intake");
  EXPECT_EQ(v->priority, "normal");
  ASSERT_EQ(v->events.size(), 1u);
  EXPECT_EQ(v->events[0].kind, "created");
  EXPECT_EQ(v->events[0].to_status, "intake");
  EXPECT_EQ(v->events[0].employee_name, "Tess");

  // A ticket restored from elsewhere with a higher number: the next one goes past it.
  s.exec("UPDATE tickets SET number = 5000 WHERE id = " + std::to_string(first));
  // The counter still stands at 1001 while the highest ticket is 5000. The next number must pass
  // both, giving 5001, and the counter has to catch up with it.
  int64_t next = s.ticket();
  EXPECT_EQ(tickets::get_ticket(*s.app.db, next)->number, 5001);
  EXPECT_EQ(s.counter(), 5001);
}

TEST(TicketCreation, ARefusedCreationLeavesNoTicketEventOrCounterStep) {
  Shop s;
  // Only the start of the error is compared, because what follows the constraint's kind is
  // SQLite's own wording.
  struct Case {
    const char* what;
    NewTicket input;
    std::string error_start;
  };
  // NewTicket is filled by position: customer, item, fault, priority, assignee, promised date,
  // creator. A field added in the middle would shift these values.
  const std::vector<Case> cases = {
      {"priority with a capital", {s.ann, {}, {}, std::string("Urgent"), {}, {}, s.tech}, "database error: CHECK"},
      {"unknown customer", {9999, {}, {}, {}, {}, {}, s.tech}, "database error: FOREIGN KEY"},
      {"unknown item", {s.ann, 9999, {}, {}, {}, {}, s.tech}, "database error: FOREIGN KEY"},
      {"unknown assignee", {s.ann, {}, {}, {}, 9999, {}, s.tech}, "database error: FOREIGN KEY"},
      {"unknown creator", {s.ann, {}, {}, {}, {}, {}, 9999}, "database error: FOREIGN KEY"},
  };
  // The cases share one shop, so anything a refused creation left behind would also show up in the
  // checks of the next one.
  for (const auto& c : cases) {
    try {
      tickets::create_ticket(*s.app.db, c.input);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const AppError& e) {
      // rfind with position 0 can only match at the very start, so a result of 0 means the text
      // has the expected prefix.
      EXPECT_EQ(e.display().rfind(c.error_start, 0), 0u) << c.what << ": " << e.display();
    }
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM tickets"), 0) << c.what;
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM ticket_events"), 0) << c.what;
    // Each attempt had already taken 1001 before its insert was refused; 1000 shows that the step
    // was given back.
    EXPECT_EQ(s.counter(), 1000) << c.what;
  }
  // The failed attempts used no number.
  NewTicket ok{s.ann, {}, {}, std::string("urgent"), {}, {}, s.tech};
  EXPECT_EQ(tickets::get_ticket(*s.app.db, tickets::create_ticket(*s.app.db, ok))->number, 1001);
}

TEST(TicketCreation, AFailingEventInsertRollsBackTheTicketAndTheCounter) {
  Shop s;
  // The event is the last write of a creation, so failing here puts both the counter's step and
  // the ticket row to the test of the rollback.
  s.fail_inserts_into("ticket_events");
  EXPECT_THROW(s.ticket("Battery"), AppError);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tickets"), 0);
  EXPECT_EQ(s.counter(), 1000);
  s.stop_failing("ticket_events");
  // Getting 1001 from the same shop also shows that the failed attempt left the connection usable,
  // with no transaction still open.
  EXPECT_EQ(tickets::get_ticket(*s.app.db, s.ticket())->number, 1001);
}

TEST(TicketCreation, WithoutAnInitialStatusNothingIsWritten) {
  Shop s;
  // Clears the flag on every status, so the lookup finds no row at all.
  s.exec("UPDATE ticket_statuses SET is_initial = 0");
  try {
    s.ticket();
    ADD_FAILURE() << "created without an initial status";
  } catch (const AppError& e) {
    // This message is shown as it stands, without the "database error: " prefix that database
    // failures carry.
    EXPECT_EQ(e.display(), "no initial status configured");
  }
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tickets"), 0);
  // The number is taken before the status lookup, so 1000 means the step was rolled back, not that
  // it never happened.
  EXPECT_EQ(s.counter(), 1000);
}

// ------------------------------------------------------------------ status

TEST(TicketStatus, EachChangeRecordsOneEventAndClosedAtFollowsTerminalStatuses) {
  Shop s;
  int64_t id = s.ticket();
  const std::string sid = std::to_string(id);
  struct Step {
    const char* to;
    bool closed;
  };
  // The path enters a terminal status, moves between two of them and leaves again: closed_at goes
  // from NULL to a time, then to a newer time, then back to NULL.
  const std::vector<Step> steps = {{"completed", true}, {"cancelled", true}, {"in_progress", false}};
  std::string from = "intake";
  for (const auto& step : steps) {
    // An old closing time shows that a move between terminal statuses takes the new moment.
    s.exec("UPDATE tickets SET closed_at = CASE WHEN closed_at IS NULL THEN NULL ELSE '2000-01-01 00:00:00' END");
    // The owner makes the change although the technician created the ticket, so the event's name
    // must come from this argument.
    tickets::set_ticket_status(*s.app.db, id, step.to, s.owner);
    auto closed = s.text("SELECT closed_at FROM tickets WHERE id = " + sid);
    EXPECT_EQ(closed.has_value(), step.closed) << step.to;
    if (closed) {
      EXPECT_NE(*closed, "2000-01-01 00:00:00") << step.to;
    }
    auto v = tickets::get_ticket(*s.app.db, id);
    EXPECT_EQ(v->status_key, step.to);
    // Events written within the same second are ordered by id, so the newest is still the last
    // one.
    const auto& ev = v->events.back();
    EXPECT_EQ(ev.kind, "status");
    EXPECT_EQ(ev.from_status, from);
    EXPECT_EQ(ev.to_status, step.to);
    EXPECT_EQ(ev.employee_name, "Olive");
    // The status just reached is what the next event must name as its origin.
    from = step.to;
  }
  // One event for each of the three steps; the 'created' event has its own kind and is not
  // counted.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM ticket_events WHERE kind = 'status'"), 3);
}

TEST(TicketStatus, TheSameKeyAgainWritesNothing) {
  Shop s;
  int64_t id = s.ticket();
  // An old time makes any write to the row visible, even one within the same second as the
  // creation.
  s.exec("UPDATE tickets SET updated_at = '2000-01-01 00:00:00'");
  tickets::set_ticket_status(*s.app.db, id, "intake", s.owner);
  // The one event is the 'created' one.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM ticket_events"), 1);
  EXPECT_EQ(s.text("SELECT updated_at FROM tickets"), "2000-01-01 00:00:00");
}

TEST(TicketStatus, UnknownTicketOrKeyIsNoRowsAndWritesNothing) {
  Shop s;
  int64_t id = s.ticket();
  // The first case fails at the ticket lookup, the other two at the status lookup. "Ready" shows
  // that keys are compared with their case.
  const std::vector<std::pair<int64_t, std::string>> cases = {{9999, "ready"}, {id, "Ready"}, {id, "shipped"}};
  for (const auto& [ticket, key] : cases) {
    try {
      tickets::set_ticket_status(*s.app.db, ticket, key, s.owner);
      ADD_FAILURE() << key << " accepted";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), kNoRows) << key;
    }
  }
  // The shop holds a single ticket, so the query needs no WHERE.
  EXPECT_EQ(s.text("SELECT status_key FROM tickets"), "intake");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM ticket_events"), 1);
}

TEST(TicketStatus, AFailingEventInsertKeepsTheOldStatus) {
  Shop s;
  int64_t id = s.ticket();
  // Set only after the ticket exists, since its creation writes an event of its own.
  s.fail_inserts_into("ticket_events");
  EXPECT_THROW(tickets::set_ticket_status(*s.app.db, id, "completed", s.owner), AppError);
  // The UPDATE had already run when the event insert failed, so the old key and the empty
  // closed_at below are there only because the transaction was rolled back.
  EXPECT_EQ(s.text("SELECT status_key FROM tickets"), "intake");
  EXPECT_FALSE(s.text("SELECT closed_at FROM tickets"));
}

TEST(TicketStatus, ASoftDeletedTicketStillTakesStatusAndNotes) {
  Shop s;
  int64_t id = s.ticket();
  tickets::delete_ticket(*s.app.db, id);
  // The status change does not look at deleted_at, unlike update_ticket, which refuses a deleted
  // ticket.
  tickets::set_ticket_status(*s.app.db, id, "completed", s.owner);
  // An empty note is stored as empty text, neither refused nor turned into NULL.
  tickets::add_ticket_note(*s.app.db, id, "", s.owner);
  EXPECT_EQ(s.text("SELECT status_key FROM tickets"), "completed");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM ticket_events WHERE kind = 'note' AND note = ''"), 1);
  EXPECT_THROW(tickets::add_ticket_note(*s.app.db, 9999, "x", s.owner), AppError);
}

// ------------------------------------------------------------------ edit, delete

TEST(TicketEdit, ReplacesAllFiveDetailsAndLeavesTheRestAlone) {
  Shop s;
  // Fault, priority, assignee and date all start with a value, so the edit below can be seen to
  // clear or replace them.
  NewTicket input{s.ann, s.phone, std::string("No power"), std::string("high"), s.tech, std::string("2030-01-31"),
                  s.tech};
  int64_t id = tickets::create_ticket(*s.app.db, input);
  s.exec("UPDATE tickets SET updated_at = '2000-01-01 00:00:00'");

  // TicketEdit's positions are fault, diagnosis, priority, assignee and promised date. An empty
  // one clears its column instead of keeping the old value.
  EXPECT_TRUE(tickets::update_ticket(*s.app.db, id, TicketEdit{{}, std::string("Board fault"), "low", {}, {}}));
  auto v = tickets::get_ticket(*s.app.db, id);
  EXPECT_FALSE(v->reported_fault);
  EXPECT_EQ(v->diagnosis, "Board fault");
  EXPECT_EQ(v->priority, "low");
  EXPECT_FALSE(v->assigned_employee_id);
  EXPECT_FALSE(v->promised_at);
  // Item, status and timeline are no part of an edit and must come through unchanged.
  EXPECT_EQ(v->asset_id, s.phone);
  EXPECT_EQ(v->status_key, "intake");
  EXPECT_EQ(v->events.size(), 1u);
  EXPECT_EQ(s.text("SELECT updated_at FROM tickets"), "2000-01-01 00:00:00");

  // The priority's CHECK refuses the whole statement, so none of the other details change either.
  EXPECT_THROW(tickets::update_ticket(*s.app.db, id, TicketEdit{{}, {}, "Low", {}, {}}), AppError);
  EXPECT_EQ(tickets::get_ticket(*s.app.db, id)->priority, "low");

  // A soft-deleted ticket is left untouched, and so is an unknown id.
  tickets::delete_ticket(*s.app.db, id);
  EXPECT_FALSE(tickets::update_ticket(*s.app.db, id, TicketEdit{std::string("changed"), {}, "urgent", {}, {}}));
  EXPECT_FALSE(tickets::update_ticket(*s.app.db, 9999, TicketEdit{{}, {}, "urgent", {}, {}}));
  // Read straight from the table, because get_ticket no longer shows a deleted ticket.
  EXPECT_EQ(s.text("SELECT priority FROM tickets"), "low");
}

TEST(TicketDelete, RepeatsSucceedAndTheTicketLeavesEveryRead) {
  Shop s;
  int64_t id = s.ticket();
  // "ready" is flagged ready and is not terminal, so the one ticket counts in both figures.
  tickets::set_ticket_status(*s.app.db, id, "ready", s.owner);
  EXPECT_EQ(rec::to_json(tickets::dashboard_counts(*s.app.db)), R"({"open":1,"ready":1})");
  EXPECT_TRUE(tickets::delete_ticket(*s.app.db, id));
  EXPECT_TRUE(tickets::delete_ticket(*s.app.db, id));
  EXPECT_FALSE(tickets::delete_ticket(*s.app.db, 9999));
  EXPECT_FALSE(tickets::get_ticket(*s.app.db, id));
  EXPECT_TRUE(tickets::list_tickets(*s.app.db, std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(tickets::list_customer_tickets(*s.app.db, s.ann).empty());
  // These figures come from ticket_status_counts and not from the tickets themselves, so this also
  // shows that the stored counts follow a deletion.
  EXPECT_EQ(rec::to_json(tickets::dashboard_counts(*s.app.db)), R"({"open":0,"ready":0})");
}

// ------------------------------------------------------------------ lists

TEST(TicketList, FilterKeepsAllActiveOrOneExactKey) {
  Shop s;
  const std::vector<std::string> statuses = {"intake", "diagnosing", "ready", "completed", "cancelled"};
  // Each ticket is created in "intake" and then moved to its status. For "intake" itself the move
  // changes nothing.
  for (const auto& st : statuses) tickets::set_ticket_status(*s.app.db, s.ticket(st), st, s.owner);
  tickets::delete_ticket(*s.app.db, s.ticket("gone"));

  auto keys = [&](std::optional<std::string> filter) {
    std::vector<std::string> out;
    for (const auto& t : tickets::list_tickets(*s.app.db, filter, std::nullopt)) out.push_back(t.status_key);
    return out;
  };
  // The reverse of the order of creation; tickets made within the same second are separated by
  // their ids.
  const std::vector<std::string> all = {"cancelled", "completed", "ready", "diagnosing", "intake"};
  EXPECT_EQ(keys(std::nullopt), all);
  EXPECT_EQ(keys(""), all);
  EXPECT_EQ(keys("all"), all);
  // "completed" and "cancelled" are terminal and drop out.
  EXPECT_EQ(keys("active"), (std::vector<std::string>{"ready", "diagnosing", "intake"}));
  EXPECT_EQ(keys("ready"), (std::vector<std::string>{"ready"}));
  // Neither the case nor the blank is forgiven: both texts are taken as status keys that do not
  // exist, which gives an empty list and not an error.
  EXPECT_TRUE(keys("Ready").empty());
  EXPECT_TRUE(keys(" all").empty());
}

TEST(TicketList, SearchMatchesCustomerItemFaultAndNumberAsText) {
  Shop s;
  // The three tickets get 1001, 1002 and 1003.
  int64_t t1001 = s.ticket("Cracked screen", s.phone);  // Ann, iPhone 12
  int64_t t_bob = s.ticket("Won't charge", std::nullopt, s.bob);
  int64_t t11001 = s.ticket("Water_damage");
  // 11001 contains 1001, so a search for the shorter number must find both.
  s.exec("UPDATE tickets SET number = 11001 WHERE id = " + std::to_string(t11001));
  (void)t1001;
  (void)t_bob;

  // LIKE ignores the case of ASCII letters, so "iphone" finds "iPhone 12" and "CHARGE" finds
  // "Won't charge". "%" becomes "%%%", which matches everything. 11001 comes first in the lists
  // because its ticket was made last, not because of its number.
  struct Case {
    std::optional<std::string> search;
    std::vector<int64_t> numbers;  // newest first
  };
  // The Unicode case is split into two literals because a \x escape takes every hex digit that
  // follows: the "c" of "cracked" would otherwise be read as part of the last byte.
  const std::vector<Case> cases = {
      {std::nullopt, {11001, 1002, 1001}},
      {"   ", {11001, 1002, 1001}},
      {" 1001 ", {11001, 1001}},
      {"iphone", {1001}},
      {"bob", {1002}},
      {"CHARGE", {1002}},
      {"\xE3\x80\x80"
       "cracked\xC2\xA0",
       {1001}},             // Unicode white space around
      {"cr_cked", {1001}},  // "_" typed into the search is a wildcard
      {"%", {11001, 1002, 1001}},
      {"zzz", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(numbers(tickets::list_tickets(*s.app.db, std::nullopt, c.search)), c.numbers)
        << (c.search ? "'" + *c.search + "'" : "none");
  // Filter and search apply together; both matching tickets are still in "intake" and so count as
  // active.
  EXPECT_EQ(numbers(tickets::list_tickets(*s.app.db, "active", "1001")), (std::vector<int64_t>{11001, 1001}));
}

TEST(TicketList, NewestFirstWithTiesByIdAtMost300) {
  Shop s;
  // Five more than the limit, numbered 1001 to 1305.
  for (int i = 0; i < 305; ++i) s.ticket();
  // All made within the same second or two: ties fall back to the id.
  s.exec("UPDATE tickets SET created_at = '2024-05-01 10:00:00'");
  // The ticket with the highest id becomes the oldest, so it must fall off the list. Sorting by id
  // alone would put it first.
  s.exec("UPDATE tickets SET created_at = '2024-05-01 09:00:00' WHERE number = 1305");
  auto list = tickets::list_tickets(*s.app.db, std::nullopt, std::nullopt);
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list.front().number, 1304);
  EXPECT_EQ(list[1].number, 1303);
  // The 304 tickets of 10:00 run from 1304 down to 1001, and the 300th of them is 1304 - 299 =
  // 1005.
  EXPECT_EQ(list.back().number, 1005);
}

TEST(TicketList, SummaryCarriesNamesOfDeletedCustomersAndTheCustomerListIsByNumber) {
  Shop s;
  NewTicket input{s.ann, s.phone, {}, {}, s.tech, std::string("2030-02-01"), s.tech};
  int64_t a = tickets::create_ticket(*s.app.db, input);
  int64_t b = s.ticket();
  // Bob's ticket must not turn up in Ann's list.
  s.ticket(std::nullopt, std::nullopt, s.bob);
  tickets::set_ticket_status(*s.app.db, a, "completed", s.owner);
  // Ticket 1001 is now the newest by time, yet it must still come after 1002, because this list
  // goes by number.
  s.exec("UPDATE tickets SET created_at = '2099-01-01 00:00:00' WHERE id = " + std::to_string(a));
  // With the customers and the technician marked deleted, the summary still has to show their
  // names: the joins do not look at deleted_at of those tables.
  s.exec("UPDATE customers SET deleted_at = datetime('now')");
  s.exec("UPDATE employees SET deleted_at = datetime('now'), active = 0 WHERE id = " + std::to_string(s.tech));

  auto mine = tickets::list_customer_tickets(*s.app.db, s.ann);
  ASSERT_EQ(numbers(mine), (std::vector<int64_t>{1002, 1001}));
  EXPECT_EQ(mine[0].id, b);
  const auto& t = mine[1];
  // Comparing the whole JSON text pins the names and the order of the keys along with the values.
  EXPECT_EQ(rec::to_json(t), "{\"id\":" + std::to_string(a) +
                                 ",\"number\":1001,\"customer_id\":" + std::to_string(s.ann) +
                                 ",\"customer_name\":\"Ann Archer\",\"asset_name\":\"iPhone 12\","
                                 "\"status_key\":\"completed\",\"status_label\":\"Completed\","
                                 "\"status_color\":\"neutral\",\"priority\":\"normal\",\"promised_at\":\"2030-02-01\","
                                 "\"assigned_name\":\"Tess\",\"created_at\":\"2099-01-01 00:00:00\"}");
  EXPECT_TRUE(tickets::list_customer_tickets(*s.app.db, 9999).empty());
  EXPECT_TRUE(tickets::get_ticket(*s.app.db, a));
}

// ------------------------------------------------------------------ one ticket

TEST(TicketView, ItemFieldsAreParsedInTheirStoredOrderOrNull) {
  Shop s;
  struct Case {
    const char* stored;  // nullptr: no item
    const char* fields;  // as the command writes it
  };
  // Text that does not parse reads as null, just like having no item. 2.0 stays a decimal and 1.50
  // becomes 1.5. A repeated key keeps its first place and takes its last value, so "k" ends up as
  // 2 between "serial" and "bought". Any JSON value is accepted, even a bare number.
  const std::vector<Case> cases = {
      {nullptr, "null"},
      {"{}", "{}"},
      {"not json", "null"},
      {"", "null"},
      {R"({"z":2.0,"a":[1.50,{"y":1,"b":true}],"m":null})", R"({"z":2.0,"a":[1.5,{"y":1,"b":true}],"m":null})"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {R"({"serial":"S1","k":1,"bought":"2024","k":2})", R"({"serial":"S1","k":2,"bought":"2024"})"},
      {"3", "3"},
  };
  for (const auto& c : cases) {
    std::optional<int64_t> asset;
    if (c.stored) {
      // The same item is rewritten in each round: the view reads its fields from the item at the
      // time of the call.
      s.exec("UPDATE assets SET fields = '" + std::string(c.stored) + "'");
      asset = s.phone;
    }
    int64_t id = s.ticket(std::nullopt, asset);
    EXPECT_EQ(rec::to_json(tickets::get_ticket(*s.app.db, id)->asset_fields), c.fields)
        << (c.stored ? c.stored : "no item");
  }
  // Deep nesting beyond the reader's limit reads as null rather than failing.
  s.exec("UPDATE assets SET fields = '" + std::string(200, '[') + std::string(200, ']') + "'");
  // The text is balanced, valid JSON, 200 arrays deep; only its depth makes it unreadable.
  EXPECT_TRUE(tickets::get_ticket(*s.app.db, s.ticket(std::nullopt, s.phone))->asset_fields.is_null());
}

TEST(TicketView, AnswersTheJoinedRowAndTheTimelineInInsertionOrder) {
  Shop s;
  int64_t id = s.ticket("Dead");
  tickets::add_ticket_note(*s.app.db, id, "first", s.owner);
  // A note without an employee must still appear in the timeline, with no name.
  tickets::add_ticket_note(*s.app.db, id, "second", std::nullopt);
  // With all times equal only the ids are left to order the events.
  s.exec("UPDATE ticket_events SET created_at = '2024-01-01 00:00:00'");
  auto v = tickets::get_ticket(*s.app.db, id);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->customer_name, "Ann Archer");
  EXPECT_EQ(v->customer_phone, "555-0101");
  EXPECT_EQ(v->customer_email, "ann@example.com");
  // A ticket without an item or assignee still answers a row; the joined columns are simply empty.
  EXPECT_FALSE(v->asset_id);
  EXPECT_FALSE(v->asset_name);
  EXPECT_FALSE(v->asset_type_label);
  EXPECT_FALSE(v->assigned_name);
  EXPECT_EQ(v->status_label, "Intake");
  EXPECT_EQ(v->status_color, "primary");
  std::vector<std::string> kinds;
  // Each event becomes kind:note:employee, with nothing for a missing note and "-" for a missing
  // name, so "created::Tess" is an event without a note.
  for (const auto& e : v->events)
    kinds.push_back(e.kind + ":" + e.note.value_or("") + ":" + e.employee_name.value_or("-"));
  EXPECT_EQ(kinds, (std::vector<std::string>{"created::Tess", "note:first:Olive", "note:second:-"}));

  auto with_item = tickets::get_ticket(*s.app.db, s.ticket(std::nullopt, s.phone));
  EXPECT_EQ(with_item->asset_name, "iPhone 12");
  EXPECT_EQ(with_item->asset_type_label, "Phone");
  EXPECT_FALSE(tickets::get_ticket(*s.app.db, 9999));
}

TEST(TicketView, AFailedReadIsAnErrorNotNull) {
  Shop s;
  int64_t id = s.ticket();
  // The ticket's own row can still be read and only the timeline query fails. The caller must get
  // an error, not a ticket with an empty timeline or the "not found" answer.
  s.exec("ALTER TABLE ticket_events RENAME TO ticket_events_old");
  EXPECT_THROW(tickets::get_ticket(*s.app.db, id), AppError);
}

TEST(TicketStatuses, ListedInWorkflowOrderWithTheirFlags) {
  Shop s;
  auto list = tickets::list_ticket_statuses(*s.app.db);
  // The eight statuses a new shop starts with, in sort_order; "ready" is the sixth and "cancelled"
  // the last.
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(
      rec::to_json(list[0]),
      R"({"key":"intake","label":"Intake","is_initial":true,"is_ready":false,"is_terminal":false,"color":"primary"})");
  EXPECT_EQ(list[5].key, "ready");
  EXPECT_TRUE(list[5].is_ready);
  EXPECT_EQ(list[7].key, "cancelled");
  EXPECT_TRUE(list[7].is_terminal);
  EXPECT_TRUE(tickets::status_is_ready(*s.app.db, "ready"));
  // "completed" exists without the ready flag and "nope" does not exist; both answer false.
  EXPECT_FALSE(tickets::status_is_ready(*s.app.db, "completed"));
  EXPECT_FALSE(tickets::status_is_ready(*s.app.db, "nope"));
}

// ------------------------------------------------------------------ commands

TEST(TicketCommands, TheSignedInEmployeeIsRecordedWhateverTheCallerSends) {
  Shop s;
  s.app.sign_in_as(s.tech, "technician");
  // The input names the owner as creator while the technician is signed in; the session has to
  // win.
  int64_t id = s.app.ok("create_ticket", {{"input", {{"customer_id", s.ann}, {"created_by", s.owner}}}});
  s.app.ok("add_ticket_note", {{"ticketId", id}, {"note", "checked"}, {"employeeId", s.owner}});
  s.app.ok("set_ticket_status", {{"ticketId", id}, {"statusKey", "ready"}, {"employeeId", s.owner}});
  EXPECT_EQ(s.count("SELECT created_by FROM tickets"), s.tech);
  // The creation, the note and the status change each record one event, and all three must carry
  // the technician.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM ticket_events WHERE employee_id = " + std::to_string(s.tech)), 3);
}

TEST(TicketCommands, AnswersOfTheCommands) {
  Shop s;
  s.app.sign_in_as(s.owner, "owner");
  int64_t id = s.app.ok("create_ticket", {{"input", {{"customer_id", s.ann}}}});
  EXPECT_EQ(s.app.ok("dashboard_counts"), json::parse(R"({"open":1,"ready":0})"));
  // json() is null: reading, editing or deleting an unknown id answers null and not an error,
  // although update_ticket and delete_ticket report false underneath.
  EXPECT_EQ(s.app.ok("get_ticket", {{"id", 9999}}), json());
  EXPECT_EQ(s.app.ok("update_ticket", {{"id", 9999}, {"edit", {{"priority", "low"}}}}), json());
  EXPECT_EQ(s.app.ok("delete_ticket", {{"id", 9999}}), json());
  // An unknown status key, in contrast, is an error that reaches the caller.
  EXPECT_EQ(s.app.err("set_ticket_status", {{"ticketId", id}, {"statusKey", "nope"}}), kNoRows);
  EXPECT_EQ(s.app.ok("list_tickets").size(), 1u);
  EXPECT_EQ(s.app.ok("list_tickets", {{"filter", nullptr}, {"search", " 1001 "}}).size(), 1u);
  // A customer without tickets gets an empty array, not null.
  EXPECT_EQ(s.app.ok("list_customer_tickets", {{"customerId", s.bob}}), json::array());
  EXPECT_EQ(s.app.ok("get_ticket", {{"id", id}})["number"], 1001);

  // Signed out, the dashboard is refused but the list of statuses is still answered.
  s.app.session.set(std::nullopt);
  EXPECT_EQ(s.app.err("dashboard_counts"), "Not signed in.");
  EXPECT_EQ(s.app.ok("list_ticket_statuses").size(), 8u);
}

TEST(TicketCommands, NoticeSettingsNeverFailASavedTicketOrStatus) {
  Shop s;
  s.app.sign_in_as(s.owner, "owner");
  // Both channels on, e-mail alone, and a setting that cannot be parsed: none of them may get in
  // the way of the ticket.
  const std::vector<std::string> configs = {
      R"({"email_enabled":true,"sms_enabled":true,"auto_notify_received":true,"auto_notify_ready":true})",
      R"({"email_enabled":true,"auto_notify_received":true,"auto_notify_ready":true})",
      "not json",
  };
  for (const auto& cfg : configs) {
    s.app.db->with_conn([&](sql::Connection& c) { settings::set_setting(c, "notify.config", cfg); });
    // Bob has neither phone nor e-mail: his notice cannot go out, the repair is booked all the same.
    auto created = s.app.call("create_ticket", {{"input", {{"customer_id", s.bob}}}});
    // Asserted rather than expected, because the next line reads the id out of the answer.
    ASSERT_TRUE(created.ok) << cfg << ": " << created.error();
    int64_t id = created.value.get<int64_t>();
    EXPECT_TRUE(s.app.call("set_ticket_status", {{"ticketId", id}, {"statusKey", "ready"}}).ok) << cfg;
    // Setting "ready" a second time changes nothing in the ticket and must still succeed.
    EXPECT_TRUE(s.app.call("set_ticket_status", {{"ticketId", id}, {"statusKey", "ready"}}).ok) << cfg;
    EXPECT_EQ(tickets::get_ticket(*s.app.db, id)->status_key, "ready");
  }
}

}  // namespace
}  // namespace tavrel
