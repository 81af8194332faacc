// The background workers. Each cycle catches and drops its own failures, so a
// failing service never ends the worker.
#include "workers.h"

#include "db/maintenance.h"
#include "notify/notify.h"

namespace tavrel::workers {

namespace {

constexpr std::chrono::seconds kMaintenanceEvery{1800};

}  // namespace

void maintenance_cycle(DbState& db) {
  try {
    maintenance::run_if_due(db);
  } catch (...) {
  }
}

void notification_cycle(DbState& db) {
  try {
    notify::worker_round(db);
  } catch (...) {
  }
}

NotificationWorker::NotificationWorker(DbState& db, std::chrono::milliseconds every)
    : db_(db), every_(every), thread_([this] { loop(); }) {
  notify::set_sender_wakeup([this] { wake(); });
}

NotificationWorker::~NotificationWorker() {
  notify::set_sender_wakeup(nullptr);
  {
    std::lock_guard<std::mutex> l(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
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
      if (stopping_) return;
      woken_ = false;
    }
    notification_cycle(db_);
  }
}

void start(DbState& db) {
  std::thread([&db] {
    for (;;) {
      maintenance_cycle(db);
      std::this_thread::sleep_for(kMaintenanceEvery);
    }
  }).detach();
  (void)new NotificationWorker(db);  // runs until the process ends
}

}  // namespace tavrel::workers
