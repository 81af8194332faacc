// Killing a process in the middle of a write: a forked child opens the real
// encrypted database, signs in as an owner and repeats one write through the
// command table until it is killed with SIGKILL; the parent then opens the
// database as the next start would and checks it.
//
// The moment of the kill follows the child's own progress, never a fixed
// sleep: the child reports the start and the end of each write on a pipe,
// the parent lets a chosen number of writes complete, waits for the next one
// to start and kills it a chosen fraction of the measured write time later.
// On a slow machine the writes get slower and so do the kills, so they keep
// landing inside a write.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "commands/registry.h"
#include "db/db.h"
#include "staff/employees.h"
#include "support/support.h"

namespace tavrel::testing {

// The database as the next start opens it, after `PRAGMA quick_check` said ok.
inline sql::Connection reopen_checked(const std::filesystem::path& path) {
  sql::Connection c = db::open(path);
  sql::Stmt check(c, "PRAGMA quick_check");
  EXPECT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");
  return c;
}

// Each product's stock is the sum of its ledger.
inline void expect_stock_is_its_ledger(sql::Connection& c) {
  EXPECT_EQ(count(c,
                  "SELECT COUNT(*) FROM products p WHERE abs(stock_qty - "
                  "(SELECT COALESCE(SUM(delta), 0) FROM stock_ledger l WHERE l.product_id = p.id)) > 0.0001"),
            0);
}

// A fresh database file with an owner and what `arrange` adds, closed again
// before the kills begin.
struct KillDatabase {
  TempDir dir;
  std::filesystem::path path = dir.path / "tavrel.db";
  int64_t owner = 0;
  explicit KillDatabase(const std::function<void(DbState&)>& arrange = {}) {
    DbState db(db::open(path));
    owner = employees::create_employee(db, NewEmployee{"Olive", "owner", std::nullopt});
    if (arrange) arrange(db);
  }
};

// What the child has to write with: the database and the dispatcher, with an
// owner signed in.
struct KillChild {
  DbState db;
  SessionState session;
  AppHandle app;
  StartupTimings timings{0, 0};
  CallingWindow window;
  commands::Services services;

  KillChild(const std::filesystem::path& path, int64_t owner_id) : db(db::open(path)) {
    app.data_dir = path.parent_path();
    services = {&db, &session, &app, &timings, &window};
    session::set_signed_in(session, owner_id, "owner", json::object());
  }
  // Runs a command that must succeed; its failure ends the child.
  json call(std::string_view name, const json& args) {
    auto out = commands::dispatch_command(services, name, args);
    if (!out) throw std::runtime_error("no command " + std::string(name));
    if (!out->ok) throw std::runtime_error(std::string(name) + " failed: " + out->json);
    return json::parse(out->json);
  }
};

// The write the child repeats: its `n`th, counted from 0 over every round.
using KillWrite = std::function<void(KillChild&, int64_t n)>;

// The one write of `command` on each of `rows` rows made beforehand, in id
// order: the nth write names row n + 1 under `key`. Running out of rows
// fails the child, and so the round.
inline KillWrite one_row_each(std::string command, std::string key, int64_t rows) {
  return [=](KillChild& child, int64_t n) {
    if (n >= rows) throw std::runtime_error("all " + std::to_string(rows) + " rows are used: make more");
    child.call(command, {{key, n + 1}});
  };
}

struct KillRound {
  int64_t completed = 0;  // writes reported complete in this round
  bool inside = false;    // the kill came after a write began and before it was reported done
};

class Killer {
 public:
  Killer(const KillDatabase& db, uint32_t seed) : path_(db.path), owner_(db.owner), rng_(seed) {}

  // One round: forks the child, lets between `min_done` and `max_done`
  // writes complete (at least one while no write time is known yet), kills
  // the next write a random part of the way in, and reaps the child.
  KillRound round(const KillWrite& write, int min_done, int max_done) {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return {};
    }
    const int64_t first = next_;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      return {};
    }
    if (pid == 0) {
      close(fds[0]);
      run_child(write, first, fds[1]);
    }
    close(fds[1]);

    const int settle = std::max(mean_ms_ ? 0 : 1, min_done + static_cast<int>(rng_() % (max_done - min_done + 1)));
    const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
    KillRound r;
    Clock::time_point started{};
    bool open_write = false;  // the last mark seen is a start
    bool killed = false;
    while (!killed) {
      auto mark = read_mark(fds[0], std::chrono::seconds(60));
      if (!mark) break;  // the child ended, or stalled for a minute
      const bool was_open = open_write;
      open_write = *mark % 2 == 0;
      if (open_write) {
        started = Clock::now();
        if (r.completed >= settle) {
          const double wait_ms = fraction * (mean_ms_ ? *mean_ms_ : 1.0);
          // Kill at the chosen moment, or earlier if the write ends first.
          const auto deadline = started + std::chrono::microseconds(static_cast<int64_t>(wait_ms * 1000));
          auto done = read_mark(fds[0], deadline - Clock::now());
          if (done) {
            note_done(started, r);
            open_write = false;
          }
          kill(pid, SIGKILL);
          killed = true;
        }
      } else if (was_open) {
        note_done(started, r);
      }
    }
    if (!killed) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself (status " << status << ")";
    // Marks written before the kill are still in the pipe.
    while (auto mark = read_mark(fds[0], std::chrono::milliseconds(0))) {
      open_write = *mark % 2 == 0;
      if (!open_write) ++r.completed;
    }
    r.inside = open_write;
    close(fds[0]);
    next_ = first + r.completed + 1;  // a write cut off may still have committed: never reuse its number
    inside_ += r.inside;
    acked_ += r.completed;
    ++rounds_;
    return r;
  }

  // Rounds of `write`, each followed by the next start's checks: the
  // database is sound, `count_sql` counts every acknowledged write and at
  // most one more per kill inside a write (one cut off after its commit),
  // and `check` finds the whole database consistent.
  void run(int rounds, const KillWrite& write, int min_done, int max_done, const std::string& count_sql,
           const std::function<void(sql::Connection&, int64_t committed)>& check) {
    for (int i = 0; i < rounds; ++i) {
      round(write, min_done, max_done);
      sql::Connection c = reopen_checked(path_);
      SCOPED_TRACE("round " + std::to_string(i));
      const int64_t committed = sql::query_int(c, count_sql);
      EXPECT_GE(committed, acked_);
      EXPECT_LE(committed, acked_ + inside_);
      check(c, committed);
    }
  }

  // The test's figures on standard output, and whether enough kills landed
  // inside a write to prove anything.
  void summary(const std::string& what, int min_inside) const {
    EXPECT_GE(inside_, min_inside) << "the kills missed the writes; they proved little";
    std::cout << "[kill] " << what << ": " << rounds_ << " rounds, " << acked_ << " writes acknowledged, " << inside_
              << " kills inside a write, " << mean_write_ms() << " ms a write\n";
  }

  int rounds() const { return rounds_; }
  int64_t acknowledged() const { return acked_; }
  double mean_write_ms() const { return mean_ms_.value_or(0); }

 private:
  using Clock = std::chrono::steady_clock;

  [[noreturn]] void run_child(const KillWrite& write, int64_t first, int out) {
    try {
      KillChild child(path_, owner_);
      for (int64_t n = first;; ++n) {
        int64_t mark = 2 * (n - first);
        if (::write(out, &mark, sizeof mark) != sizeof mark) _exit(3);
        write(child, n);
        ++mark;
        if (::write(out, &mark, sizeof mark) != sizeof mark) _exit(3);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "killed child failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "killed child failed\n");
    }
    _exit(2);
  }

  // The next mark, or none when the pipe is closed or nothing came in time.
  static std::optional<int64_t> read_mark(int fd, Clock::duration wait) {
    const int ms =
        static_cast<int>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return std::nullopt;
    int64_t mark = 0;
    if (read(fd, &mark, sizeof mark) != sizeof mark) return std::nullopt;
    return mark;
  }

  void note_done(Clock::time_point started, KillRound& r) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    ++samples_;
    mean_ms_ = mean_ms_ ? *mean_ms_ + (ms - *mean_ms_) / samples_ : ms;
    ++r.completed;
  }

  std::filesystem::path path_;
  int64_t owner_;
  std::mt19937 rng_;
  int64_t next_ = 0;
  std::optional<double> mean_ms_;
  int samples_ = 0;
  int rounds_ = 0;
  int inside_ = 0;
  int64_t acked_ = 0;
};

}  // namespace tavrel::testing
