// The database object's writes and restore (see core/db_state.h); its hold
// on the files is in held.cpp.
#include <string>

#include "core/db_state.h"
#include "core/error.h"
#include "db/db.h"

namespace tavrel {

WriteGate::Pass DbState::begin_write(db::WriteKind kind) {
  WriteGate::Pass pass = gate_.enter();
  if (pass) check_files(kind == db::WriteKind::copy_out);
  return pass;
}

DbState::Restore DbState::restore_state() const {
  std::lock_guard<std::mutex> l(restore_mu_);
  return restore_;
}

std::string_view DbState::write_refusal(bool restores) const {
  // A second restore while the first waits for the writes to end is told so: the first may still fail.
  if (restore_state() == Restore::closing) return restores ? kRestoreBeingPrepared : kRestorePreparing;
  return kRestoreWaiting;
}

void DbState::stage_restore(const std::filesystem::path& live, const std::filesystem::path& backup,
                            std::string_view passphrase, const WriteGate::Pass& mine,
                            const std::function<void(sql::Connection& staged)>& before_staging) {
  {
    std::lock_guard<std::mutex> l(restore_mu_);
    if (restore_ == Restore::staged) throw AppError::message(std::string(kRestoreWaiting));
    if (restore_ != Restore::none) throw AppError::message(std::string(kRestoreBeingPrepared));
    restore_ = Restore::preparing;
  }
  auto set = [&](Restore r) {
    std::lock_guard<std::mutex> l(restore_mu_);
    restore_ = r;
  };
  bool closed = false;
  try {
    db::restore_database(live, backup, passphrase, [&](sql::Connection& staged) {
      // From here nothing may change the live database: new writes are refused, and the ones
      // running (all but this restore) and the workers' cycles end first. The state says so
      // before the gate closes, so that a write turned away hears why.
      set(Restore::closing);
      switch (gate_.close(db::restore_wait(), mine)) {
        case WriteGate::Closed::already:
          throw AppError::message(std::string(kRestoreWaiting));
        case WriteGate::Closed::timed_out:
          throw AppError::message(std::string(kWritesStillRunning));
        case WriteGate::Closed::yes:
          closed = true;
      }
      if (before_staging) before_staging(staged);
    });
  } catch (...) {
    if (closed) gate_.reopen();
    set(Restore::none);
    throw;
  }
  // The gate stays closed until the restart.
  set(Restore::staged);
}

}  // namespace tavrel
