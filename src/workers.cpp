// The background workers. Each cycle catches and drops its own failures, so a
// failing service never ends the worker.
#include "workers.h"

#include <chrono>
#include <thread>

#include "db/maintenance.h"
#include "notify/notify.h"

namespace tavrel::workers {

namespace {

constexpr std::chrono::seconds kMaintenanceEvery{1800};
constexpr std::chrono::seconds kNotifyEvery{60};

// The notification work of one cycle: queue due appointment reminders, then
// flush the outbox. Each step's failure is dropped on its own so a failed
// queueing does not stop the sending.
void notification_steps(DbState& db) { notify::worker_round(db); }

}  // namespace

void maintenance_cycle(DbState& db) {
  try {
    maintenance::run_if_due(db);
  } catch (...) {
  }
}

void notification_cycle(DbState& db) {
  try {
    notification_steps(db);
  } catch (...) {
  }
}

void start(DbState& db) {
  std::thread([&db] {
    for (;;) {
      maintenance_cycle(db);
      std::this_thread::sleep_for(kMaintenanceEvery);
    }
  }).detach();
  std::thread([&db] {
    for (;;) {
      std::this_thread::sleep_for(kNotifyEvery);
      notification_cycle(db);
    }
  }).detach();
}

}  // namespace tavrel::workers
