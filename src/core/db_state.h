// The one database connection of the process, behind its lock.
#pragma once

#include <mutex>
#include <utility>

#include "core/sql.h"

namespace tavrel {

class DbState {
 public:
  explicit DbState(sql::Connection conn) : conn_(std::move(conn)) {}

  // Runs one operation with the connection while holding the lock for its
  // whole duration. Never call it from inside another with_conn on the same
  // thread: functions used inside locked work take the connection instead.
  template <class F>
  decltype(auto) with_conn(F&& op) {
    std::lock_guard<std::mutex> hold(mu_);
    return std::forward<F>(op)(conn_);
  }

  // Holds the lock until the returned guard goes away (restart after a
  // restore or an update takes it so no write is cut in half).
  std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(mu_); }

 private:
  std::mutex mu_;
  sql::Connection conn_;
};

// Runs work inside BEGIN ... COMMIT on a locked connection; rolls back when
// the work throws. The work's error wins over a rollback that also fails.
template <class F>
decltype(auto) in_transaction(sql::Connection& c, F&& work) {
  sql::Transaction tx(c);
  if constexpr (std::is_void_v<decltype(work())>) {
    work();
    tx.commit();
  } else {
    auto result = work();
    tx.commit();
    return result;
  }
}

}  // namespace tavrel
