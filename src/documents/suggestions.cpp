// Line-item suggestions: the newest matching lines read in one or two
// statements, then one pass in memory.
//
// The first read takes only the lines of sales and documents made at or after
// a cut-off: the time of the kRecentParents-th newest sale or document,
// whichever is later. Both branches walk their parents newest first along the
// creation-time indexes and stop at kLinesRead rows. When that window holds
// kLinesRead matching lines they are the answer's lines, since every line
// outside it belongs to an older parent and so comes after all of them. When
// it holds fewer (a text few lines contain) and older parents exist, the
// second read matches every line first and orders only the matches, which
// reads each line once instead of seeking the lines of every parent in turn;
// for a text of three characters or more it reads only the lines the trigram
// index gives as candidates (db/text_index.h).
#include "documents/suggestions.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <unordered_set>

#include "db/text_index.h"

namespace tavrel::suggestions {

namespace {

struct Line {
  std::string description;
  double unit_price = 0;
  bool taxable = false;
  std::string created_at;
};
TAVREL_RECORD(Line, REQ(description), REQ(unit_price), REQ(taxable), REQ(created_at))

// The later of the two parents' times at the given offset from the newest;
// null when both tables hold fewer rows. Deleted parents count too: any time
// is a sound cut-off, and these are read from the indexes alone.
constexpr std::string_view kCutOff =
    "SELECT MAX(t) FROM (\n"
    "  SELECT (SELECT created_at FROM sales ORDER BY created_at DESC LIMIT 1 OFFSET ?1) AS t\n"
    "  UNION ALL\n"
    "  SELECT (SELECT created_at FROM documents ORDER BY created_at DESC LIMIT 1 OFFSET ?1))";

// ?1 the query, ?2 its pattern, ?3 how many lines, ?4 the cut-off ('' for
// none). Ties on the parent's time go to the sale, then to the newer parent,
// then to the later line. CROSS JOIN keeps the parents outside, walked along
// their creation-time index: the planner cannot tell how few parents the
// cut-off leaves and would otherwise scan every line.
constexpr std::string_view kRecentLines =
    "SELECT description, unit_price, taxable, created_at FROM (\n"
    "  SELECT * FROM (\n"
    "    SELECT si.description AS description, si.unit_price AS unit_price, si.taxable AS taxable,\n"
    "           s.created_at AS created_at, 0 AS source, s.id AS parent, si.id AS line\n"
    "      FROM sales s CROSS JOIN sale_items si ON si.sale_id = s.id\n"
    "     WHERE s.created_at >= ?4 AND s.deleted_at IS NULL AND (?1 = '' OR si.description LIKE ?2)\n"
    "     ORDER BY s.created_at DESC, s.id DESC, si.id DESC LIMIT ?3)\n"
    "  UNION ALL\n"
    "  SELECT * FROM (\n"
    "    SELECT di.description, di.unit_price, di.taxable, d.created_at, 1, d.id, di.id\n"
    "      FROM documents d CROSS JOIN document_items di ON di.document_id = d.id\n"
    "     WHERE d.created_at >= ?4 AND d.deleted_at IS NULL AND (?1 = '' OR di.description LIKE ?2)\n"
    "     ORDER BY d.created_at DESC, d.id DESC, di.id DESC LIMIT ?3))\n"
    " ORDER BY created_at DESC, source, parent DESC, line DESC LIMIT ?3";

// The same lines from every parent, each line table scanned first (CROSS JOIN
// keeps that order) and its parent looked up for the matches only.
constexpr std::string_view kEveryLine =
    "SELECT description, unit_price, taxable, created_at FROM (\n"
    "  SELECT * FROM (\n"
    "    SELECT si.description AS description, si.unit_price AS unit_price, si.taxable AS taxable,\n"
    "           s.created_at AS created_at, 0 AS source, s.id AS parent, si.id AS line\n"
    "      FROM sale_items si CROSS JOIN sales s ON s.id = si.sale_id\n"
    "     WHERE s.deleted_at IS NULL AND (?1 = '' OR si.description LIKE ?2)\n"
    "     ORDER BY s.created_at DESC, s.id DESC, si.id DESC LIMIT ?3)\n"
    "  UNION ALL\n"
    "  SELECT * FROM (\n"
    "    SELECT di.description, di.unit_price, di.taxable, d.created_at, 1, d.id, di.id\n"
    "      FROM document_items di CROSS JOIN documents d ON d.id = di.document_id\n"
    "     WHERE d.deleted_at IS NULL AND (?1 = '' OR di.description LIKE ?2)\n"
    "     ORDER BY d.created_at DESC, d.id DESC, di.id DESC LIMIT ?3))\n"
    " ORDER BY created_at DESC, source, parent DESC, line DESC LIMIT ?3";

// kEveryLine over the candidate lines of the trigram query ?4 alone.
const std::string& every_candidate_line() {
  static const std::string text = [] {
    std::string s(kEveryLine);
    auto swap = [&](std::string_view from, const std::string& to) { s.replace(s.find(from), from.size(), to); };
    swap("FROM sale_items si CROSS JOIN", "FROM (SELECT DISTINCT k FROM (" +
                                              db::candidates(db::Searched::SaleItems, 4) +
                                              ")) m CROSS JOIN sale_items si ON si.id = m.k CROSS JOIN");
    swap("FROM document_items di CROSS JOIN", "FROM (SELECT DISTINCT k FROM (" +
                                                  db::candidates(db::Searched::DocumentItems, 4) +
                                                  ")) m CROSS JOIN document_items di ON di.id = m.k CROSS JOIN");
    return s;
  }();
  return text;
}

std::vector<Line> newest_lines(sql::Connection& c, const std::string& query) {
  const std::string pattern = "%" + query + "%";
  auto cut_off = sql::one<std::optional<std::string>>(c, kCutOff, kRecentParents - 1).value();
  auto lines = sql::collect<Line>(c, kRecentLines, query, pattern, kLinesRead, cut_off.value_or(""));
  if (cut_off && static_cast<int64_t>(lines.size()) < kLinesRead) {
    // This read orders every match whichever way it finds them, so the
    // candidates are never more than every line.
    const auto narrow = query.empty() ? std::nullopt : db::trigram_query(pattern);
    if (narrow)
      lines = sql::collect<Line>(c, every_candidate_line(), query, pattern, kLinesRead, *narrow);
    else
      lines = sql::collect<Line>(c, kEveryLine, query, pattern, kLinesRead);
  }
  return lines;
}

}  // namespace

std::string lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::vector<LineItemSuggestion> line_item_suggestions(DbState& db, const std::string& query, int64_t limit) {
  auto lines = db.with_conn([&](sql::Connection& c) { return newest_lines(c, query); });
  std::vector<LineItemSuggestion> out;
  std::unordered_set<std::string> seen;
  for (auto& l : lines) {
    if (!seen.insert(lower_case(l.description)).second) continue;
    out.push_back(LineItemSuggestion{std::move(l.description), l.unit_price, l.taxable});
    if (static_cast<int64_t>(out.size()) >= limit) break;
  }
  return out;
}

}  // namespace tavrel::suggestions
