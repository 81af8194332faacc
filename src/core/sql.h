// A thin RAII layer over the SQLite C interface: connection, statement with
// bound parameters, column access and a transaction guard. Every failure is
// an AppError of kind Db carrying the engine's own message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrel::sql {

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* h) : h_(h) {}
  Connection(Connection&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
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

 private:
  sqlite3* h_ = nullptr;
};

struct Null {};
inline constexpr Null null{};

class Stmt {
 public:
  Stmt(Connection& c, std::string_view sql);
  Stmt(Stmt&& o) noexcept : c_(o.c_), s_(std::exchange(o.s_, nullptr)) {}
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
  std::optional<int64_t> opt_int64(int col) const;
  std::optional<double> opt_real(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::vector<unsigned char> blob(int col) const;
  int columns() const;

 private:
  Connection* c_;
  sqlite3_stmt* s_ = nullptr;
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

}  // namespace tavrel::sql
