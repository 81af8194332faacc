// Repair tickets: writes and reads.
//
// Invariants: a ticket's number, its row and its 'created' event are written
// together or not at all, and so are a status change and its 'status' event;
// closed_at is set exactly while the ticket stands in a terminal status.
#include "repairs/tickets.h"

#include <array>

#include "core/text.h"
#include "customers/assets.h"
#include "db/db.h"
#include "db/text_index.h"

namespace tavrel::tickets {

namespace {

// The summary columns, named with TicketSummary's keys.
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

// One statement per filter kind; the search condition is fixed text with its
// pattern bound (?2 is NULL for no search, so the condition drops out).
constexpr std::string_view kSearchCondition =
    "   AND (?2 IS NULL OR c.name LIKE ?2 OR a.name LIKE ?2 OR t.reported_fault LIKE ?2\n"
    "        OR CAST(t.number AS TEXT) LIKE ?2)\n";
// Timestamps can coincide, so the id decides among equal created_at values. Without it, which rows
// fall past the limit ?1 could differ from one run to the next.
constexpr std::string_view kNewestFirst = " ORDER BY t.created_at DESC, t.id DESC LIMIT ?1";

// The list's statement for a filter, over every ticket or over the
// candidates of the trigram query ?4 alone.
enum class Filter { All, Active, Status };
// Builds the six texts once, on the first call, and then hands out references that stay valid for
// the rest of the run. A text sits at filter * 2 + narrowed, so Status over candidates is 2 * 2 +
// 1 = 5. The order of Filter's values is therefore part of the lookup.
const std::string& list_statement(Filter filter, bool narrowed) {
  static const auto texts = [] {
    std::array<std::string, 6> out;
    // DISTINCT keeps a ticket from being listed twice when the candidate query names it more than
    // once. SQLite never reorders a CROSS JOIN, so the candidates stay the outer loop and each
    // ticket is fetched by id instead of scanning the table.
    const std::string candidates = "  FROM (SELECT DISTINCT k FROM (" + db::candidates(db::Searched::Tickets, 4) +
                                   ")) m\n  CROSS JOIN tickets t ON t.id = m.k\n";
    for (int i = 0; i < 6; ++i) {
      std::string s(kSummarySelect);
      // Odd slots are the narrowed ones. The searched line must match kSummarySelect character for
      // character: if it is not found, replace throws std::out_of_range while the texts are being
      // built.
      if (i & 1) s.replace(s.find("  FROM tickets t\n"), std::string_view("  FROM tickets t\n").size(), candidates);
      // Integer division pairs the slots: 0 and 1 are All, 2 and 3 Active, 4 and 5 Status.
      const auto f = static_cast<Filter>(i / 2);
      if (f == Filter::Active) s += "   AND s.is_terminal = 0\n";
      // Only the Status texts name ?3, which is why list_tickets binds it for that filter alone.
      if (f == Filter::Status) s += "   AND t.status_key = ?3\n";
      // The narrowed texts keep the full LIKE test too: candidates only reduce the tickets looked
      // at, and this condition still decides which of them match.
      s += kSearchCondition;
      s += kNewestFirst;
      out[i] = std::move(s);
    }
    return out;
  }();
  return texts[static_cast<int>(filter) * 2 + (narrowed ? 1 : 0)];
}
// Built during static initialisation, which is sound because kSummarySelect is constexpr and so
// already in place. No LIMIT here: a customer's whole history is answered.
const std::string kListCustomer = std::string(kSummarySelect) + "   AND t.customer_id = ?1\n ORDER BY t.number DESC";

// TicketView's columns; the item's stored fields are read apart (their text
// goes through the stored-value reader) and the events by their own query.
constexpr std::string_view kTicketSelect =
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
    " WHERE t.id = ?1 AND t.deleted_at IS NULL";

// The id settles events of the same moment, so the timeline keeps insertion order. The LEFT JOIN
// keeps events that carry no employee.
constexpr std::string_view kEventsSelect =
    "SELECT ev.kind AS kind, ev.from_status AS from_status, ev.to_status AS to_status, ev.note AS note,\n"
    "       e.name AS employee_name, ev.created_at AS created_at\n"
    "  FROM ticket_events ev\n"
    "  LEFT JOIN employees e ON e.id = ev.employee_id\n"
    " WHERE ev.ticket_id = ?1\n"
    " ORDER BY ev.created_at, ev.id";

}  // namespace

// Adds only the lock and the transaction. insert_ticket opens neither, so that callers already
// inside a transaction can use it as well.
int64_t create_ticket(DbState& db, const NewTicket& input) {
  return db.with_conn([&](sql::Connection& c) { return in_transaction(c, [&] { return insert_ticket(c, input); }); });
}

int64_t insert_ticket(sql::Connection& c, const NewTicket& input) {
  // The number is taken before anything has been checked. That leaves no gap in the series only
  // because the counter's step belongs to the same transaction and goes back with it when a later
  // line throws.
  int64_t number = db::next_number(c, db::Series::Ticket);
  std::optional<std::string> initial;
  // A failing lookup and an empty result end alike: initial stays unset and the line below reports
  // it.
  try {
    initial = sql::one<std::string>(c, sql::keep,
                                    "SELECT key FROM ticket_statuses WHERE is_initial = 1 ORDER BY sort_order LIMIT 1");
  } catch (const AppError&) {
    initial.reset();
  }
  if (!initial) throw AppError::message("no initial status configured");
  // Customer, item, employees and priority are not checked here. The table's own constraints
  // refuse bad values and the insert throws: "Urgent" fails the CHECK, while "urgent" passes.
  sql::exec(c, sql::keep,
            "INSERT INTO tickets (number, customer_id, asset_id, status_key, priority, reported_fault,\n"
            "                     promised_at, assigned_employee_id, created_by)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            number, input.customer_id, input.asset_id, *initial, input.priority.value_or("normal"),
            input.reported_fault, input.promised_at, input.assigned_employee_id, input.created_by);
  // Must be read before the event insert, after which the connection would report the event's row
  // id instead.
  int64_t id = c.last_insert_rowid();
  sql::exec(c, sql::keep,
            "INSERT INTO ticket_events (ticket_id, employee_id, kind, to_status) VALUES (?1, ?2, 'created', ?3)", id,
            input.created_by, *initial);
  return id;
}

void set_ticket_status(DbState& db, int64_t ticket_id, const std::string& status_key,
                       std::optional<int64_t> employee_id) {
  db.with_conn([&](sql::Connection& c) {
    // The old key is needed twice: to notice that nothing changes, and as from_status of the event
    // once the row has been overwritten. There is no deleted_at condition, so soft-deleted tickets
    // are found too.
    auto from = sql::one<std::string>(c, "SELECT status_key FROM tickets WHERE id = ?1", ticket_id);
    if (!from) throw AppError::no_rows();
    // Leaves before the new key is looked up, so closed_at and updated_at keep their values and
    // the timeline gains no entry.
    if (*from == status_key) return;
    // The lookup fetches the flag and validates the key at once: an unknown key has no row and is
    // refused before any write.
    auto terminal = sql::one<bool>(c, "SELECT is_terminal FROM ticket_statuses WHERE key = ?1", status_key);
    if (!terminal) throw AppError::no_rows();
    in_transaction(c, [&] {
      // CASE without ELSE yields NULL. For "completed" ?2 is true and closed_at becomes now; for
      // "in_progress" it is false and closed_at is cleared.
      int changed = sql::exec(c, sql::keep,
                              "UPDATE tickets\n"
                              "   SET status_key = ?1,\n"
                              "       closed_at = CASE WHEN ?2 THEN datetime('now') END,\n"
                              "       updated_at = datetime('now')\n"
                              " WHERE id = ?3",
                              status_key, *terminal, ticket_id);
      // Throwing inside the transaction keeps an event from being written for a row that was not
      // updated.
      if (changed != 1) throw AppError::no_rows();
      sql::exec(c,
                "INSERT INTO ticket_events (ticket_id, employee_id, kind, from_status, to_status)\n"
                "VALUES (?1, ?2, 'status', ?3, ?4)",
                ticket_id, employee_id, *from, status_key);
    });
  });
}

bool update_ticket(DbState& db, int64_t id, const TicketEdit& edit) {
  return db.with_conn([&](sql::Connection& c) {
    // SQLite counts the rows matched, not the values that differ, so saving an edit identical to
    // the stored details still answers true.
    return sql::exec(c, sql::keep,
                     "UPDATE tickets\n"
                     "   SET reported_fault = ?1, diagnosis = ?2, priority = ?3, assigned_employee_id = ?4,\n"
                     "       promised_at = ?5\n"
                     " WHERE id = ?6 AND deleted_at IS NULL",
                     edit.reported_fault, edit.diagnosis, edit.priority, edit.assigned_employee_id, edit.promised_at,
                     id) == 1;
  });
}

void add_ticket_note(DbState& db, int64_t ticket_id, const std::string& note, std::optional<int64_t> employee_id) {
  db.with_conn([&](sql::Connection& c) {
    // The ticket is not looked up first; for an unknown id the insert itself throws.
    sql::exec(c, "INSERT INTO ticket_events (ticket_id, employee_id, kind, note) VALUES (?1, ?2, 'note', ?3)",
              ticket_id, employee_id, note);
  });
}

bool delete_ticket(DbState& db, int64_t id) {
  return db.with_conn([&](sql::Connection& c) {
    // Without a condition on deleted_at a second delete matches the row again and also answers
    // true. The row stays in the table, and the reads skip it by its deleted_at.
    return sql::exec(c, "UPDATE tickets SET deleted_at = datetime('now') WHERE id = ?1", id) == 1;
  });
}

std::vector<TicketSummary> list_tickets(DbState& db, const std::optional<std::string>& filter,
                                        const std::optional<std::string>& search) {
  std::optional<std::string> pattern;
  // " 1001 " becomes "%1001%", which finds 1001 and 11001. A search of white space alone leaves
  // the pattern unset, the same as no search. "%" and "_" typed by the user keep their LIKE
  // meaning.
  if (search) {
    std::string_view trimmed = text::trim_white_space(*search);
    if (!trimmed.empty()) pattern = "%" + std::string(trimmed) + "%";
  }
  // The filter is neither trimmed nor checked against the known statuses, so "Ready" or " all" is
  // taken as a key and simply matches nothing.
  const Filter f = !filter || filter->empty() || *filter == "all" ? Filter::All
                   : *filter == "active"                          ? Filter::Active
                                                                  : Filter::Status;
  const std::optional<std::string> narrow = pattern ? db::trigram_query(*pattern) : std::nullopt;
  return db.with_conn([&](sql::Connection& c) {
    // The && keeps *narrow from being read when there is no trigram query. The same flag picks the
    // statement and decides whether ?4 is bound, so the two must stay in step.
    const bool narrowed = narrow && db::few_candidates(c, db::Searched::Tickets, *narrow, kListLimit);
    sql::Stmt s(c, list_statement(f, narrowed));
    s.bind(1, kListLimit);
    // A parameter left unbound is NULL in SQLite, and that is what switches the search condition
    // off.
    if (pattern) s.bind(2, *pattern);
    if (f == Filter::Status) s.bind(3, *filter);
    if (narrowed) s.bind(4, *narrow);
    sql::RowReader<TicketSummary> reader(s);
    std::vector<TicketSummary> out;
    while (s.step()) out.push_back(reader.read(s));
    return out;
  });
}

std::vector<TicketSummary> list_customer_tickets(DbState& db, int64_t customer_id) {
  return db.with_conn([&](sql::Connection& c) { return sql::collect<TicketSummary>(c, kListCustomer, customer_id); });
}

std::optional<TicketView> get_ticket(DbState& db, int64_t id) {
  // The return type is spelled out because the lambda returns both std::nullopt and an optional,
  // which could not be deduced as one type.
  return db.with_conn([&](sql::Connection& c) -> std::optional<TicketView> {
    auto v = sql::one<TicketView>(c, kTicketSelect, id);
    if (!v) return std::nullopt;
    // The query answers an optional inside an optional: the outer one is empty when the item has
    // no row, the inner one when its fields are NULL. value_or folds both into "no text" for the
    // parser. Without an item, asset_fields keeps its default.
    if (v->asset_id)
      v->asset_fields = assets::parse_stored_json(
          sql::one<std::optional<std::string>>(c, "SELECT fields FROM assets WHERE id = ?1", *v->asset_id)
              .value_or(std::nullopt));
    // Runs under the same lock hold as the ticket's own query, so the timeline belongs to the
    // status just read.
    v->events = sql::collect<TicketEvent>(c, kEventsSelect, id);
    return v;
  });
}

std::vector<TicketStatus> list_ticket_statuses(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    return sql::collect<TicketStatus>(c,
                                      "SELECT key AS key, label AS label, is_initial AS is_initial,\n"
                                      "       is_ready AS is_ready, is_terminal AS is_terminal, color AS color\n"
                                      "  FROM ticket_statuses ORDER BY sort_order");
  });
}

DashboardCounts dashboard_counts(DbState& db) {
  return db.with_conn([](sql::Connection& c) {
    // SUM over no rows, or over NULLs alone, is NULL, hence the COALESCE to 0. A status that is
    // ready but not terminal adds to both figures: one such ticket gives open 1 and ready 1.
    auto counts =
        sql::one<DashboardCounts>(c,
                                  // The live tickets of each status are counted as they are written.
                                  "SELECT COALESCE(SUM(CASE WHEN s.is_terminal = 0 THEN n.live END), 0) AS open,\n"
                                  "       COALESCE(SUM(CASE WHEN s.is_ready = 1 THEN n.live END), 0) AS ready\n"
                                  "  FROM ticket_status_counts n JOIN ticket_statuses s ON s.key = n.status_key");
    // An aggregate without GROUP BY always yields one row, so this only guards the dereference
    // below.
    if (!counts) throw AppError::no_rows();
    return *counts;
  });
}

bool status_is_ready(DbState& db, const std::string& status_key) {
  // A failed read counts as "not ready", the same answer as for an unknown key. Only AppError is
  // turned into false.
  try {
    return db.with_conn([&](sql::Connection& c) {
      return sql::one<bool>(c, "SELECT is_ready FROM ticket_statuses WHERE key = ?1", status_key).value_or(false);
    });
  } catch (const AppError&) {
    return false;
  }
}

}  // namespace tavrel::tickets
