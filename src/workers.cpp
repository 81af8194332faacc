// The background workers. Each cycle catches its own failures and writes one
// line for each to standard error, so a failing service never ends the worker.
// A cycle is a write: it holds a pass of the database's gate, so a
// restore being staged waits for it, and no cycle runs once the gate is closed.
#include "workers.h"

#include <string>

#include "core/log.h"
#include "db/maintenance.h"
#include "notify/notify.h"

namespace tavrel::workers {

namespace {

constexpr std::chrono::seconds kMaintenanceEvery{1800};

// The maintenance worker's state: asked to stop, and whether it has ended.
struct Maintenance {
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  bool stopping = false;
  bool ended = false;
};

Maintenance g_maintenance;
NotificationWorker* g_sender = nullptr;

}  // namespace

void maintenance_cycle(DbState& db) {
  // Once the files were lost under the program (said once, when found), no
  // cycle runs until the restart.
  if (db.files_lost()) return;
  try {
    // A cycle writes too: never into a file that is no longer the database's.
    WriteGate::Pass pass = db.begin_write();
    if (!pass) return;
    maintenance::run_if_due(db);
  } catch (const std::exception& e) {
    log_line("maintenance", std::string("the weekly maintenance failed: ") + e.what());
  } catch (...) {
    log_line("maintenance", "the weekly maintenance failed");
  }
}

void notification_cycle(DbState& db) {
  if (db.files_lost()) return;
  try {
    WriteGate::Pass pass = db.begin_write();
    if (!pass) return;
    notify::worker_round(db, [&db] { return db.writes_open(); });
  } catch (const std::exception& e) {
    log_line("notify", std::string("the notification round failed: ") + e.what());
  } catch (...) {
    log_line("notify", "the notification round failed");
  }
}

NotificationWorker::NotificationWorker(DbState& db, std::chrono::milliseconds every)
    : db_(db), every_(every), thread_([this] { loop(); }) {
  notify::set_sender_wakeup([this] { wake(); });
}

NotificationWorker::~NotificationWorker() {
  stop(std::chrono::milliseconds(0));
  thread_.join();
}

bool NotificationWorker::stop(std::chrono::milliseconds wait) {
  notify::set_sender_wakeup(nullptr);
  std::unique_lock<std::mutex> l(mu_);
  stopping_ = true;
  cv_.notify_all();
  return cv_.wait_for(l, wait, [this] { return ended_; });
}

void NotificationWorker::wake() {
  {
    std::lock_guard<std::mutex> l(mu_);
    woken_ = true;
  }
  cv_.notify_all();
}

void NotificationWorker::loop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait_for(l, every_, [this] { return woken_ || stopping_; });
      if (stopping_) {
        ended_ = true;
        cv_.notify_all();
        return;
      }
      woken_ = false;
    }
    notification_cycle(db_);
  }
}

void start(DbState& db) {
  g_maintenance.started = true;
  std::thread([&db] {
    Maintenance& m = g_maintenance;
    std::unique_lock<std::mutex> l(m.mu);
    while (!m.stopping) {
      l.unlock();
      maintenance_cycle(db);
      l.lock();
      m.cv.wait_for(l, kMaintenanceEvery, [&] { return m.stopping; });
    }
    m.ended = true;
    m.cv.notify_all();
  }).detach();
  g_sender = new NotificationWorker(db);  // never destroyed: stop() ends its thread
}

bool stop(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  Maintenance& m = g_maintenance;
  {
    std::lock_guard<std::mutex> l(m.mu);
    m.stopping = true;
  }
  m.cv.notify_all();
  const bool sender_ended = !g_sender || g_sender->stop(wait);
  std::unique_lock<std::mutex> l(m.mu);
  return m.cv.wait_until(l, until, [&] { return m.ended || !m.started; }) && sender_ended;
}

}  // namespace tavrel::workers
