// The trigram indexes that narrow a LIKE '%…%' search to its candidate rows.
//
// Each searched table has a contentless full-text table over the texts it is
// searched by (the engine's trigram tokenizer, rowids only), kept by triggers.
// A search asks it for the rows that hold every three-character piece of the
// typed pattern, then applies its own LIKE condition to those rows alone, so
// the index only chooses which rows are read: the answer is the one the
// condition gives over every row. The tokenizer folds case more widely than
// LIKE does (every script, not only ASCII), so the index's rows are a
// superset of the matches, never fewer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/sql.h"

namespace tavrel::db {

// The full-text query that every text matched by the LIKE pattern `pattern`
// (% and _ its wildcards, no escape character) also matches: the trigrams of
// each run of three or more characters between the wildcards, all of them
// required; without such a run, each run of two as a prefix. None when no
// run is that long, or the pattern holds a NUL (the engine's LIKE stops
// there): the index cannot narrow such a pattern.
std::optional<std::string> trigram_query(std::string_view pattern);

// The searched lists, each with the candidates its search reads: the rows
// whose own texts hold the pieces, and for a list that is also searched by
// its customer's (or item's) name, the rows of the customers (items) whose
// names hold them.
enum class Searched {
  Customers,      // name, phone, email, the phone's digits
  Tickets,        // number, reported fault, customer's name, item's name
  Products,       // name, SKU, barcode
  Documents,      // number, customer's name
  Appointments,   // title, notes, customer's name
  SaleItems,      // description: each distinct text indexed once, each line under its text's id
  DocumentItems,  // description: each distinct text indexed once, each line under its text's id
  LineTexts,      // the distinct line texts themselves, by their own ids
};

// A statement of the candidates' ids (column k, an id maybe more than once)
// for the trigram query bound at ?`param`.
std::string candidates(Searched list, int param);

// Whether reading the candidates one by one beats walking the list in its
// order until `limit` rows matched: true when there are at most
// sqrt(limit x rows) of them, `rows` the list's size. At that count both ways
// read about as many rows; beyond it the matches are dense enough for the
// walk to stop early. Reads at most that many candidates.
bool few_candidates(sql::Connection& c, Searched list, const std::string& query, int64_t limit);

// The rows written since their index was last written are noted in
// search_notes (by triggers: the row's id, and for a row the index holds, the
// texts it holds it under) and every search reads the noted rows besides
// the ones its index finds, so the notes change no answer. They are indexed
// together, one statement per index, once there are kNotesIndexedAt of them
// after a write (db/notes.h), and at an open.
inline constexpr int64_t kNotesIndexedAt = 256;

// Indexes every noted row and clears the notes (inside the caller's
// transaction, or as its own).
void index_search_notes(sql::Connection& c);

// Empties every search index, and the live tickets' counts by status, and
// fills them again from the rows of their tables, in one transaction: what a
// restored file holds in them is then made from its own rows. Each index is
// then merged into one segment (a fill in bulk leaves many, and a search
// reads every one).
void refill_search_indexes(sql::Connection& c);

}  // namespace tavrel::db
