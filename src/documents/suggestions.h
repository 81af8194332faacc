// Line-item suggestions: while staff type a free-text line, the descriptions
// and prices of the most recent earlier lines (sales and documents) that
// contain the text, each description once with its newest price.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db_state.h"
#include "documents/document_records.h"

namespace tavrel::suggestions {

// How many of the newest matching lines are looked at.
inline constexpr int64_t kLinesRead = 400;
// How many of the newest sales or documents the first read looks at before
// it reads every line.
inline constexpr int64_t kRecentParents = 2000;

// Lines of live sales (voided ones too) and live documents whose description
// contains `query` (the database's LIKE: ASCII letters without case, % and _
// acting as wildcards; "" matches every line), newest parent first, the
// newest kLinesRead of them. A description whose full Unicode lower case was
// seen already is skipped; the walk stops once `limit` suggestions are taken,
// checked after each one, so a limit below 1 still answers the first match.
std::vector<LineItemSuggestion> line_item_suggestions(DbState& db, const std::string& query, int64_t limit);

// The statements of the second read for a pattern the trigram index narrows
// (the benchmark's twin steps them): the line texts the pattern ?1 matches,
// the trigram query ?2 giving their candidates; and the matching lines of
// both tables in the answer's order, each table walked along its parents or
// read through its candidate lines as db::few_candidates chooses (?1, ?2, ?3
// how many lines).
const std::string& matching_texts_sql();
std::string matching_lines_sql(sql::Connection& c, const std::string& narrow);

// `text` in full Unicode lower case (context-sensitive forms included).
std::string lower_case(std::string_view text);

}  // namespace tavrel::suggestions
