// A reading command's bare-SQL twin, held to the statements the command really
// runs. Before the timing, the command and the twin each run once under a
// statement trace; the twin is refused unless it steps the same statements in
// the same order with the same bound values, so a module whose query changes
// cannot leave its benchmark comparing against SQL it no longer runs.
//
// With TAVREL_BENCH_PLANS set, each twin also writes its statements and their
// query plans to standard error (for reviewing the indexes on a seeded shop).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bench_shop.h"
#include "sqlite3.h"

namespace tavrel::bench {

namespace twin_detail {

inline int on_statement(unsigned type, void* ctx, void* stmt, void* text) {
  // Trigger programs report themselves as comments; only statements count.
  if (type != SQLITE_TRACE_STMT || std::string_view(static_cast<const char*>(text)).starts_with("--")) return 0;
  char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
  static_cast<std::vector<std::string>*>(ctx)->push_back(expanded ? expanded : static_cast<const char*>(text));
  sqlite3_free(expanded);
  return 0;
}

inline void print_plans(DbState& db, std::string_view name, const std::vector<std::string>& statements) {
  static std::set<std::vector<std::string>> printed;  // once per benchmark, not per repetition
  if (!printed.insert(statements).second) return;
  std::fprintf(stderr, "== %.*s\n", static_cast<int>(name.size()), name.data());
  db.with_conn([&](sql::Connection& c) {
    for (const auto& text : statements) {
      std::fprintf(stderr, "%s\n", text.c_str());
      sql::Stmt plan(c, "EXPLAIN QUERY PLAN " + text);
      while (plan.step()) std::fprintf(stderr, "  | %s\n", plan.text(3).c_str());
    }
  });
}

}  // namespace twin_detail

// The statements stepped on the connection while `work` runs, each with its
// bound values written in. `work` takes the connection itself.
template <class F>
std::vector<std::string> statements_of(DbState& db, F&& work) {
  std::vector<std::string> seen;
  db.with_conn(
      [&](sql::Connection& c) { sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &twin_detail::on_statement, &seen); });
  try {
    work();
  } catch (...) {
    db.with_conn([](sql::Connection& c) { sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); });
    throw;
  }
  db.with_conn([](sql::Connection& c) { sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); });
  return seen;
}

// Times `work` (the bare statements, stepped as step_all steps them, returning
// a size the optimiser must keep) once it has been found to run exactly what
// the command `name` with `args` runs.
template <class Work>
void twin(benchmark::State& state, commands::Services& services, std::string_view name, const json& args, Work&& work) {
  DbState& db = *services.db;
  auto theirs = statements_of(db, [&] { commands::dispatch_command(services, name, args); });
  auto ours = statements_of(db, [&] { db.with_conn([&](sql::Connection& c) { return work(c); }); });
  if (theirs != ours) {
    size_t i = 0;
    while (i < theirs.size() && i < ours.size() && theirs[i] == ours[i]) ++i;
    std::fprintf(stderr, "%.*s: statement %zu differs\n  command: %s\n  bare:    %s\n", static_cast<int>(name.size()),
                 name.data(), i + 1, i < theirs.size() ? theirs[i].c_str() : "(none)",
                 i < ours.size() ? ours[i].c_str() : "(none)");
    state.SkipWithError("the bare SQL is not what the command runs");
    return;
  }
  if (std::getenv("TAVREL_BENCH_PLANS")) twin_detail::print_plans(db, name, theirs);
  for (auto _ : state) {
    size_t bytes = db.with_conn([&](sql::Connection& c) { return work(c); });
    benchmark::DoNotOptimize(bytes);
  }
}

}  // namespace tavrel::bench
