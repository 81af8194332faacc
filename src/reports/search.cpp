// The global search. Each kind is one query that selects the SearchHit
// fields under their keys, so the labels are built in the statement and the
// rows read straight into hits. A text counts as present when something other
// than white space is left after trimming; the stored value is shown as it is.
#include "reports/search.h"

#include <array>

namespace tavrel::search {

namespace {

// SQLite's trim() removes only spaces unless told which characters to take.
#define TAVREL_NON_BLANK(col) "trim(" col ", ' ' || char(9, 10, 11, 12, 13)) <> ''"

// ?1 the pattern, ?2 the limit.
constexpr std::array<std::string_view, 5> kQueries = {
    "SELECT 'customer' AS kind, name AS label, "
    "CASE WHEN " TAVREL_NON_BLANK("phone") " THEN phone ELSE email END AS sublabel, "
    "'/customers/' || id AS route, 'customers' AS area "
    "FROM customers WHERE deleted_at IS NULL AND (name LIKE ?1 OR phone LIKE ?1 OR email LIKE ?1) "
    "ORDER BY name, id LIMIT ?2",

    // The customer is joined whether or not it is deleted.
    "SELECT 'repair' AS kind, '#' || t.number || ' \xC2\xB7 ' || c.name AS label, "
    "CASE WHEN " TAVREL_NON_BLANK("t.reported_fault") " THEN t.reported_fault END AS sublabel, "
    "'/tickets/' || t.id AS route, 'repairs' AS area "
    "FROM tickets t JOIN customers c ON c.id = t.customer_id WHERE t.deleted_at IS NULL AND "
    "(CAST(t.number AS TEXT) LIKE ?1 OR t.reported_fault LIKE ?1 OR c.name LIKE ?1) "
    "ORDER BY t.id DESC LIMIT ?2",

    "SELECT 'product' AS kind, name AS label, CASE WHEN " TAVREL_NON_BLANK("sku") " THEN sku END AS sublabel, "
    "'/inventory' AS route, 'inventory' AS area "
    "FROM products WHERE deleted_at IS NULL AND (name LIKE ?1 OR sku LIKE ?1 OR barcode LIKE ?1) "
    "ORDER BY name, id LIMIT ?2",

    "SELECT d.kind AS kind, CASE WHEN d.kind = 'invoice' THEN 'Invoice #' ELSE 'Quote #' END || d.number AS label, "
    "CASE WHEN " TAVREL_NON_BLANK("c.name") " THEN c.name END AS sublabel, "
    "'/' || d.kind || 's/' || d.id AS route, d.kind || 's' AS area "
    "FROM documents d LEFT JOIN customers c ON c.id = d.customer_id WHERE d.deleted_at IS NULL AND "
    "(CAST(d.number AS TEXT) LIKE ?1 OR c.name LIKE ?1) "
    "ORDER BY d.id DESC LIMIT ?2",

    // The second line carries the start date, the first ten characters of
    // the stored start time.
    "SELECT 'appointment' AS kind, a.title AS label, "
    "CASE WHEN " TAVREL_NON_BLANK("c.name") " THEN substr(a.start_at, 1, 10) || ' \xC2\xB7 ' || c.name "
    "ELSE substr(a.start_at, 1, 10) END AS sublabel, '/calendar' AS route, 'appointments' AS area "
    "FROM appointments a LEFT JOIN customers c ON c.id = a.customer_id WHERE a.deleted_at IS NULL AND "
    "(a.title LIKE ?1 OR a.notes LIKE ?1 OR c.name LIKE ?1) "
    "ORDER BY a.start_at DESC, a.id DESC LIMIT ?2",
};

#undef TAVREL_NON_BLANK

}  // namespace

std::vector<SearchHit> global_search(DbState& db, const std::string& pattern, int64_t limit) {
  return db.with_conn([&](sql::Connection& c) {
    std::vector<SearchHit> hits;
    for (std::string_view q : kQueries) {
      auto kind = sql::collect<SearchHit>(c, q, pattern, limit);
      hits.insert(hits.end(), std::make_move_iterator(kind.begin()), std::make_move_iterator(kind.end()));
    }
    return hits;
  });
}

}  // namespace tavrel::search
