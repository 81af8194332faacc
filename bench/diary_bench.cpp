// The diary and reminder commands on the prebuilt shop (20,000 customers,
// 30,000 items, 5,000 bookings over two years, 5,000 reminders over three, at
// the shop scale), each beside the bare SQL that answers it, on the same
// connection. Compare the medians:
//
//   build/tavrel_bench --benchmark_filter=Diary --benchmark_enable_random_interleaving=true
#include <nlohmann/json.hpp>

#include "bench_twin.h"
#include "core/local_time.h"
#include "diary/reminders.h"

namespace {

using namespace tavrel;
using json = nlohmann::json;
using bench::step_all;

// Times the booking and reminder commands against the SQL behind them. One shop, built on first
// use over the run's shared database, chooses the booking, customer and employee that both halves
// of a pair take as arguments. The _Command half is dispatched by name; the _Sql half steps a
// single statement, which twin() compares with the command's own, bound values included. Reminder
// statements depend on the current local day, so their functions read it once and bind it, while
// the booking ranges use fixed dates in March 2025.
struct DiaryShop : bench::SeededShop {
  int64_t appointment = 0;  // a live booking in the middle of the diary
  int64_t reminded = 0;     // the customer with the most reminders

  DiaryShop() {
    db->with_conn([&](sql::Connection& c) {
      // The offset is half of all bookings, deleted ones included, while the rows walked are live
      // ones: 5,000 bookings give offset 2,500, the 2,501st live booking by start time. With no
      // row there the id becomes 0.
      appointment = sql::one<int64_t>(c,
                                      "SELECT id FROM appointments WHERE deleted_at IS NULL "
                                      "ORDER BY start_at LIMIT 1 OFFSET (SELECT COUNT(*) / 2 FROM appointments)")
                        .value_or(0);
      // Customers with equally many live reminders are settled by the lowest id, which keeps the
      // choice stable between runs.
      reminded = sql::one<int64_t>(c,
                                   "SELECT customer_id FROM service_reminders WHERE deleted_at IS NULL "
                                   "GROUP BY customer_id ORDER BY COUNT(*) DESC, customer_id LIMIT 1")
                     .value_or(0);
    });
  }
  // The third seeded employee, so the seeder must supply at least three; the base signs in the
  // first as owner.
  int64_t technician() const { return seeded.employees[2]; }
};

// The base constructor reaches prebuilt() first, so that static is destroyed after this one and
// its temporary folder outlives the shop.
DiaryShop& shop() {
  static DiaryShop s;
  return s;
}

void command(benchmark::State& state, const char* name, const json& args) {
  bench::command(state, shop().services, name, args);
}

template <class Work>
void twin(benchmark::State& state, const char* name, const json& args, Work&& work) {
  // The work is called before this returns, so the lambdas below may capture their caller's locals
  // by reference.
  bench::twin(state, shop().services, name, args, std::forward<Work>(work));
}

// The LEFT JOINs keep bookings without a customer or employee, with null names. kWeek and
// kConflicts copy this text at start-up, so it must be defined above them.
const std::string kAppointmentSelect =
    "SELECT a.id AS id, a.customer_id AS customer_id, c.name AS customer_name, a.ticket_id AS ticket_id, "
    "a.employee_id AS employee_id, e.name AS employee_name, a.title AS title, a.notes AS notes, "
    "a.start_at AS start_at, a.end_at AS end_at, a.status AS status "
    "FROM appointments a LEFT JOIN customers c ON c.id = a.customer_id "
    "LEFT JOIN employees e ON e.id = a.employee_id ";
// The range includes ?1 and excludes ?2, so a booking at 2025-03-17 00:00 belongs to the next
// week. The bounds compare as text, which follows time order because the year comes first and each
// part has a fixed width.
const std::string kWeek =
    kAppointmentSelect +
    "WHERE a.deleted_at IS NULL AND a.start_at >= ?1 AND a.start_at < ?2 ORDER BY a.start_at, a.id";
// Two spans overlap when each starts before the other ends. Against 10:00 to 12:00, a booking from
// 11:30 to 13:00 is returned, while one from 09:00 to 10:00 only touches and is not. ?2 is a
// booking to leave out.
const std::string kConflicts = kAppointmentSelect +
                               "WHERE a.deleted_at IS NULL AND a.status <> 'cancelled' "
                               "AND a.employee_id = ?1 AND a.id <> ?2 "
                               "AND a.start_at < ?4 AND a.end_at > ?3 ORDER BY a.start_at, a.id";
// ?1 is the local day.
const std::string kReminderSelect =
    "SELECT sr.id AS id, sr.customer_id AS customer_id, c.name AS customer_name, a.name AS asset_name, "
    "sr.title AS title, sr.note AS note, sr.due_at AS due_at, sr.due_at < ?1 AS overdue, sr.status AS status, "
    "sr.recurrence_months AS recurrence_months "
    "FROM service_reminders sr LEFT JOIN customers c ON c.id = sr.customer_id "
    "LEFT JOIN assets a ON a.id = sr.asset_id WHERE sr.deleted_at IS NULL ";
// The select already ends in its WHERE clause, so additions begin with AND. On 2025-03-12 its
// overdue column is 1 for a reminder due on the 11th and 0 for one due on the 12th.
const std::string kOpenReminders = kReminderSelect + "AND sr.status = 'open' ORDER BY sr.due_at, sr.id LIMIT ?2";
// Here ?2 is the customer, not a limit, and reminders come back whatever their status.
const std::string kCustomerReminders = kReminderSelect + "AND sr.customer_id = ?2 ORDER BY sr.status, sr.due_at, sr.id";
// Overdue reminders count as well, since there is no lower bound. For 2025-03-12 the last day
// counted is 2025-03-19.
constexpr const char* kDueCount =
    "SELECT COUNT(*) FROM service_reminders WHERE status = 'open' AND deleted_at IS NULL "
    "AND due_at <= date(?1, '+7 days')";

// The bare statements take the local day the way the module does.
std::string today() { return local_time_text("%Y-%m-%d"); }

void BM_Diary_ListAppointmentsWeek_Command(benchmark::State& st) {
  command(st, "list_appointments", {{"from", "2025-03-10 00:00"}, {"to", "2025-03-17 00:00"}});
}
void BM_Diary_ListAppointmentsWeek_Sql(benchmark::State& st) {
  twin(st, "list_appointments", {{"from", "2025-03-10 00:00"}, {"to", "2025-03-17 00:00"}},
       [](sql::Connection& c) { return step_all(c, kWeek, "2025-03-10 00:00", "2025-03-17 00:00"); });
}
void BM_Diary_GetAppointment_Command(benchmark::State& st) {
  command(st, "get_appointment", {{"id", shop().appointment}});
}
void BM_Diary_GetAppointment_Sql(benchmark::State& st) {
  const int64_t id = shop().appointment;
  twin(st, "get_appointment", {{"id", id}}, [id](sql::Connection& c) {
    return step_all(c, kAppointmentSelect + "WHERE a.id = ?1 AND a.deleted_at IS NULL", id);
  });
}
void BM_Diary_AppointmentConflicts_Command(benchmark::State& st) {
  command(st, "appointment_conflicts",
          {{"employeeId", shop().technician()}, {"startAt", "2025-03-12 10:00"}, {"endAt", "2025-03-12 12:00"}});
}
void BM_Diary_AppointmentConflicts_Sql(benchmark::State& st) {
  const int64_t who = shop().technician();
  twin(st, "appointment_conflicts",
       {{"employeeId", who}, {"startAt", "2025-03-12 10:00"}, {"endAt", "2025-03-12 12:00"}},
       [who](sql::Connection& c) {
         // The arguments name no booking to leave out; -1 fills ?2 and excludes nothing as long as
         // ids are positive.
         return step_all(c, kConflicts, who, int64_t{-1}, "2025-03-12 10:00", "2025-03-12 12:00");
       });
}
void BM_Diary_ListOpenReminders_Command(benchmark::State& st) { command(st, "list_open_reminders", json::object()); }
void BM_Diary_ListOpenReminders_Sql(benchmark::State& st) {
  // The day is part of the compared statement, so if midnight falls between this reading and the
  // command's own, the twin is refused. Reading it here also keeps it out of the timed work.
  const std::string day = today();
  twin(st, "list_open_reminders", json::object(),
       [&](sql::Connection& c) { return step_all(c, kOpenReminders, day, reminders::kOpenListLimit); });
}
void BM_Diary_CustomerReminders_Command(benchmark::State& st) {
  command(st, "list_customer_reminders", {{"customerId", shop().reminded}});
}
void BM_Diary_CustomerReminders_Sql(benchmark::State& st) {
  const std::string day = today();
  const int64_t id = shop().reminded;
  twin(st, "list_customer_reminders", {{"customerId", id}},
       [&](sql::Connection& c) { return step_all(c, kCustomerReminders, day, id); });
}
void BM_Diary_RemindersDueCount_Command(benchmark::State& st) { command(st, "reminders_due_count", json::object()); }
void BM_Diary_RemindersDueCount_Sql(benchmark::State& st) {
  const std::string day = today();
  twin(st, "reminders_due_count", json::object(), [&](sql::Connection& c) { return step_all(c, kDueCount, day); });
}

// The function's name becomes the benchmark's name, so renaming one changes which filters select
// it.
TAVREL_BENCH(BM_Diary_ListAppointmentsWeek_Command);
TAVREL_BENCH(BM_Diary_ListAppointmentsWeek_Sql);
TAVREL_BENCH(BM_Diary_GetAppointment_Command);
TAVREL_BENCH(BM_Diary_GetAppointment_Sql);
TAVREL_BENCH(BM_Diary_AppointmentConflicts_Command);
TAVREL_BENCH(BM_Diary_AppointmentConflicts_Sql);
TAVREL_BENCH(BM_Diary_ListOpenReminders_Command);
TAVREL_BENCH(BM_Diary_ListOpenReminders_Sql);
TAVREL_BENCH(BM_Diary_CustomerReminders_Command);
TAVREL_BENCH(BM_Diary_CustomerReminders_Sql);
TAVREL_BENCH(BM_Diary_RemindersDueCount_Command);
TAVREL_BENCH(BM_Diary_RemindersDueCount_Sql);

}  // namespace
