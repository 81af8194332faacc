// A thin RAII layer over the SQLite C interface: connection, statement with
// bound parameters, column access and a transaction guard, and the one-call
// forms modules use: `exec` for writes (the changed-row count back) and
// `collect` / `one` reading rows into records by their field lists. Every
// failure is an AppError of kind Db carrying the engine's own message.
//
//   int n = sql::exec(c, "UPDATE employees SET avatar = ?2 WHERE id = ?1", id, avatar);
//   auto rows = sql::collect<LoginEvent>(c, "SELECT id, employee_id, employee_name, role, outcome, at "
//                                           "FROM login_events ORDER BY id DESC LIMIT ?1", limit);
//   auto e = sql::one<Employee>(c, "SELECT id, ..., pin_hash IS NOT NULL AS has_pin, ... WHERE id = ?1", id);
//   int64_t count = sql::one<int64_t>(c, "SELECT COUNT(*) FROM employees").value();
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/record.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrel::sql {

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* h) : h_(h) {}
  Connection(Connection&& o) noexcept
      : h_(std::exchange(o.h_, nullptr)),
        after_writes_(std::exchange(o.after_writes_, nullptr)),
        kept_(std::move(o.kept_)) {}
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens (creating when asked) a file without URI parsing.
  static Connection open(const std::string& path, bool create = true);

  sqlite3* handle() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void close();

  // Runs one or more statements without parameters (fixed SQL text only).
  void exec(std::string_view sql);
  int64_t last_insert_rowid() const;
  int changes() const;
  bool in_transaction() const;
  std::string errmsg() const;

  // Work done after writes: inside a Transaction just before its COMMIT (a
  // failure there rolls the transaction back and is the commit's error), and
  // after a write Stmt::run ran outside any transaction (the write is
  // committed then: the work handles its own failures).
  void set_after_writes(std::function<void(Connection&)> work) { after_writes_ = std::move(work); }
  // Runs that work, if any, leaving last_insert_rowid() as it was.
  void run_after_writes();

 private:
  friend class Transaction;
  friend class Stmt;
  // Statements prepared with `keep`, reset and idle, at most kMaxKept; a
  // statement in use is out of the list, so the same text used again while
  // it runs gets a statement of its own.
  static constexpr size_t kMaxKept = 64;
  sqlite3* h_ = nullptr;
  std::function<void(Connection&)> after_writes_;
  std::vector<sqlite3_stmt*> kept_;
};

struct Null {};
inline constexpr Null null{};

// Asks a statement of the connection's keeping: prepared once for the
// connection's life, reset and handed back after each use. For the writes
// whose preparing costs most (a table with triggers builds them into every
// statement that writes it) and that run often.
struct Keep {};
inline constexpr Keep keep{};

class Stmt {
 public:
  Stmt(Connection& c, std::string_view sql);
  Stmt(Connection& c, Keep, std::string_view sql);
  Stmt(Stmt&& o) noexcept : c_(o.c_), s_(std::exchange(o.s_, nullptr)), kept_(o.kept_) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Parameters are 1-based, as in SQL text ?1, ?2 ...
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, bool v) { return bind(i, static_cast<int64_t>(v ? 1 : 0)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, Null);
  Stmt& bind_blob(int i, const void* data, size_t n);
  template <class T>
  Stmt& bind(int i, const std::optional<T>& v) {
    if (v) return bind(i, *v);
    return bind(i, null);
  }
  // Binds all values in order from ?1.
  template <class... A>
  Stmt& bind_all(const A&... a) {
    int i = 0;
    (bind(++i, a), ...);
    return *this;
  }

  // True while a row is available; false when done.
  bool step();
  // Runs to completion (for writes); returns the number of changed rows.
  int run();
  void reset();

  bool is_null(int col) const;
  int64_t int64(int col) const;
  double real(int col) const;
  bool boolean(int col) const { return int64(col) != 0; }
  std::string text(int col) const;  // NULL reads as ""
  // The same text without a copy: valid until the next step or reset.
  std::string_view text_view(int col) const;
  std::optional<int64_t> opt_int64(int col) const;
  std::optional<double> opt_real(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::vector<unsigned char> blob(int col) const;
  int columns() const;
  // The result column's name: its AS name, else the column's own name.
  std::string_view column_name(int col) const;

 private:
  Connection* c_;
  sqlite3_stmt* s_ = nullptr;
  bool kept_ = false;
  void prepare(std::string_view sql, unsigned flags);
  void check(int rc);
};

// BEGIN IMMEDIATE on construction; rolls back on destruction unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& c);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& c_;
  bool done_ = false;
};

// Single-value helpers; a query that finds no row throws "Query returned no rows".
int64_t query_int(Connection& c, std::string_view sql);
std::optional<std::string> query_opt_text(Connection& c, std::string_view sql, std::string_view param);

// ---------------------------------------------------------------- one-call forms

// Runs one statement with `args` bound from ?1 on; returns the changed rows.
template <class... A>
int exec(Connection& c, std::string_view sql, const A&... args) {
  Stmt s(c, sql);
  s.bind_all(args...);
  return s.run();
}
template <class... A>
int exec(Connection& c, Keep, std::string_view sql, const A&... args) {
  Stmt s(c, keep, sql);
  s.bind_all(args...);
  return s.run();
}

// Column reading by member type. NULL reads as 0, false or "" (none for an
// optional). A JSON member holds the column's text parsed; NULL or text that
// is not JSON leaves the member's initial value.
inline void read_column(const Stmt& s, int col, int64_t& out) { out = s.int64(col); }
inline void read_column(const Stmt& s, int col, double& out) { out = s.real(col); }
inline void read_column(const Stmt& s, int col, bool& out) { out = s.boolean(col); }
inline void read_column(const Stmt& s, int col, std::string& out) { out = s.text(col); }
void read_column(const Stmt& s, int col, nlohmann::json& out);
template <class T>
void read_column(const Stmt& s, int col, std::optional<T>& out) {
  if (s.is_null(col)) {
    out.reset();
    return;
  }
  T v{};
  read_column(s, col, v);
  out = std::move(v);
}

// Member types read from one column; the others (records, lists, maps) are
// filled by the caller and must not be named by the query.
template <class M>
struct column_member
    : std::bool_constant<std::is_same_v<M, int64_t> || std::is_same_v<M, double> || std::is_same_v<M, bool> ||
                         std::is_same_v<M, std::string> || std::is_same_v<M, nlohmann::json>> {};
template <class M>
struct column_member<std::optional<M>> : column_member<M> {};

[[noreturn]] void column_fault(std::string_view record, const std::string& what);

// Reads rows of one statement into records: each field from the result
// column named by its key, matched once when the reader is made. A field
// read from a column with no such column, or a result column that names no
// such field (or names it twice), is a fault of the query and throws at once.
// A scalar type reads the single column of the result.
template <class R>
class RowReader {
 public:
  explicit RowReader(const Stmt& s) {
    if constexpr (rec::Record<R>) {
      constexpr const auto& d = rec::descriptor<R>;
      size_t i = 0;
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  using M = std::remove_cvref_t<decltype(std::declval<R&>().*(f.ptr))>;
                  cols_[i] = -1;
                  for (int c = 0; c < s.columns(); ++c)
                    if (s.column_name(c) == f.key) {
                      if (!column_member<M>::value)
                        column_fault(d.name, "field `" + std::string(f.key) + "` is not read from a column");
                      if (cols_[i] >= 0) column_fault(d.name, "column `" + std::string(f.key) + "` appears twice");
                      cols_[i] = c;
                    }
                  if (column_member<M>::value && cols_[i] < 0)
                    column_fault(d.name, "no column for field `" + std::string(f.key) + "`");
                  ++i;
                }(),
                ...);
          },
          d.fields);
      for (int c = 0; c < s.columns(); ++c) {
        bool known = false;
        for (int m : cols_) known = known || m == c;
        if (!known) column_fault(d.name, "column `" + std::string(s.column_name(c)) + "` names no field");
      }
    } else {
      static_assert(column_member<R>::value, "rows read into a record or a single column value");
      if (s.columns() != 1) column_fault("a single value", std::to_string(s.columns()) + " columns");
    }
  }

  R read(const Stmt& s) const {
    R out{};
    if constexpr (rec::Record<R>) {
      size_t i = 0;
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  using M = std::remove_cvref_t<decltype(out.*(f.ptr))>;
                  if constexpr (column_member<M>::value) read_column(s, cols_[i], out.*(f.ptr));
                  ++i;
                }(),
                ...);
          },
          rec::descriptor<R>.fields);
    } else {
      read_column(s, 0, out);
    }
    return out;
  }

 private:
  static constexpr size_t field_count() {
    if constexpr (rec::Record<R>)
      return std::tuple_size_v<decltype(rec::describe<R>().fields)>;
    else
      return 1;
  }
  std::array<int, field_count()> cols_{};
};

// Every row of the query, in its order.
template <class R>
std::vector<R> all_rows(Stmt& s) {
  RowReader<R> reader(s);
  std::vector<R> out;
  while (s.step()) out.push_back(reader.read(s));
  return out;
}
template <class R, class... A>
std::vector<R> collect(Connection& c, std::string_view sql, const A&... args) {
  Stmt s(c, sql);
  s.bind_all(args...);
  return all_rows<R>(s);
}

template <class R, class... A>
std::vector<R> collect(Connection& c, Keep, std::string_view sql, const A&... args) {
  Stmt s(c, keep, sql);
  s.bind_all(args...);
  return all_rows<R>(s);
}

// The query's first row; none when it has no row.
template <class R>
std::optional<R> first_row(Stmt& s) {
  RowReader<R> reader(s);
  if (!s.step()) return std::nullopt;
  return reader.read(s);
}
template <class R, class... A>
std::optional<R> one(Connection& c, std::string_view sql, const A&... args) {
  Stmt s(c, sql);
  s.bind_all(args...);
  return first_row<R>(s);
}
template <class R, class... A>
std::optional<R> one(Connection& c, Keep, std::string_view sql, const A&... args) {
  Stmt s(c, keep, sql);
  s.bind_all(args...);
  return first_row<R>(s);
}

}  // namespace tavrel::sql
