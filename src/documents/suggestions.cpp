// Line-item suggestions: the newest matching lines read in a few statements,
// then one pass in memory.
//
// The first read takes only the lines of sales and documents made at or after
// a cut-off: the time of the kRecentParents-th newest sale or document,
// whichever is later. Both branches walk their parents newest first along the
// creation-time indexes and stop at kLinesRead rows. When that window holds
// kLinesRead matching lines they are the answer's lines, since every line
// outside it belongs to an older parent and so comes after all of them. When
// it holds fewer (a text few lines contain) and older parents exist, the
// second read takes the matching lines of every parent; for a text of three
// characters or more (or two, db/text_index.h) the trigram index narrows it
// (matching_lines), else it matches every line first and orders only the
// matches, which reads each line once instead of seeking the lines of every
// parent in turn.
#include "documents/suggestions.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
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

// One line table's matching lines in the answer's order, for the merge of
// kMatchingLines: ?1 the pattern, ?2 the trigram query, ?3 how many lines.
struct Side {
  std::string_view lines, parents, parent_id, source;
  db::Searched list;
};
constexpr Side kSides[] = {{"sale_items", "sales", "sale_id", "0", db::Searched::SaleItems},
                           {"document_items", "documents", "document_id", "1", db::Searched::DocumentItems}};

// The side's parents walked newest first along their creation-time index
// (CROSS JOIN keeps them outside), each one's lines newest first: the rows
// come out one parent at a time, so the read stops where the stepping does.
std::string walked(const Side& s) {
  const std::string p(s.parents), l(s.lines);
  return "SELECT x.description AS description, x.unit_price AS unit_price, x.taxable AS taxable,\n"
         "       p.created_at AS created_at, " +
         std::string(s.source) + " AS source, p.id AS parent, x.id AS line\n  FROM " + p + " p CROSS JOIN " + l +
         " x ON x." + std::string(s.parent_id) + " = p.id\n WHERE p.deleted_at IS NULL AND x.description LIKE ?1\n";
}

// The side's candidate lines alone, each looked up with its parent: every
// one is read and ordered before the first row comes out.
std::string candidates_only(const Side& s) {
  const std::string p(s.parents), l(s.lines);
  return "SELECT x.description, x.unit_price, x.taxable, p.created_at, " + std::string(s.source) +
         ", p.id, x.id\n  FROM (SELECT DISTINCT k FROM (" + db::candidates(s.list, 2) + ")) m CROSS JOIN " + l +
         " x ON x.id = m.k CROSS JOIN " + p + " p ON p.id = x." + std::string(s.parent_id) +
         "\n WHERE p.deleted_at IS NULL AND x.description LIKE ?1\n";
}

}  // namespace

const std::string& matching_texts_sql() {
  static const std::string text = "SELECT t.description FROM (SELECT DISTINCT k FROM (" +
                                  db::candidates(db::Searched::LineTexts, 2) +
                                  ")) m CROSS JOIN line_texts t ON t.id = m.k WHERE t.description LIKE ?1";
  return text;
}

std::string matching_lines_sql(sql::Connection& c, const std::string& narrow) {
  std::string merged;
  for (const Side& side : kSides) {
    if (!merged.empty()) merged += " UNION ALL\n";
    merged += db::few_candidates(c, side.list, narrow, kLinesRead) ? candidates_only(side) : walked(side);
  }
  return merged + " ORDER BY 4 DESC, 5, 6 DESC, 7 DESC LIMIT ?3";
}

namespace {

// The second read for a pattern the index narrows: the newest kLinesRead
// matching lines of both tables, merged in the answer's order (ties on the
// parent's time to the sale, then the newer parent, then the later line), read
// until they hold `wanted` lower-case descriptions or every one that the
// matching texts hold: no later line can add a suggestion, since each is one
// of those texts. A table with few candidate lines (db::few_candidates) is read
// through them; one with many is walked along its parents, which reaches the
// newest matches without reading the rest (SuggestRare: one text on 25,199 of
// the large shop's document lines, found at the first document walked).
std::vector<Line> matching_lines(sql::Connection& c, const std::string& pattern, const std::string& narrow,
                                 int64_t wanted) {
  std::unordered_set<std::string> texts;
  {
    sql::Stmt s(c, matching_texts_sql());
    s.bind_all(pattern, narrow);
    while (static_cast<int64_t>(texts.size()) < wanted && s.step()) texts.insert(lower_case(s.text(0)));
  }
  std::vector<Line> lines;
  if (texts.empty()) return lines;
  sql::Stmt s(c, matching_lines_sql(c, narrow));
  s.bind_all(pattern, narrow, kLinesRead);
  std::unordered_set<std::string> seen;
  while (s.step()) {
    lines.push_back(Line{s.text(0), s.real(1), s.boolean(2), s.text(3)});
    seen.insert(lower_case(lines.back().description));
    if (seen.size() >= texts.size()) break;
  }
  return lines;
}

// The lines the answer is taken from; `wanted` the suggestions it takes.
std::vector<Line> newest_lines(sql::Connection& c, const std::string& query, int64_t wanted) {
  const std::string pattern = "%" + query + "%";
  auto cut_off = sql::one<std::optional<std::string>>(c, kCutOff, kRecentParents - 1).value();
  auto lines = sql::collect<Line>(c, kRecentLines, query, pattern, kLinesRead, cut_off.value_or(""));
  if (cut_off && static_cast<int64_t>(lines.size()) < kLinesRead) {
    const auto narrow = query.empty() ? std::nullopt : db::trigram_query(pattern);
    if (narrow)
      lines = matching_lines(c, pattern, *narrow, wanted);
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
  auto lines = db.with_conn([&](sql::Connection& c) { return newest_lines(c, query, std::max<int64_t>(limit, 1)); });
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
