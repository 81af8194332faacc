// The database a process works on: its connection behind a lock, the gate
// its writes pass, the hold on its files (db/held.h) and the state of a
// restore of it. Each object has its own of all of them: the program opens
// one, a test makes a fresh one per case.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/sql.h"
#include "core/write_gate.h"

namespace tavrel {

namespace db {
// The hold on the files (db/held.cpp), and the database opened for the program with its lock (db/held.h).
struct Hold;
struct HoldEnd {
  void operator()(Hold* h) const;
};
struct Exclusive;

enum class WriteKind {
  change,    // changes stored data
  copy_out,  // only copies the shop out (a backup): goes on once the shop was written back
};
}  // namespace db

// The answer of a command that writes while a restore waits for the restart.
inline constexpr std::string_view kRestoreWaiting = "A restore is waiting for Tavrel to restart.";
// The refusal of a write while a restore is being prepared (it may still fail and leave the shop as it is).
inline constexpr std::string_view kRestorePreparing = "A restore is being prepared; try again in a moment.";
// The refusal of a restore asked while another one is being prepared.
inline constexpr std::string_view kRestoreBeingPrepared = "A restore is already being prepared.";
// A restore that found writes still running when it came to stage (one waiting on its service).
inline constexpr std::string_view kWritesStillRunning =
    "Other work is still being saved (a card payment or a message can wait a while for its service), so the "
    "backup wasn't restored. Try again in a minute.";

class DbState {
 public:
  // A database that nothing holds or watches (a test's, a tool's).
  explicit DbState(sql::Connection conn);
  // The program's database: its file locked, and watched once watch_files() runs.
  explicit DbState(db::Exclusive&& opened);
  ~DbState();
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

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

  // ------------------------------------------------------------ writes
  //
  // The one way a write begins (a command, a worker's cycle, a restore): a
  // pass of the gate, so that a restore being staged waits for it and none is
  // given once staging has begun; then the check that the files are still
  // the shop's (db/held.h), so none takes one without the other. The pass is
  // held for as long as the write runs; it is empty (false) when the gate is
  // closed. Throws AppError with the refusal when the files were lost under
  // the program (a copy out goes on: it reads what the connection holds).
  WriteGate::Pass begin_write(db::WriteKind kind = db::WriteKind::change);
  // False once a close has begun: a long write checks it between its steps.
  bool writes_open() const { return gate_.is_open(); }
  // Closes the gate and waits up to `wait` for every write but `mine` to end.
  WriteGate::Closed close(std::chrono::milliseconds wait, const WriteGate::Pass& mine) {
    return gate_.close(wait, mine);
  }
  void reopen() { gate_.reopen(); }

  // Before a write on the watched database, and after one that failed: the
  // files' check of begin_write alone (throws the files' refusal).
  void check_files(bool copy_out = false);
  // Whether the files were lost under the program: from then on nothing is
  // written into them, and the workers' cycles don't run.
  bool files_lost() const;

  // ------------------------------------------------------------ restore
  //
  // none -> preparing (the backup read and copied; writes go on) -> closing
  // (new writes refused, the running ones waited for) -> staged (every write
  // refused until the restart). A restore that fails goes back to none and
  // opens the gate again.
  enum class Restore { none, preparing, closing, staged };
  Restore restore_state() const;
  // What a write hears that the restore turns away: before it begins once a
  // restore is staged, or when begin_write gave no pass. `restores`: the
  // write is a restore itself.
  std::string_view write_refusal(bool restores) const;
  // Stages the backup at `backup` as the restore the next start swaps in for
  // the shop at `live` (db::restore_database), one at a time: another while
  // one is being prepared is refused with kRestoreBeingPrepared. Before it is
  // staged every write but `mine` (the restore's own pass) ends, and none
  // begins from then on; `before_staging` then runs on the copy. The gate
  // stays closed until the restart.
  void stage_restore(const std::filesystem::path& live, const std::filesystem::path& backup,
                     std::string_view passphrase, const WriteGate::Pass& mine,
                     const std::function<void(sql::Connection& staged)>& before_staging = {});

  // The hold on the files, for the db module.
  db::Hold& file_hold() { return *hold_; }
  const db::Hold& file_hold() const { return *hold_; }

 private:
  std::mutex mu_;
  // Ends after the connection: the lock on the file and the watch outlive it.
  std::unique_ptr<db::Hold, db::HoldEnd> hold_;
  sql::Connection conn_;
  WriteGate gate_;
  mutable std::mutex restore_mu_;
  Restore restore_ = Restore::none;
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
