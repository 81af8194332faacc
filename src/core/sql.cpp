// A thin RAII layer over the SQLite C interface.
#include "core/sql.h"

#include "core/search_tokenizer.h"
#include "sqlite3.h"

namespace tavrel::sql {

// Implements connections, statements and transactions over SQLite handles, turning engine errors
// into AppError. A statement is prepared, bound, stepped and read, then finalized or, if made with
// `keep`, parked in its connection's list for the next use of the same text. Statements and
// transactions point back to their Connection, so it must neither move nor be destroyed while they
// live. Work set to follow writes is started from two places: Stmt::run outside a transaction, and
// Transaction::commit just before COMMIT.
Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    h_ = std::exchange(o.h_, nullptr);
    // Exchanged rather than moved, because a moved-from std::function may still hold something;
    // the source must end up with no work to run.
    after_writes_ = std::exchange(o.after_writes_, nullptr);
    kept_ = std::move(o.kept_);
  }
  return *this;
}

Connection::~Connection() { close(); }

// Can be called repeatedly. Parked statements are finalized first, as they belong to this handle.
// A Stmt still in use does not block the close: sqlite3_close_v2 defers the real release until the
// last statement is finalized.
void Connection::close() {
  for (sqlite3_stmt* s : kept_) sqlite3_finalize(s);
  kept_.clear();
  if (h_) {
    sqlite3_close_v2(h_);
    h_ = nullptr;
  }
}

Connection Connection::open(const std::string& path, bool create) {
  sqlite3* h = nullptr;
  // NOMUTEX leaves out SQLite's own locking on the connection, so two threads must not use it at
  // the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. It holds the message, which is copied before
    // the handle is closed.
    std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    if (h) sqlite3_close_v2(h);
    throw AppError::db(msg);
  }
  sqlite3_extended_result_codes(h, 1);
  // Wrapped before the tokenizer is registered, so that a throw from there closes the handle.
  Connection c(h);
  register_search_tokenizer(h);
  return c;
}

void Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  std::string s(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(h_, s.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(h_);
    sqlite3_free(err);
    throw AppError::db(msg);
  }
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(h_); }

void Connection::run_after_writes() {
  if (!after_writes_) return;
  // The work writes rows of its own: the caller's write still reads as the
  // last insert (a new row's id is read after its statement has run).
  const sqlite3_int64 last = sqlite3_last_insert_rowid(h_);
  // If the caller's insert got row 7 and this work inserts up to row 12, the caller still reads 7
  // afterwards.
  after_writes_(*this);
  sqlite3_set_last_insert_rowid(h_, last);
}
int Connection::changes() const { return sqlite3_changes(h_); }
bool Connection::in_transaction() const { return h_ && sqlite3_get_autocommit(h_) == 0; }
std::string Connection::errmsg() const { return h_ ? sqlite3_errmsg(h_) : "no connection"; }

Stmt::Stmt(Connection& c, std::string_view sql) : c_(&c) { prepare(sql, 0); }

Stmt::Stmt(Connection& c, Keep, std::string_view sql) : c_(&c), kept_(true) {
  // The text the statement was prepared from is its key.
  auto& kept = c.kept_;
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (std::string_view(sqlite3_sql(*it)) == sql) {
      s_ = *it;
      kept.erase(it);
      return;
    }
  prepare(sql, SQLITE_PREPARE_PERSISTENT);
}

void Stmt::prepare(std::string_view sql, unsigned flags) {
  Connection& c = *c_;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(c.handle(), sql.data(), static_cast<int>(sql.size()), flags, &s_, &tail);
  if (rc != SQLITE_OK) throw AppError::db(c.errmsg());
  // A second statement in the text would be dropped without a word: refuse it.
  const char* end = sql.data() + sql.size();
  // For "SELECT 1;  " the tail is blank and prepares to no statement, which is accepted. For
  // "SELECT 1; SELECT 2" it yields a second statement, and for stray words an error; both are
  // refused.
  if (tail && tail < end) {
    sqlite3_stmt* rest = nullptr;
    rc = sqlite3_prepare_v2(c.handle(), tail, static_cast<int>(end - tail), &rest, nullptr);
    bool more = rc != SQLITE_OK || rest != nullptr;
    sqlite3_finalize(rest);
    if (more) {
      // Freed by hand: prepare runs inside a constructor, and the destructor does not run when a
      // constructor throws.
      sqlite3_finalize(s_);
      s_ = nullptr;
      throw AppError::db("one statement expected: " + std::string(tail, end));
    }
  }
}

Stmt::~Stmt() {
  if (!s_) return;
  // A closed connection has a null handle and a full list has no room; in both cases the statement
  // is finalized instead. The reset ends any unfinished read, and clearing the bindings keeps old
  // values from reaching the next user.
  if (kept_ && c_->handle() && c_->kept_.size() < Connection::kMaxKept) {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    c_->kept_.push_back(s_);
    return;
  }
  sqlite3_finalize(s_);
}

void Stmt::check(int rc) {
  if (rc != SQLITE_OK) throw AppError::db(c_->errmsg());
}

Stmt& Stmt::bind(int i, int64_t v) {
  check(sqlite3_bind_int64(s_, i, v));
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  check(sqlite3_bind_double(s_, i, v));
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's buffer need not outlive
  // the call.
  check(sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Stmt& Stmt::bind(int i, Null) {
  check(sqlite3_bind_null(s_, i));
  return *this;
}
Stmt& Stmt::bind_blob(int i, const void* data, size_t n) {
  check(sqlite3_bind_blob64(s_, i, data, n, SQLITE_TRANSIENT));
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Copied before the reset, since the connection's message describes its latest call.
  std::string msg = c_->errmsg();
  sqlite3_reset(s_);
  throw AppError::db(msg);
}

int Stmt::run() {
  while (step()) {
  }
  // Read before the work below, whose own writes would replace the count. A statement that
  // inserts, updates or deletes nothing by its kind, such as CREATE, leaves the count of an
  // earlier one.
  const int changed = c_->changes();
  // Autocommit being on means this write has already been committed by itself. Inside a
  // transaction the work waits for Transaction::commit.
  if (!sqlite3_stmt_readonly(s_) && sqlite3_get_autocommit(c_->h_)) c_->run_after_writes();
  return changed;
}

// Clears the parameters too, which sqlite3_reset alone does not, so every value has to be bound
// again before the next run.
void Stmt::reset() {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
int64_t Stmt::int64(int col) const { return sqlite3_column_int64(s_, col); }
double Stmt::real(int col) const { return sqlite3_column_double(s_, col); }
std::string Stmt::text(int col) const {
  // The text is fetched before its length: fetching may convert the value to UTF-8, and the byte
  // count must be that of the converted text.
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col)));
}
std::string_view Stmt::text_view(int col) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  if (!p) return {};
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s_, col)));
}
std::optional<int64_t> Stmt::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}
std::optional<double> Stmt::opt_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}
std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
std::vector<unsigned char> Stmt::blob(int col) const {
  // SQLite gives a null pointer for an empty blob as well as for NULL, so both come back as an
  // empty vector.
  auto p = static_cast<const unsigned char*>(sqlite3_column_blob(s_, col));
  int n = sqlite3_column_bytes(s_, col);
  return p ? std::vector<unsigned char>(p, p + n) : std::vector<unsigned char>{};
}
int Stmt::columns() const { return sqlite3_column_count(s_); }
std::string_view Stmt::column_name(int col) const {
  const char* n = sqlite3_column_name(s_, col);
  return n ? std::string_view(n) : std::string_view();
}

void read_column(const Stmt& s, int col, nlohmann::json& out) {
  if (s.is_null(col)) return;
  auto v = nlohmann::json::parse(s.text(col), nullptr, false);
  if (!v.is_discarded()) out = std::move(v);
}

void column_fault(std::string_view record, const std::string& what) {
  throw AppError::db("rows of " + std::string(record) + ": " + what);
}

// IMMEDIATE takes the write lock now, so a competing writer shows up here and not at a later
// write. SQLite refuses BEGIN inside an open transaction, so these guards cannot be nested.
Transaction::Transaction(Connection& c) : c_(c) { c_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // Calls SQLite directly, because Connection::exec throws and a destructor must not. The
  // transaction may be gone already, as SQLite rolls back by itself on some errors.
  if (!done_ && c_.in_transaction()) sqlite3_exec(c_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  // Runs while `done_` is still false, so a throw here leaves the rollback to the destructor.
  c_.run_after_writes();
  done_ = true;
  char* err = nullptr;
  int rc = sqlite3_exec(c_.handle(), "COMMIT", nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : c_.errmsg();
    sqlite3_free(err);
    // A failed COMMIT can leave the transaction open: undo it, keep the error.
    if (c_.in_transaction()) sqlite3_exec(c_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw AppError::db(msg);
  }
}

int64_t query_int(Connection& c, std::string_view sql) {
  // No row and a NULL value differ: a SUM over an empty table still returns one row holding NULL,
  // which reads as 0 and does not throw.
  auto v = one<int64_t>(c, sql);
  if (!v) throw AppError::no_rows();
  return *v;
}

std::optional<std::string> query_opt_text(Connection& c, std::string_view sql, std::string_view param) {
  // The outer optional is empty when there is no row, the inner one when the column is NULL; the
  // caller gets none for both.
  return one<std::optional<std::string>>(c, sql, param).value_or(std::nullopt);
}

}  // namespace tavrel::sql
