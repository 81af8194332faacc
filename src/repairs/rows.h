// Row reading for the repairs modules: a record's fields are read from the
// columns of a statement in the record's declared order, so each SELECT names
// its columns with the record's keys, in that order.
#pragma once

#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/record.h"
#include "core/sql.h"

namespace tavrel::repairs {

template <class M>
void read_column(const sql::Stmt& s, int col, M& out) {
  if constexpr (std::is_same_v<M, int64_t>) {
    out = s.int64(col);
  } else if constexpr (std::is_same_v<M, std::optional<int64_t>>) {
    out = s.opt_int64(col);
  } else if constexpr (std::is_same_v<M, bool>) {
    out = s.boolean(col);
  } else if constexpr (std::is_same_v<M, double>) {
    out = s.real(col);
  } else if constexpr (std::is_same_v<M, std::string>) {
    out = s.text(col);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    out = s.opt_text(col);
  } else {
    static_assert(sizeof(M) == 0, "no column reader for this member type");
  }
}

template <rec::Record T>
T read_row(const sql::Stmt& s) {
  T out{};
  int col = 0;
  std::apply([&](const auto&... f) { (read_column(s, col++, out.*(f.ptr)), ...); }, rec::describe<T>().fields);
  return out;
}

template <rec::Record T, class... A>
std::vector<T> collect(sql::Connection& c, std::string_view sql_text, const A&... args) {
  sql::Stmt s(c, sql_text);
  s.bind_all(args...);
  std::vector<T> out;
  while (s.step()) out.push_back(read_row<T>(s));
  return out;
}

template <rec::Record T, class... A>
std::optional<T> one(sql::Connection& c, std::string_view sql_text, const A&... args) {
  sql::Stmt s(c, sql_text);
  s.bind_all(args...);
  if (!s.step()) return std::nullopt;
  return read_row<T>(s);
}

template <class... A>
int exec(sql::Connection& c, std::string_view sql_text, const A&... args) {
  sql::Stmt s(c, sql_text);
  s.bind_all(args...);
  return s.run();
}

}  // namespace tavrel::repairs
