// The search indexes' tokenizer: the engine's trigram tokenizer, the text
// padded with two marks at its end.
#include "core/search_tokenizer.h"

#include <string>

#include "core/error.h"
#include "sqlite3.h"

namespace tavrel::sql {

namespace {

// The mark put after a text's end: a character no typed text holds, which
// the trigram tokenizer keeps (it stops at a NUL) and folds to itself.
constexpr char kMark = '\x01';

struct Tokenizer {
  fts5_tokenizer trigram{};
  Fts5Tokenizer* inner = nullptr;
};

int create(void* context, const char** args, int count, Fts5Tokenizer** out) {
  auto* api = static_cast<fts5_api*>(context);
  auto* t = new Tokenizer;
  void* trigram_context = nullptr;
  int rc = api->xFindTokenizer(api, "trigram", &trigram_context, &t->trigram);
  if (rc == SQLITE_OK) rc = t->trigram.xCreate(trigram_context, args, count, &t->inner);
  if (rc != SQLITE_OK) {
    delete t;
    return rc;
  }
  *out = reinterpret_cast<Fts5Tokenizer*>(t);
  return SQLITE_OK;
}

void destroy(Fts5Tokenizer* p) {
  auto* t = reinterpret_cast<Tokenizer*>(p);
  if (t->inner) t->trigram.xDelete(t->inner);
  delete t;
}

// The characters of a UTF-8 text, as the engine counts them: every byte but
// a continuation byte begins one.
int characters(const char* text, int n) {
  int count = 0;
  for (int i = 0; i < n; ++i) count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return count;
}

struct First {
  std::string token;
  bool taken = false;
};

int tokenize(Fts5Tokenizer* p, void* context, int flags, const char* text, int n,
             int (*token)(void*, int, const char*, int, int, int)) {
  auto* t = reinterpret_cast<Tokenizer*>(p);
  std::string padded(text, static_cast<size_t>(n));
  padded.append(2, kMark);
  if ((flags & FTS5_TOKENIZE_QUERY) == 0)
    return t->trigram.xTokenize(t->inner, context, flags, padded.data(), static_cast<int>(padded.size()), token);
  const int length = characters(text, n);
  if (length >= 3 || length == 0) return t->trigram.xTokenize(t->inner, context, flags, text, n, token);
  // One or two characters: the first trigram of the padded text, folded,
  // without the marks it ends in.
  First first;
  int rc = t->trigram.xTokenize(t->inner, &first, flags, padded.data(), static_cast<int>(padded.size()),
                                [](void* c, int, const char* s, int len, int, int) {
                                  auto* f = static_cast<First*>(c);
                                  if (!f->taken) f->token.assign(s, static_cast<size_t>(len));
                                  f->taken = true;
                                  return SQLITE_OK;
                                });
  if (rc != SQLITE_OK || !first.taken) return rc;
  const size_t marks = length == 1 ? 2 : 1;
  if (first.token.size() < marks) return SQLITE_OK;
  first.token.resize(first.token.size() - marks);
  return token(context, 0, first.token.data(), static_cast<int>(first.token.size()), 0, n);
}

}  // namespace

void register_search_tokenizer(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(s, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(s);
  }
  sqlite3_finalize(s);
  if (api == nullptr) throw AppError::db("the full-text engine is not built in");
  fts5_tokenizer tokenizer{create, destroy, tokenize};
  if (api->xCreateTokenizer(api, kSearchTokenizer, api, &tokenizer, nullptr) != SQLITE_OK)
    throw AppError::db("the search tokenizer could not be registered");
}

}  // namespace tavrel::sql
