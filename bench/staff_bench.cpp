// Cost of one sign-in with a stored Argon2id password (the hash parameters
// of employees.h) and of one permission check; the staff and audit reads on a
// seeded shop, each beside the bare SQL that answers it, on the same
// connection:
//
//   build/tavrel_bench --benchmark_filter=Staff --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include "bench_twin.h"
#include "staff/audit.h"
#include "staff/employees.h"
#include "staff/session.h"
#include "support/test_app.h"

namespace {

using namespace tavrel;
using bench::json;
// The whole sign-in path is timed: the employee is looked up by id in a real database and the
// password checked against the stored hash. The read-out is in milliseconds because the hash is
// slow by design.
void BM_SignInWithPassword(benchmark::State& state) {
  // The app and the employee are set up before the loop, so the hashing done when the password is
  // first stored stays out of the timing.
  testing::CommandApp b;
  int64_t id = employees::create_employee(*b.db, NewEmployee{"Olive", "owner", std::string("correct horse")});
  const std::optional<std::string> password = "correct horse";
  for (auto _ : state) benchmark::DoNotOptimize(employees::sign_in_employee(*b.db, id, password));
}
BENCHMARK(BM_SignInWithPassword)->Unit(benchmark::kMillisecond);

// The hash alone, with no database, to be read beside the sign-in row: it shows how much of a
// sign-in is hashing.
void BM_HashPassword(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(employees::hash_password("correct horse"));
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond);

// The check gets only the session state, no database. The loop asks for "repairs", the one entry
// set to true, so it times a granted request and not a refusal.
void BM_AreaCheck(benchmark::State& state) {
  SessionState st;
  session::set_signed_in(st, 2, "technician",
                         nlohmann::json{{"repairs", true}, {"pos", false}, {"action.delete", false}});
  for (auto _ : state) session::require_area(st, "repairs");
}
BENCHMARK(BM_AreaCheck);

// A small shop whose audit log and sign-in log have some history.
bench::SeededShop& shop() {
  // Built once, on the first call, and shared by the rows that use it. That call is made while a
  // row prepares its arguments, before its timed loop starts.
  static bench::SeededShop s(
      testing::SeedSizes{.customers = 200, .items = 200, .tickets = 200, .busy_customer_tickets = 5},
      [](bench::SeededShop& s) {
        // 3000 entries against the audit read's limit of 300, so the read has to stop early in a
        // longer log.
        for (int64_t i = 0; i < 3000; ++i) audit::record_action(*s.db, s.session, "update_ticket", "ticket", i, "");
        // One transaction holds all 300 sign-in events, which avoids a commit for each; the
        // sign-in read takes the newest 200 of them.
        s.db->with_conn([&](sql::Connection& c) {
          sql::Transaction tx(c);
          for (int i = 0; i < 300; ++i)
            employees::record_login_event(c, s.seeded.employees.front(), "Owner", "owner", "success");
          tx.commit();
        });
      });
  return s;
}

template <class Work>
void twin(benchmark::State& state, const char* name, const json& args, Work&& work) {
  bench::twin(state, shop().services, name, args, std::forward<Work>(work));
}

void BM_Staff_ListEmployees_Command(benchmark::State& st) {
  bench::command(st, shop().services, "list_employees", json::object());
}
void BM_Staff_ListEmployees_Sql(benchmark::State& st) {
  // The CASE ranks owner 0, manager 1, technician 2 and any other role 3; names order the rows
  // within a rank. The hash itself is not selected, only whether one is set.
  twin(st, "list_employees", json::object(), [](sql::Connection& c) {
    return bench::step_all(c,
                           "SELECT id, name, role, pin_hash IS NOT NULL AS has_pin, active, permissions, avatar, "
                           "locked FROM employees WHERE deleted_at IS NULL ORDER BY CASE role WHEN 'owner' THEN 0 "
                           "WHEN 'manager' THEN 1 WHEN 'technician' THEN 2 ELSE 3 END, name");
  });
}
void BM_Staff_ListAudit_Command(benchmark::State& st) {
  bench::command(st, shop().services, "list_audit", json::object());
}
void BM_Staff_ListAudit_Sql(benchmark::State& st) {
  // Newest first by id; the limit is bound as a parameter.
  twin(st, "list_audit", json::object(), [](sql::Connection& c) {
    return bench::step_all(c,
                           "SELECT id, created_at AS at, actor_name, action, entity, entity_id, detail "
                           "FROM audit_log ORDER BY id DESC LIMIT ?1",
                           int64_t{300});
  });
}
void BM_Staff_ListLoginEvents_Command(benchmark::State& st) {
  bench::command(st, shop().services, "list_login_events", json::object());
}
void BM_Staff_ListLoginEvents_Sql(benchmark::State& st) {
  twin(st, "list_login_events", json::object(), [](sql::Connection& c) {
    return bench::step_all(
        c, "SELECT id, employee_id, employee_name, role, outcome, at FROM login_events ORDER BY id DESC LIMIT ?1",
        int64_t{200});
  });
}

// Each command is registered next to its SQL twin, and the shared prefix lets a filter of Staff
// pick these rows.
TAVREL_BENCH(BM_Staff_ListEmployees_Command);
TAVREL_BENCH(BM_Staff_ListEmployees_Sql);
TAVREL_BENCH(BM_Staff_ListAudit_Command);
TAVREL_BENCH(BM_Staff_ListAudit_Sql);
TAVREL_BENCH(BM_Staff_ListLoginEvents_Command);
TAVREL_BENCH(BM_Staff_ListLoginEvents_Sql);

}  // namespace

BENCHMARK_MAIN();
