// The repairs commands on a seeded shop (20,000 customers, 30,000 items,
// 50,000 tickets with 3-5 events, 30 % closed, 5 % deleted), each beside the
// bare SQL that answers it, run on the same connection. Compare the medians:
//
//   build/tavrel_bench --benchmark_filter=Repairs --benchmark_enable_random_interleaving=true
#include <nlohmann/json.hpp>

#include "bench_shop.h"
#include "repairs/tickets.h"

namespace {

using namespace tavrel;
using json = nlohmann::json;

// One seeded shop for every benchmark of this file, with one ticket given a
// timeline of 50 events.
struct Shop : bench::SeededShop {
  int64_t long_ticket = 0;

  Shop()
      : bench::SeededShop({}, [](bench::SeededShop& s) {
          int64_t id = s.seeded.tickets[s.seeded.tickets.size() / 2];
          auto view = tickets::get_ticket(*s.db, id);
          for (size_t n = view ? view->events.size() : 0; n < 50; ++n)
            tickets::add_ticket_note(*s.db, id, "Progress note " + std::to_string(n), s.seeded.employees.front());
        }) {
    long_ticket = seeded.tickets[seeded.tickets.size() / 2];
  }
};

Shop& shop() {
  static Shop s;
  return s;
}

void command(benchmark::State& state, const char* name, const json& args) {
  bench::command(state, shop().services, name, args);
}

template <class... A>
void bare(benchmark::State& state, const std::string& sql_text, const A&... args) {
  bench::bare(state, *shop().db, sql_text, args...);
}

constexpr const char* kSummary =
    "SELECT t.id, t.number, t.customer_id, c.name, a.name, t.status_key, s.label, s.color, t.priority,\n"
    "       t.promised_at, e.name, t.created_at\n"
    "  FROM tickets t JOIN customers c ON c.id = t.customer_id JOIN ticket_statuses s ON s.key = t.status_key\n"
    "  LEFT JOIN assets a ON a.id = t.asset_id LEFT JOIN employees e ON e.id = t.assigned_employee_id\n"
    " WHERE t.deleted_at IS NULL\n";

const std::string kAll = std::string(kSummary) + " ORDER BY t.created_at DESC, t.id DESC LIMIT 300";
const std::string kActive = std::string(kSummary) + " AND s.is_terminal = 0 ORDER BY t.created_at DESC, t.id DESC LIMIT 300";
const std::string kSearch = std::string(kSummary) +
                            " AND (c.name LIKE ?1 OR a.name LIKE ?1 OR t.reported_fault LIKE ?1 OR "
                            "CAST(t.number AS TEXT) LIKE ?1) ORDER BY t.created_at DESC, t.id DESC LIMIT 300";
const std::string kCustomer = std::string(kSummary) + " AND t.customer_id = ?1 ORDER BY t.number DESC";

void BM_Repairs_ListTickets_Command(benchmark::State& st) { command(st, "list_tickets", json::object()); }
void BM_Repairs_ListTickets_Sql(benchmark::State& st) { bare(st, kAll); }
void BM_Repairs_ListActive_Command(benchmark::State& st) { command(st, "list_tickets", {{"filter", "active"}}); }
void BM_Repairs_ListActive_Sql(benchmark::State& st) { bare(st, kActive); }
void BM_Repairs_SearchText_Command(benchmark::State& st) { command(st, "list_tickets", {{"search", "iphone"}}); }
void BM_Repairs_SearchText_Sql(benchmark::State& st) { bare(st, kSearch, std::string("%iphone%")); }
void BM_Repairs_SearchNumber_Command(benchmark::State& st) { command(st, "list_tickets", {{"search", " 1001 "}}); }
void BM_Repairs_SearchNumber_Sql(benchmark::State& st) { bare(st, kSearch, std::string("%1001%")); }
void BM_Repairs_CustomerTickets_Command(benchmark::State& st) {
  command(st, "list_customer_tickets", {{"customerId", shop().seeded.busy_customer}});
}
void BM_Repairs_CustomerTickets_Sql(benchmark::State& st) { bare(st, kCustomer, shop().seeded.busy_customer); }

void BM_Repairs_GetTicket_Command(benchmark::State& st) { command(st, "get_ticket", {{"id", shop().long_ticket}}); }
void BM_Repairs_GetTicket_Sql(benchmark::State& st) {
  Shop& s = shop();
  for (auto _ : st) {
    size_t bytes = s.db->with_conn([&](sql::Connection& c) {
      size_t n = 0;
      sql::Stmt t(c,
                  "SELECT t.id, t.number, t.status_key, s.label, s.color, t.priority, t.reported_fault, t.diagnosis,\n"
                  "       t.promised_at, t.created_at, t.closed_at, t.customer_id, c.name, c.phone, c.email,\n"
                  "       t.asset_id, a.name, ty.label, a.fields, t.assigned_employee_id, e.name\n"
                  "  FROM tickets t JOIN ticket_statuses s ON s.key = t.status_key\n"
                  "  JOIN customers c ON c.id = t.customer_id LEFT JOIN assets a ON a.id = t.asset_id\n"
                  "  LEFT JOIN asset_types ty ON ty.id = a.asset_type_id\n"
                  "  LEFT JOIN employees e ON e.id = t.assigned_employee_id\n"
                  " WHERE t.id = ?1 AND t.deleted_at IS NULL");
      t.bind(1, s.long_ticket);
      while (t.step())
        for (int i = 0; i < t.columns(); ++i) n += t.text(i).size();
      sql::Stmt ev(c,
                   "SELECT ev.kind, ev.from_status, ev.to_status, ev.note, e.name, ev.created_at\n"
                   "  FROM ticket_events ev LEFT JOIN employees e ON e.id = ev.employee_id\n"
                   " WHERE ev.ticket_id = ?1 ORDER BY ev.created_at, ev.id");
      ev.bind(1, s.long_ticket);
      while (ev.step())
        for (int i = 0; i < ev.columns(); ++i) n += ev.text(i).size();
      return n;
    });
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_Repairs_DashboardCounts_Command(benchmark::State& st) { command(st, "dashboard_counts", json::object()); }
void BM_Repairs_DashboardCounts_Sql(benchmark::State& st) {
  bare(st,
       "SELECT SUM(s.is_terminal = 0), SUM(s.is_ready = 1)\n"
       "  FROM tickets t JOIN ticket_statuses s ON s.key = t.status_key WHERE t.deleted_at IS NULL");
}

TAVREL_BENCH(BM_Repairs_ListTickets_Command);
TAVREL_BENCH(BM_Repairs_ListTickets_Sql);
TAVREL_BENCH(BM_Repairs_ListActive_Command);
TAVREL_BENCH(BM_Repairs_ListActive_Sql);
TAVREL_BENCH(BM_Repairs_SearchText_Command);
TAVREL_BENCH(BM_Repairs_SearchText_Sql);
TAVREL_BENCH(BM_Repairs_SearchNumber_Command);
TAVREL_BENCH(BM_Repairs_SearchNumber_Sql);
TAVREL_BENCH(BM_Repairs_CustomerTickets_Command);
TAVREL_BENCH(BM_Repairs_CustomerTickets_Sql);
TAVREL_BENCH(BM_Repairs_GetTicket_Command);
TAVREL_BENCH(BM_Repairs_GetTicket_Sql);
TAVREL_BENCH(BM_Repairs_DashboardCounts_Command);
TAVREL_BENCH(BM_Repairs_DashboardCounts_Sql);

}  // namespace
