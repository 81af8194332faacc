// The two background threads of the process: weekly maintenance and the
// notification sender's cycle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/db_state.h"

namespace tavrel::workers {

// Starts both workers for the life of the process. `db` must outlive the
// process's work (it is never destroyed).
void start(DbState& db);

// Asks both workers to end after the cycle in progress and waits up to
// `wait` for them. A worker still in its cycle then (a mail server that does
// not answer) is left to end with the process. True when both have ended.
bool stop(std::chrono::milliseconds wait);

// One maintenance check (the worker runs it at once, then every 1800 s).
// A failure writes one line to standard error; the worker carries on at its
// next wake-up. Nothing runs while the write gate is closed (a
// restore staging or staged), and a restore staging waits for a check in
// progress.
void maintenance_cycle(DbState& db);

// One notification cycle: queue the due appointment reminders, then send
// what is queued. Each failure writes one line to standard error. Under the
// write gate like maintenance; a gate that closes during the cycle ends it
// after the message being sent.
void notification_cycle(DbState& db);

// The notification worker: a thread that runs a notification cycle every
// `every` (the first one `every` after it starts), and at once when woken.
// It registers itself as the sender notify::wake_sender() wakes, so a notice
// queued by a command goes out on this thread while the command answers. A
// wake-up during a cycle brings one more cycle right after it, which takes
// what was queued meanwhile. One worker at a time per process.
class NotificationWorker {
 public:
  static constexpr std::chrono::milliseconds kEvery{60000};

  explicit NotificationWorker(DbState& db, std::chrono::milliseconds every = kEvery);
  // Stops after the cycle in progress (the program's own worker is never
  // destroyed: it runs until the process ends).
  ~NotificationWorker();
  NotificationWorker(const NotificationWorker&) = delete;
  NotificationWorker& operator=(const NotificationWorker&) = delete;

  void wake();
  // Asks the worker to end after the cycle in progress, and no longer lets
  // notify::wake_sender() reach it; waits up to `wait` for the end. True when
  // the worker has ended.
  bool stop(std::chrono::milliseconds wait);

 private:
  void loop();

  DbState& db_;
  const std::chrono::milliseconds every_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool stopping_ = false;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace tavrel::workers
