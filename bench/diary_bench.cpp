// The diary and reminder commands on a seeded shop (20,000 customers, 30,000
// items, 20,000 bookings over two years, 20,000 reminders over three), each
// beside the bare SQL that answers it, on the same connection. Compare the
// medians:
//
//   build/tavrel_bench --benchmark_filter=Diary --benchmark_enable_random_interleaving=true
#include <nlohmann/json.hpp>

#include "bench_shop.h"
#include "core/local_time.h"
#include "support/seed_diary.h"

namespace {

using namespace tavrel;
using json = nlohmann::json;

testing::SeedSizes shop_sizes() {
  testing::SeedSizes sizes;
  sizes.tickets = 5000;  // the diary reads no tickets; customers and items are full size
  sizes.busy_customer_tickets = 20;
  return sizes;
}

struct DiaryShop : bench::SeededShop {
  DiaryShop() : bench::SeededShop(shop_sizes(), [](bench::SeededShop& s) { testing::seed_diary(*s.db, s.seeded); }) {}
  int64_t technician() const { return seeded.employees[2]; }
};

DiaryShop& shop() {
  static DiaryShop s;
  return s;
}

void command(benchmark::State& state, const char* name, const json& args) {
  bench::command(state, shop().services, name, args);
}

template <class... A>
void bare_sql(benchmark::State& state, std::string_view sql_text, const A&... args) {
  bench::bare(state, *shop().db, sql_text, args...);
}

constexpr const char* kAppointmentSelect =
    "SELECT a.id, a.customer_id, c.name, a.ticket_id, a.employee_id, e.name, a.title, a.notes, a.start_at, "
    "a.end_at, a.status FROM appointments a LEFT JOIN customers c ON c.id = a.customer_id "
    "LEFT JOIN employees e ON e.id = a.employee_id ";

const std::string kWeek = std::string(kAppointmentSelect) +
                          "WHERE a.deleted_at IS NULL AND a.start_at >= ?1 AND a.start_at < ?2 "
                          "ORDER BY a.start_at, a.id";
const std::string kConflicts = std::string(kAppointmentSelect) +
                               "WHERE a.deleted_at IS NULL AND a.status <> 'cancelled' AND a.employee_id = ?1 "
                               "AND a.id <> ?2 AND a.start_at < ?4 AND a.end_at > ?3 ORDER BY a.start_at, a.id";
constexpr const char* kOpenReminders =
    "SELECT sr.id, sr.customer_id, c.name, a.name, sr.title, sr.note, sr.due_at, sr.due_at < ?1, sr.status, "
    "sr.recurrence_months FROM service_reminders sr LEFT JOIN customers c ON c.id = sr.customer_id "
    "LEFT JOIN assets a ON a.id = sr.asset_id WHERE sr.deleted_at IS NULL AND sr.status = 'open' "
    "ORDER BY sr.due_at, sr.id LIMIT 200";
constexpr const char* kDueCount =
    "SELECT COUNT(*) FROM service_reminders WHERE status = 'open' AND deleted_at IS NULL "
    "AND due_at <= date(?1, '+7 days')";

// The bare statements take the local day the way the module does, once per run.
std::string today() { return local_time_text("%Y-%m-%d"); }

void BM_Diary_ListAppointmentsWeek_Command(benchmark::State& st) {
  command(st, "list_appointments", {{"from", "2025-03-10 00:00"}, {"to", "2025-03-17 00:00"}});
}
void BM_Diary_ListAppointmentsWeek_Sql(benchmark::State& st) {
  bare_sql(st, kWeek, "2025-03-10 00:00", "2025-03-17 00:00");
}
void BM_Diary_AppointmentConflicts_Command(benchmark::State& st) {
  command(st, "appointment_conflicts",
          {{"employeeId", shop().technician()}, {"startAt", "2025-03-12 10:00"}, {"endAt", "2025-03-12 12:00"}});
}
void BM_Diary_AppointmentConflicts_Sql(benchmark::State& st) {
  bare_sql(st, kConflicts, shop().technician(), int64_t{-1}, "2025-03-12 10:00", "2025-03-12 12:00");
}
void BM_Diary_ListOpenReminders_Command(benchmark::State& st) { command(st, "list_open_reminders", json::object()); }
void BM_Diary_ListOpenReminders_Sql(benchmark::State& st) { bare_sql(st, kOpenReminders, today()); }
void BM_Diary_RemindersDueCount_Command(benchmark::State& st) { command(st, "reminders_due_count", json::object()); }
void BM_Diary_RemindersDueCount_Sql(benchmark::State& st) { bare_sql(st, kDueCount, today()); }

TAVREL_BENCH(BM_Diary_ListAppointmentsWeek_Command);
TAVREL_BENCH(BM_Diary_ListAppointmentsWeek_Sql);
TAVREL_BENCH(BM_Diary_AppointmentConflicts_Command);
TAVREL_BENCH(BM_Diary_AppointmentConflicts_Sql);
TAVREL_BENCH(BM_Diary_ListOpenReminders_Command);
TAVREL_BENCH(BM_Diary_ListOpenReminders_Sql);
TAVREL_BENCH(BM_Diary_RemindersDueCount_Command);
TAVREL_BENCH(BM_Diary_RemindersDueCount_Sql);

}  // namespace
