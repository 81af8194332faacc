// Line-item suggestions: one statement bounded to kLinesRead rows, then one
// pass in memory. Each branch of the union takes its own newest rows first,
// so neither reads further than the answer needs when lines match often.
#include "documents/suggestions.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <unordered_set>

namespace tavrel::suggestions {

namespace {

struct Line {
  std::string description;
  double unit_price = 0;
  bool taxable = false;
  std::string created_at;
};
TAVREL_RECORD(Line, REQ(description), REQ(unit_price), REQ(taxable), REQ(created_at))

// ?1 the query, ?2 its pattern, ?3 how many lines. Ties on the parent's time
// go to the newer parent, then the later line.
constexpr std::string_view kLines =
    "SELECT description, unit_price, taxable, created_at FROM (\n"
    "  SELECT * FROM (\n"
    "    SELECT si.description AS description, si.unit_price AS unit_price, si.taxable AS taxable,\n"
    "           s.created_at AS created_at, 0 AS source, s.id AS parent, si.id AS line\n"
    "      FROM sales s JOIN sale_items si ON si.sale_id = s.id\n"
    "     WHERE s.deleted_at IS NULL AND (?1 = '' OR si.description LIKE ?2)\n"
    "     ORDER BY s.created_at DESC, s.id DESC, si.id DESC LIMIT ?3)\n"
    "  UNION ALL\n"
    "  SELECT * FROM (\n"
    "    SELECT di.description, di.unit_price, di.taxable, d.created_at, 1, d.id, di.id\n"
    "      FROM documents d JOIN document_items di ON di.document_id = d.id\n"
    "     WHERE d.deleted_at IS NULL AND (?1 = '' OR di.description LIKE ?2)\n"
    "     ORDER BY d.created_at DESC, d.id DESC, di.id DESC LIMIT ?3))\n"
    " ORDER BY created_at DESC, source, parent DESC, line DESC LIMIT ?3";

}  // namespace

std::string lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::vector<LineItemSuggestion> line_item_suggestions(DbState& db, const std::string& query, int64_t limit) {
  auto lines = db.with_conn(
      [&](sql::Connection& c) { return sql::collect<Line>(c, kLines, query, "%" + query + "%", kLinesRead); });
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
