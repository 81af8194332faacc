// The writes in progress on a database, and a gate that holds new ones off.
// Each database (DbState) has its own.
//
// Every command that writes and every background worker's cycle holds a pass
// for as long as it runs, its waits on outside services included. Staging a
// restore closes the gate: from then on no pass is given, and the restore
// waits until the writes that already hold one have ended, so that nothing is
// written into a database that is about to be replaced. A staged restore
// keeps the gate closed until the restart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavrel {

class WriteGate {
 public:
  // Held by one write while it runs; empty (false) when the gate was closed.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& o) noexcept : gate_(o.gate_) { o.gate_ = nullptr; }
    Pass& operator=(Pass&& o) noexcept {
      if (this != &o) {
        release();
        gate_ = o.gate_;
        o.gate_ = nullptr;
      }
      return *this;
    }
    ~Pass() { release(); }
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    friend class WriteGate;
    explicit Pass(WriteGate* g) : gate_(g) {}
    void release() {
      if (gate_) gate_->leave();
      gate_ = nullptr;
    }
    WriteGate* gate_ = nullptr;
  };

  Pass enter() {
    std::lock_guard<std::mutex> l(mu_);
    if (closed_) return Pass();
    ++running_;
    return Pass(this);
  }

  // False once a close has begun: a long write checks it between its steps
  // (the sender between two messages) and stops early.
  bool is_open() const {
    std::lock_guard<std::mutex> l(mu_);
    return !closed_;
  }

  enum class Closed {
    yes,        // closed, and no write but the caller's own is running
    already,    // another caller has closed it (a restore staging or staged)
    timed_out,  // the writes did not end in time; the gate is open again
  };

  // Closes the gate to new writes and waits up to `wait` until no write is
  // running but `mine`, the caller's own pass (an empty one, or one of another
  // gate, is none of these writes).
  Closed close(std::chrono::milliseconds wait, const Pass& mine) {
    const int own = mine.gate_ == this ? 1 : 0;
    std::unique_lock<std::mutex> l(mu_);
    if (closed_) return Closed::already;
    closed_ = true;
    if (cv_.wait_for(l, wait, [&] { return running_ <= own; })) return Closed::yes;
    closed_ = false;
    return Closed::timed_out;
  }

  // Opens the gate again after a close that came to nothing.
  void reopen() {
    std::lock_guard<std::mutex> l(mu_);
    closed_ = false;
  }

 private:
  void leave() {
    {
      std::lock_guard<std::mutex> l(mu_);
      --running_;
    }
    cv_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
  bool closed_ = false;
};

}  // namespace tavrel
