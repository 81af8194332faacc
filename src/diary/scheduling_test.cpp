// The appointment diary: the listing window, the overlap check, what edits
// keep, soft deletion, and the appointment commands through the dispatcher.
#include "diary/scheduling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diary/diary_fixture.h"

namespace tavrel {
namespace {

using json = nlohmann::json;
using testing::TestApp;

// The shop with two technicians.
struct Diary : testing::DiaryFixture {
  // Row ids, filled in by the constructor; tests use them both as booking employees and as
  // signed-in users.
  int64_t tess = 0, tom = 0;

  // The base fixture is built before this body runs, so app.db is ready for the inserts.
  Diary() {
    tess = employees::create_employee(*app.db, NewEmployee{"Tess", "technician", std::nullopt});
    tom = employees::create_employee(*app.db, NewEmployee{"Tom", "technician", std::nullopt});
  }
  // Books through the real create_appointment, so the table's checks apply and a refusal reaches
  // the test as an exception. Ticket and notes are always left empty; a test that needs them
  // builds its own NewAppointment.
  int64_t book(std::optional<int64_t> employee, std::string start, std::string end, std::string title = "Visit",
               std::optional<std::string> status = std::nullopt, std::optional<int64_t> customer = std::nullopt) {
    return scheduling::create_appointment(
        *app.db, NewAppointment{customer, std::nullopt, employee, std::move(title), std::nullopt, std::move(start),
                                std::move(end), std::move(status)});
  }
};

// Keeps the order of the query, so comparing titles checks the sorting as well as which bookings
// were found.
std::vector<std::string> titles(const std::vector<Appointment>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.title);
  return out;
}

// The bookings are inserted out of start order, so the expected lists also prove the sorting.
// "runs into the week" starts at 23:00 the evening before and appears in no window, though it ends
// inside the first one.
TEST(AppointmentList, OnlyTheStartCountsAndTheWindowIsHalfOpen) {
  Diary d;
  d.book(d.tess, "2025-03-16 23:45", "2025-03-17 00:30", "last slot of the week");
  d.book(d.tess, "2025-03-17 00:00", "2025-03-17 01:00", "first of next week");
  d.book(d.tom, "2025-03-09 23:00", "2025-03-10 02:00", "runs into the week");
  d.book(std::nullopt, "2025-03-10 00:00", "2025-03-10 00:30", "at the start");
  d.book(d.tom, "2025-03-12 09:00", "2025-03-12 10:00", "midweek");
  // Its start lies inside the first window, so only the deletion can keep it out of that list.
  int64_t gone = d.book(d.tom, "2025-03-11 09:00", "2025-03-11 10:00", "deleted");
  scheduling::delete_appointment(*d.app.db, gone);

  // The first two windows share the bound 2025-03-17 00:00, and the booking starting at that
  // minute appears only in the second. With equal bounds nothing can match, not even "at the
  // start", because no start is both >= and < the same text. The last window is one minute wide
  // and still catches 09:00.
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> want;
  } cases[] = {
      {"2025-03-10 00:00", "2025-03-17 00:00", {"at the start", "midweek", "last slot of the week"}},
      {"2025-03-17 00:00", "2025-03-24 00:00", {"first of next week"}},
      {"2025-03-10 00:00", "2025-03-10 00:00", {}},
      {"2025-03-12 09:00", "2025-03-12 09:01", {"midweek"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(titles(scheduling::list_appointments(*d.app.db, c.from, c.to)), c.want) << c.from << " to " << c.to;
}

TEST(AppointmentConflicts, SameEmployeeLiveNotCancelledOverlappingAndNotExcluded) {
  Diary d;
  int64_t mine = d.book(d.tess, "2024-05-06 10:00", "2024-05-06 11:00", "mine");
  // This booking and the next fill the same slot as "mine", one for another employee and one for
  // nobody. Either would show up in the results if the employee filter were lost.
  d.book(d.tom, "2024-05-06 10:00", "2024-05-06 11:00", "Tom's");
  d.book(std::nullopt, "2024-05-06 10:00", "2024-05-06 11:00", "anyone");

  // All requests are set against "mine", 10:00 to 11:00. The request from 09:30 to 10:01 overlaps
  // by a single minute: 10:00 < 10:01 and 11:00 > 09:30 both hold. The last case excludes an id
  // that belongs to no booking, which must hide nothing.
  struct Case {
    const char* start;
    const char* end;
    std::optional<int64_t> exclude;
    std::vector<std::string> want;
  } cases[] = {
      {"2024-05-06 11:00", "2024-05-06 12:00", std::nullopt, {}},  // starts as it ends
      {"2024-05-06 09:00", "2024-05-06 10:00", std::nullopt, {}},  // ends as it starts
      {"2024-05-06 10:30", "2024-05-06 11:30", std::nullopt, {"mine"}},
      {"2024-05-06 09:30", "2024-05-06 10:01", std::nullopt, {"mine"}},
      {"2024-05-06 10:15", "2024-05-06 10:45", std::nullopt, {"mine"}},  // inside
      {"2024-05-06 08:00", "2024-05-06 13:00", std::nullopt, {"mine"}},  // around
      {"2024-05-06 10:30", "2024-05-06 11:30", mine, {}},                // editing itself
      {"2024-05-06 10:30", "2024-05-06 11:30", mine + 100, {"mine"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(titles(scheduling::appointment_conflicts(*d.app.db, d.tess, c.start, c.end, c.exclude)), c.want)
        << c.start << " to " << c.end;
}

TEST(AppointmentConflicts, EveryStatusButCancelledBlocksAndDeletedBookingsNever) {
  // The last row pairs a blocking status with a deletion, so the deletion alone has to stop it
  // from blocking.
  struct Case {
    const char* status;
    bool deleted;
    bool blocks;
  } cases[] = {
      {"booked", false, true},  {"confirmed", false, true},  {"arrived", false, true}, {"completed", false, true},
      {"no_show", false, true}, {"cancelled", false, false}, {"booked", true, false},
  };
  for (const auto& c : cases) {
    // A new diary for each case, so a booking left by an earlier case cannot be counted in this
    // one.
    Diary d;
    int64_t id = d.book(d.tess, "2024-05-06 10:00", "2024-05-06 11:00");
    scheduling::set_appointment_status(*d.app.db, id, c.status);
    if (c.deleted) scheduling::delete_appointment(*d.app.db, id);
    // The request shares 10:30 to 11:00 with the booking, so the times always overlap and only
    // status and deletion decide the result.
    auto found =
        scheduling::appointment_conflicts(*d.app.db, d.tess, "2024-05-06 10:30", "2024-05-06 11:30", std::nullopt);
    EXPECT_EQ(found.size(), c.blocks ? 1u : 0u) << c.status << (c.deleted ? " deleted" : "");
  }
}

TEST(AppointmentConflicts, ListedByStartWithNamesJoined) {
  Diary d;
  // The later booking goes in first, so insertion order would give the wrong list.
  d.book(d.tess, "2024-05-06 14:00", "2024-05-06 15:00", "afternoon", std::nullopt, d.bob);
  d.book(d.tess, "2024-05-06 09:00", "2024-05-06 10:00", "morning", std::nullopt, d.ann);
  auto found =
      scheduling::appointment_conflicts(*d.app.db, d.tess, "2024-05-06 00:00", "2024-05-07 00:00", std::nullopt);
  // Must be an ASSERT: the lines below index found[0], which is invalid if the list came back
  // empty.
  ASSERT_EQ(titles(found), (std::vector<std::string>{"morning", "afternoon"}));
  EXPECT_EQ(found[0].customer_name, "Ann Archer");
  EXPECT_EQ(found[0].employee_name, "Tess");
}

TEST(AppointmentStore, StatusDefaultsToBookedAndTheTableRefusesOthers) {
  Diary d;
  struct Case {
    std::optional<std::string> status;
    std::optional<std::string> stored;  // none: refused
  } cases[] = {
      {std::nullopt, "booked"},  {"confirmed", "confirmed"}, {"no_show", "no_show"},
      {"pending", std::nullopt}, {"", std::nullopt},
  };
  // The cases share one diary, so the row count is taken anew before each attempt.
  for (const auto& c : cases) {
    int64_t before = d.count("SELECT COUNT(*) FROM appointments");
    // Both outcomes are checked against the same field: reaching the line after book requires an
    // expected stored value, and landing in the handler requires that there is none.
    try {
      int64_t id = d.book(d.tess, "2025-01-01 10:00", "2025-01-01 11:00", "t", c.status);
      // Stops the test before the next line dereferences c.stored. The message may read *c.status
      // because the cases expecting a refusal all give one.
      ASSERT_TRUE(c.stored) << *c.status << " was stored";
      EXPECT_EQ(scheduling::get_appointment(*d.app.db, id)->status, *c.stored);
    } catch (const AppError& e) {
      EXPECT_FALSE(c.stored) << e.display();
      // rfind with position 0 can match only at the very start, so this is a prefix test that
      // leaves the rest of SQLite's message open.
      EXPECT_EQ(e.display().rfind("database error: CHECK constraint failed", 0), 0u) << e.display();
      EXPECT_EQ(d.count("SELECT COUNT(*) FROM appointments"), before);
    }
  }
}

TEST(AppointmentStore, ReferencesNamingNoRowAreRefused) {
  Diary d;
  // Each input has exactly one reference, and it names no row, so the refusal can be traced to
  // that column. The texts "s" and "e" are not the cause, since the booking made further down uses
  // them and is stored.
  for (auto input : {NewAppointment{9999, std::nullopt, std::nullopt, "t", {}, "s", "e", {}},
                     NewAppointment{std::nullopt, 9999, std::nullopt, "t", {}, "s", "e", {}},
                     NewAppointment{std::nullopt, std::nullopt, 9999, "t", {}, "s", "e", {}}}) {
    EXPECT_THROW(scheduling::create_appointment(*d.app.db, input), AppError);
  }
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM appointments"), 0);
  int64_t id = d.book(d.tess, "s", "e");
  // An UPDATE that breaks a reference fails as a whole, so the old employee must still be there
  // afterwards.
  EXPECT_THROW(scheduling::update_appointment(*d.app.db, id,
                                              NewAppointment{std::nullopt, std::nullopt, 9999, "t", {}, "s", "e", {}}),
               AppError);
  EXPECT_EQ(scheduling::get_appointment(*d.app.db, id)->employee_id, d.tess);
}

TEST(AppointmentStore, AnEditKeepsStatusAndTicketAndChangesTheRest) {
  Diary d;
  // The booking needs a real ticket row to refer to. Any existing status key will do for it, hence
  // the subselect.
  int64_t ticket = d.insert(
      "INSERT INTO tickets (number, customer_id, status_key) VALUES (1001, 1, (SELECT key FROM ticket_statuses "
      "LIMIT 1))");
  int64_t id =
      scheduling::create_appointment(*d.app.db, NewAppointment{d.ann, ticket, d.tess, "Battery", "bring charger",
                                                               "2025-01-01 10:00", "2025-01-01 11:00", "confirmed"});
  // datetime('now') counts whole seconds, so creating and editing within one second could leave
  // equal stamps. An old fixed time makes the change visible.
  d.exec("UPDATE appointments SET updated_at = '2000-01-01 00:00:00'");
  // The missing ticket and the status "cancelled" differ from what is stored, so either would show
  // below if the update wrote it. The missing employee and notes, in contrast, must clear their
  // columns.
  scheduling::update_appointment(*d.app.db, id,
                                 NewAppointment{d.bob, std::nullopt, std::nullopt, "Screen", std::nullopt,
                                                "2025-01-02 09:00", "2025-01-02 09:30", "cancelled"});
  auto a = scheduling::get_appointment(*d.app.db, id).value();
  EXPECT_EQ(a.status, "confirmed");
  EXPECT_EQ(a.ticket_id, ticket);
  EXPECT_EQ(a.customer_id, d.bob);
  EXPECT_EQ(a.customer_name, "Bob Baker");
  EXPECT_FALSE(a.employee_id);
  // With employee_id null the LEFT JOIN finds no employee, so the name is null as well while the
  // booking is still returned.
  EXPECT_FALSE(a.employee_name);
  EXPECT_EQ(a.title, "Screen");
  EXPECT_FALSE(a.notes);
  EXPECT_EQ(a.start_at, "2025-01-02 09:00");
  EXPECT_EQ(a.end_at, "2025-01-02 09:30");
  EXPECT_NE(d.text("SELECT updated_at FROM appointments WHERE id = ?1", id), "2000-01-01 00:00:00");
}

TEST(AppointmentStore, DeletionHidesTheBookingButKeepsTheRow) {
  Diary d;
  int64_t id = d.book(d.tess, "2025-01-01 10:00", "2025-01-01 11:00", "t", std::nullopt, d.ann);
  // A soft-deleted customer still names the booking.
  d.exec("UPDATE customers SET deleted_at = datetime('now') WHERE id = " + std::to_string(d.ann));
  EXPECT_EQ(scheduling::get_appointment(*d.app.db, id)->customer_name, "Ann Archer");

  scheduling::delete_appointment(*d.app.db, id);
  EXPECT_FALSE(scheduling::get_appointment(*d.app.db, id));
  // Backdated so that the second deletion has a visible effect: it stamps the row again instead of
  // leaving the first time in place.
  d.exec("UPDATE appointments SET deleted_at = '2000-01-01 00:00:00'");
  scheduling::delete_appointment(*d.app.db, id);
  EXPECT_NE(d.text("SELECT deleted_at FROM appointments WHERE id = ?1", id), "2000-01-01 00:00:00");
  // Edits still reach a deleted booking, as for any other row.
  scheduling::set_appointment_status(*d.app.db, id, "completed");
  // Read straight from the table, because get_appointment returns nothing for a deleted booking.
  EXPECT_EQ(d.text("SELECT status FROM appointments WHERE id = ?1", id), "completed");
}

TEST(AppointmentCommands, WritesOnAMissingIdAnswerNullAndChangeNothing) {
  Diary d;
  d.app.sign_in_as(d.owner, "owner");
  json input = {{"title", "t"}, {"start_at", "2025-01-01 10:00"}, {"end_at", "2025-01-01 11:00"}};
  // One real booking exists beside the missing id, so a write that ignored its id would alter it
  // and be caught by the count below.
  int64_t id = d.app.ok("create_appointment", {{"input", input}}).get<int64_t>();
  struct Case {
    const char* name;
    json args;
  } cases[] = {
      {"update_appointment", {{"id", 9999}, {"input", input}}},
      {"set_appointment_status", {{"id", 9999}, {"status", "arrived"}}},
      {"delete_appointment", {{"id", 9999}}},
      {"get_appointment", {{"id", 9999}}},
  };
  // A missing id is not an error for these commands: writes and the read alike succeed with null.
  for (const auto& c : cases) EXPECT_TRUE(d.app.ok(c.name, c.args).is_null()) << c.name;
  // Counts 1 only if the real booking was neither set to "arrived" nor deleted by the calls above.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM appointments WHERE status = 'booked' AND deleted_at IS NULL"), 1);
  EXPECT_EQ(d.app.ok("get_appointment", {{"id", id}})["status"], "booked");
}

TEST(AppointmentCommands, PassArgumentsThroughAndAnswerRecords) {
  Diary d;
  d.app.sign_in_as(d.tess, "technician");
  int64_t id = d.app
                   .ok("create_appointment", {{"input",
                                               {{"customer_id", d.ann},
                                                {"employee_id", d.tess},
                                                {"title", "Tablet"},
                                                {"start_at", "2024-05-06 10:00"},
                                                {"end_at", "2024-05-06 11:00"},
                                                {"status", "confirmed"}}}})
                   .get<int64_t>();
  json one = d.app.ok("get_appointment", {{"id", id}});
  // Compares the whole object, so a missing, renamed or extra key fails too. Fields without a
  // value must be present as null, as ticket_id and notes are here.
  EXPECT_EQ(one,
            json::parse(R"({"id":)" + std::to_string(id) + R"(,"customer_id":)" + std::to_string(d.ann) +
                        R"(,"customer_name":"Ann Archer","ticket_id":null,"employee_id":)" + std::to_string(d.tess) +
                        R"(,"employee_name":"Tess","title":"Tablet","notes":null,"start_at":"2024-05-06 10:00",)"
                        R"("end_at":"2024-05-06 11:00","status":"confirmed"})"));
  EXPECT_EQ(d.app.ok("list_appointments", {{"from", "2024-05-06 00:00"}, {"to", "2024-05-13 00:00"}}).size(), 1u);

  // The command's own arguments are in camel case, unlike the snake case fields inside input and
  // in the returned records.
  json slot = {{"employeeId", d.tess}, {"startAt", "2024-05-06 10:30"}, {"endAt", "2024-05-06 11:30"}};
  EXPECT_EQ(d.app.ok("appointment_conflicts", slot).size(), 1u);
  // An explicit null must act like the absent key in the call before: nothing is excluded and the
  // booking still conflicts.
  slot["excludeId"] = nullptr;
  EXPECT_EQ(d.app.ok("appointment_conflicts", slot).size(), 1u);
  slot["excludeId"] = id;
  EXPECT_EQ(d.app.ok("appointment_conflicts", slot).size(), 0u);

  // The table's refusal reaches the caller as a database error, and the next line checks that the
  // earlier status survived.
  EXPECT_EQ(d.app.err("set_appointment_status", {{"id", id}, {"status", "pending"}}).rfind("database error: ", 0), 0u);
  EXPECT_EQ(d.app.ok("get_appointment", {{"id", id}})["status"], "confirmed");
}

TEST(AppointmentCommands, DeleteNeedsTheDeleteActionAfterTheArea) {
  Diary d;
  // Booked through the store rather than a command, so no sign-in is needed yet.
  int64_t id = d.book(d.tess, "2025-01-01 10:00", "2025-01-01 11:00");
  d.app.sign_in_as(d.tess, "technician", {{"action.delete", false}});
  // The escapes are the UTF-8 bytes of an em dash. The space after them matters, because a hex
  // escape runs on through any hex digits that follow.
  EXPECT_EQ(d.app.err("delete_appointment", {{"id", id}}), "You're not allowed to do that \xE2\x80\x94 ask an owner.");
  // With both permissions withheld, the message about the area must win, which shows that the area
  // is checked before the action.
  d.app.sign_in_as(d.tess, "technician", {{"appointments", false}, {"action.delete", false}});
  EXPECT_EQ(d.app.err("delete_appointment", {{"id", id}}), "You don't have access to appointments.");
  // Neither refused call may have deleted the booking.
  EXPECT_TRUE(scheduling::get_appointment(*d.app.db, id));
}

}  // namespace
}  // namespace tavrel
