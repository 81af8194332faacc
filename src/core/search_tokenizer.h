// The tokenizer of the search indexes: the engine's trigram tokenizer over
// each text with two marks after its end, so that every one or two
// characters of a text begin a token (the last ones begin the tokens that
// run into the marks) and a search of one or two characters is a prefix
// query. A query of fewer than three characters is one token, folded as the
// trigrams are.
#pragma once

struct sqlite3;

namespace tavrel::sql {

// The name the search indexes are made with (tokenize='...').
inline constexpr const char* kSearchTokenizer = "tavrel_trigram";

// Registers the tokenizer on a connection; it must be there before a search
// index is made, written or read on that connection.
void register_search_tokenizer(sqlite3* db);

}  // namespace tavrel::sql
