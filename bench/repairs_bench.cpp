// The repairs commands on the prebuilt shop (20,000 customers, 30,000 items,
// 50,000 tickets with 4-8 events, 30 % closed, 5 % deleted, at the shop scale), each beside the
// bare SQL that answers it, run on the same connection. Compare the medians:
//
//   build/tavrel_bench --benchmark_filter=Repairs --benchmark_enable_random_interleaving=true
#include <nlohmann/json.hpp>

#include "bench_twin.h"
#include "db/text_index.h"
#include "repairs/tickets.h"

namespace {

using namespace tavrel;
using json = nlohmann::json;
using bench::step_all;

// The prebuilt shop, with one ticket given a timeline of 50 events.
struct Shop : bench::SeededShop {
  // The id of the ticket that got the long timeline, set in the constructor body and read by the
  // get_ticket pair.
  int64_t long_ticket = 0;
  int64_t long_ticket_asset = 0;  // 0 when the ticket has no item

  // The callback is handed only the base shop, so it can't store into long_ticket. The body
  // therefore picks the ticket again with the same expression; the two must stay equal, or the
  // get_ticket pair would read a ticket whose timeline was not lengthened.
  Shop()
      : bench::SeededShop([](bench::SeededShop& s) {
          // The middle ticket of the seeded list: with 50,000 tickets, index 25,000.
          int64_t id = s.seeded.tickets[s.seeded.tickets.size() / 2];
          auto view = tickets::get_ticket(*s.db, id);
          // Counts on from the events the ticket already has: with 6 of them, n runs from 6 to 49
          // and adds 44 notes. A ticket that already has 50 or more gets none, so filling the same
          // database again would not make it grow.
          for (size_t n = view ? view->events.size() : 0; n < 50; ++n)
            tickets::add_ticket_note(*s.db, id, "Progress note " + std::to_string(n), s.seeded.employees.front());
        }) {
    long_ticket = seeded.tickets[seeded.tickets.size() / 2];
    long_ticket_asset = tickets::get_ticket(*db, long_ticket)->asset_id.value_or(0);
  }
};

// Built by the first caller and shared by every benchmark below. Callers pass shop().services as
// an argument, so the shop is complete before the shared runner starts.
Shop& shop() {
  static Shop s;
  return s;
}

void command(benchmark::State& state, const char* name, const json& args) {
  bench::command(state, shop().services, name, args);
}

// The twin of `name` with `args`: `work` steps the statements the module runs.
template <class Work>
void twin(benchmark::State& state, const char* name, const json& args, Work&& work) {
  bench::twin(state, shop().services, name, args, std::forward<Work>(work));
}

// The module's statements, text for text.
constexpr std::string_view kSummarySelect =
    "SELECT t.id AS id, t.number AS number, t.customer_id AS customer_id, c.name AS customer_name,\n"
    "       a.name AS asset_name, t.status_key AS status_key, s.label AS status_label,\n"
    "       s.color AS status_color, t.priority AS priority, t.promised_at AS promised_at,\n"
    "       e.name AS assigned_name, t.created_at AS created_at\n"
    "  FROM tickets t\n"
    "  JOIN customers c ON c.id = t.customer_id\n"
    "  JOIN ticket_statuses s ON s.key = t.status_key\n"
    "  LEFT JOIN assets a ON a.id = t.asset_id\n"
    "  LEFT JOIN employees e ON e.id = t.assigned_employee_id\n"
    " WHERE t.deleted_at IS NULL\n";
// With ?2 null the first test is true for every row, so the same text serves lists with and
// without a search. An item name missing from the LEFT JOIN makes its LIKE null, which does not
// stop another column from matching. The number is compared as text, so %1001% finds 1001 and also
// 11001. The text opens with AND because it is appended to a WHERE clause.
constexpr std::string_view kSearchCondition =
    "   AND (?2 IS NULL OR c.name LIKE ?2 OR a.name LIKE ?2 OR t.reported_fault LIKE ?2\n"
    "        OR CAST(t.number AS TEXT) LIKE ?2)\n";
// The id settles the order of tickets created at the same time, so that the limit cuts at a
// definite row.
constexpr std::string_view kNewestFirst = " ORDER BY t.created_at DESC, t.id DESC LIMIT ?1";

// The three list statements share their numbering: ?1 the limit, ?2 the pattern, ?3 the status key
// where there is one. search_all adds ?4, so a new parameter must not take that number.
const std::string kAll = std::string(kSummarySelect) + std::string(kSearchCondition) + std::string(kNewestFirst);
const std::string kActive = std::string(kSummarySelect) + "   AND s.is_terminal = 0\n" + std::string(kSearchCondition) +
                            std::string(kNewestFirst);
const std::string kStatus = std::string(kSummarySelect) + "   AND t.status_key = ?3\n" + std::string(kSearchCondition) +
                            std::string(kNewestFirst);
// Here ?1 is the customer's id, not the limit: this list has neither a search nor a limit.
const std::string kCustomer = std::string(kSummarySelect) + "   AND t.customer_id = ?1\n ORDER BY t.number DESC";

// Bound to ?2 as null, which switches the search condition off.
const std::optional<std::string> kNoSearch;

// A search's statement as the command chooses it: over the candidates of the
// trigram query ?4 when they are few, else over every ticket.
size_t search_all(sql::Connection& c, const std::string& list, const std::string& pattern,
                  const std::optional<std::string>& status = std::nullopt) {
  const auto narrow = db::trigram_query(pattern);
  // The missing query is tested first, because few_candidates needs its value. Either way out of
  // the narrowed form runs the unchanged list.
  if (!narrow || !db::few_candidates(c, db::Searched::Tickets, *narrow, tickets::kListLimit))
    return status ? step_all(c, list, tickets::kListLimit, pattern, *status)
                  : step_all(c, list, tickets::kListLimit, pattern);
  // A copy, since the list statements are shared by all the runs.
  std::string narrowed = list;
  const std::string_view from = "  FROM tickets t\n";
  // Only the FROM line is replaced; the joins, the LIKE conditions and the order stay, so each
  // candidate is still checked against the pattern. DISTINCT keeps a ticket found more than once
  // from being listed twice, and CROSS JOIN makes SQLite read the candidates as the outer loop.
  // The searched text must match the line in kSummarySelect exactly, spaces and newline included,
  // or find returns npos and replace throws.
  narrowed.replace(narrowed.find(from), from.size(),
                   "  FROM (SELECT DISTINCT k FROM (" + db::candidates(db::Searched::Tickets, 4) +
                       ")) m\n  CROSS JOIN tickets t ON t.id = m.k\n");
  // The trigram query must land on ?4, so without a status a null fills the place of ?3, which
  // such a list does not mention.
  return status ? step_all(c, narrowed, tickets::kListLimit, pattern, *status, *narrow)
                : step_all(c, narrowed, tickets::kListLimit, pattern, sql::null, *narrow);
}

void BM_Repairs_ListTickets_Command(benchmark::State& st) { command(st, "list_tickets", json::object()); }
void BM_Repairs_ListTickets_Sql(benchmark::State& st) {
  twin(st, "list_tickets", json::object(),
       [](sql::Connection& c) { return step_all(c, kAll, tickets::kListLimit, kNoSearch); });
}
void BM_Repairs_ListActive_Command(benchmark::State& st) { command(st, "list_tickets", {{"filter", "active"}}); }
void BM_Repairs_ListActive_Sql(benchmark::State& st) {
  twin(st, "list_tickets", {{"filter", "active"}},
       [](sql::Connection& c) { return step_all(c, kActive, tickets::kListLimit, kNoSearch); });
}
void BM_Repairs_ListReady_Command(benchmark::State& st) { command(st, "list_tickets", {{"filter", "ready"}}); }
// The filter's word is itself the status key bound to ?3.
void BM_Repairs_ListReady_Sql(benchmark::State& st) {
  twin(st, "list_tickets", {{"filter", "ready"}},
       [](sql::Connection& c) { return step_all(c, kStatus, tickets::kListLimit, kNoSearch, "ready"); });
}
void BM_Repairs_SearchText_Command(benchmark::State& st) { command(st, "list_tickets", {{"search", "iphone"}}); }
void BM_Repairs_SearchText_Sql(benchmark::State& st) {
  twin(st, "list_tickets", {{"search", "iphone"}}, [](sql::Connection& c) { return search_all(c, kAll, "%iphone%"); });
}
void BM_Repairs_SearchNumber_Command(benchmark::State& st) { command(st, "list_tickets", {{"search", " 1001 "}}); }
// The command gets the term with spaces around it and the twin's pattern has none: the pair does
// the same search because surrounding spaces don't count.
void BM_Repairs_SearchNumber_Sql(benchmark::State& st) {
  twin(st, "list_tickets", {{"search", " 1001 "}}, [](sql::Connection& c) { return search_all(c, kAll, "%1001%"); });
}
void BM_Repairs_SearchActive_Command(benchmark::State& st) {
  command(st, "list_tickets", {{"filter", "active"}, {"search", "screen"}});
}
void BM_Repairs_SearchActive_Sql(benchmark::State& st) {
  twin(st, "list_tickets", {{"filter", "active"}, {"search", "screen"}},
       [](sql::Connection& c) { return search_all(c, kActive, "%screen%"); });
}
void BM_Repairs_CustomerTickets_Command(benchmark::State& st) {
  command(st, "list_customer_tickets", {{"customerId", shop().seeded.busy_customer}});
}
void BM_Repairs_CustomerTickets_Sql(benchmark::State& st) {
  // Read before the twin starts and captured by value, so the measured work does not go through
  // shop().
  const int64_t id = shop().seeded.busy_customer;
  twin(st, "list_customer_tickets", {{"customerId", id}},
       [id](sql::Connection& c) { return step_all(c, kCustomer, id); });
}

// The ticket, its item's stored fields, then its timeline.
void BM_Repairs_GetTicket_Command(benchmark::State& st) { command(st, "get_ticket", {{"id", shop().long_ticket}}); }
void BM_Repairs_GetTicket_Sql(benchmark::State& st) {
  const int64_t id = shop().long_ticket;
  // Taken from the shop because step_all returns only a size, not the asset id that the first
  // statement reads.
  const int64_t asset = shop().long_ticket_asset;
  twin(st, "get_ticket", {{"id", id}}, [id, asset](sql::Connection& c) {
    size_t n = step_all(c,
                        "SELECT t.id AS id, t.number AS number, t.status_key AS status_key, s.label AS status_label,\n"
                        "       s.color AS status_color, t.priority AS priority, t.reported_fault AS reported_fault,\n"
                        "       t.diagnosis AS diagnosis, t.promised_at AS promised_at, t.created_at AS created_at,\n"
                        "       t.closed_at AS closed_at, t.customer_id AS customer_id, c.name AS customer_name,\n"
                        "       c.phone AS customer_phone, c.email AS customer_email, t.asset_id AS asset_id,\n"
                        "       a.name AS asset_name, ty.label AS asset_type_label,\n"
                        "       t.assigned_employee_id AS assigned_employee_id, e.name AS assigned_name\n"
                        "  FROM tickets t\n"
                        "  JOIN ticket_statuses s ON s.key = t.status_key\n"
                        "  JOIN customers c ON c.id = t.customer_id\n"
                        "  LEFT JOIN assets a ON a.id = t.asset_id\n"
                        "  LEFT JOIN asset_types ty ON ty.id = a.asset_type_id\n"
                        "  LEFT JOIN employees e ON e.id = t.assigned_employee_id\n"
                        " WHERE t.id = ?1 AND t.deleted_at IS NULL",
                        id);
    // An id of 0 stands for a ticket without an item, and then only the ticket and its timeline
    // are read.
    if (asset) n += step_all(c, "SELECT fields FROM assets WHERE id = ?1", asset);
    // At least 50 events come back for this ticket; the event id orders those with the same time.
    return n +
           step_all(
               c,
               "SELECT ev.kind AS kind, ev.from_status AS from_status, ev.to_status AS to_status, ev.note AS note,\n"
               "       e.name AS employee_name, ev.created_at AS created_at\n"
               "  FROM ticket_events ev\n"
               "  LEFT JOIN employees e ON e.id = ev.employee_id\n"
               " WHERE ev.ticket_id = ?1\n"
               " ORDER BY ev.created_at, ev.id",
               id);
  });
}

void BM_Repairs_Statuses_Command(benchmark::State& st) { command(st, "list_ticket_statuses", json::object()); }
void BM_Repairs_Statuses_Sql(benchmark::State& st) {
  twin(st, "list_ticket_statuses", json::object(), [](sql::Connection& c) {
    return step_all(c,
                    "SELECT key AS key, label AS label, is_initial AS is_initial,\n"
                    "       is_ready AS is_ready, is_terminal AS is_terminal, color AS color\n"
                    "  FROM ticket_statuses ORDER BY sort_order");
  });
}

void BM_Repairs_DashboardCounts_Command(benchmark::State& st) { command(st, "dashboard_counts", json::object()); }
void BM_Repairs_DashboardCounts_Sql(benchmark::State& st) {
  // Adds up the kept count of each status instead of reading the tickets. A CASE without ELSE
  // gives null, which SUM skips, and COALESCE turns a sum over nothing into 0. With 3 live tickets
  // in an open status, 2 in a ready one that is not terminal and 9 in a terminal one, open is 5
  // and ready is 2: ready tickets count in both.
  twin(st, "dashboard_counts", json::object(), [](sql::Connection& c) {
    return step_all(c,
                    "SELECT COALESCE(SUM(CASE WHEN s.is_terminal = 0 THEN n.live END), 0) AS open,\n"
                    "       COALESCE(SUM(CASE WHEN s.is_ready = 1 THEN n.live END), 0) AS ready\n"
                    "  FROM ticket_status_counts n JOIN ticket_statuses s ON s.key = n.status_key");
  });
}

// A benchmark runs only if it is registered here, and its name must contain Repairs for the filter
// above to select it.
TAVREL_BENCH(BM_Repairs_ListTickets_Command);
TAVREL_BENCH(BM_Repairs_ListTickets_Sql);
TAVREL_BENCH(BM_Repairs_ListActive_Command);
TAVREL_BENCH(BM_Repairs_ListActive_Sql);
TAVREL_BENCH(BM_Repairs_ListReady_Command);
TAVREL_BENCH(BM_Repairs_ListReady_Sql);
TAVREL_BENCH(BM_Repairs_SearchText_Command);
TAVREL_BENCH(BM_Repairs_SearchText_Sql);
TAVREL_BENCH(BM_Repairs_SearchNumber_Command);
TAVREL_BENCH(BM_Repairs_SearchNumber_Sql);
TAVREL_BENCH(BM_Repairs_SearchActive_Command);
TAVREL_BENCH(BM_Repairs_SearchActive_Sql);
TAVREL_BENCH(BM_Repairs_CustomerTickets_Command);
TAVREL_BENCH(BM_Repairs_CustomerTickets_Sql);
TAVREL_BENCH(BM_Repairs_GetTicket_Command);
TAVREL_BENCH(BM_Repairs_GetTicket_Sql);
TAVREL_BENCH(BM_Repairs_Statuses_Command);
TAVREL_BENCH(BM_Repairs_Statuses_Sql);
TAVREL_BENCH(BM_Repairs_DashboardCounts_Command);
TAVREL_BENCH(BM_Repairs_DashboardCounts_Sql);

}  // namespace
