// Stopping the program (see startup_stop.h).
//
// The signal handler does only what is safe there: sigaction() calls
// and one write() to a pipe whose write end never blocks. Whoever waits for
// a stop polls the read end, which stays readable once written: the byte is
// never taken out, so every waiter sees it.
#include "shell/startup_stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/db_state.h"
#include "core/sql.h"
#include "core/log.h"
#include "db/held.h"
#include "db/maintenance.h"
#include "shell/startup.h"
#include "workers.h"

namespace tavrel::shell {

namespace {

int g_stop_pipe[2] = {-1, -1};

// A closed terminal or a dropped remote session sends SIGHUP: the same stop.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void on_stop_signal(int) {
  const int saved = errno;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : kStopSignals) ::sigaction(sig, &dfl, nullptr);
  request_stop();
  errno = saved;
}

}  // namespace

void catch_stop_signals() {
  if (g_stop_pipe[0] >= 0) return;
  if (::pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("cannot watch for stop signals");
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
}

void request_stop() {
  const char byte = 1;
  if (g_stop_pipe[1] >= 0) (void)!::write(g_stop_pipe[1], &byte, 1);
}

int stop_requests() { return g_stop_pipe[0]; }

void stop_app(AppState& st, int status) {
  std::fflush(nullptr);
  workers::stop(kStopGrace);
  if (st.db) {
    st.db->with_conn([&](sql::Connection& c) {
      try {
        // The journal written back (the -wal file left empty) and the connection closed, unless
        // the files were lost under the program.
        db::close_for_stop(*st.db, c);
      } catch (const AppError& e) {
        std::fprintf(stderr, "failed to close the database: %s\n", e.debug().c_str());
        status = 1;
      }
      // Closed as it should be, with a quarter of the file free at this week's maintenance: the
      // file is rebuilt without its free pages now that nothing waits on it. A second signal
      // ends the rebuild, and the shop stays as it was.
      if (!c && maintenance::rebuild_due() && st.app.data_dir && st.db->restore_state() != DbState::Restore::staged) {
        try {
          maintenance::rebuild_file(db::live_file(*st.app.data_dir));
        } catch (const std::exception& e) {
          log_line("maintenance", std::string("the database file could not be rebuilt: ") + e.what());
        }
      }
      std::fflush(nullptr);
      std::_Exit(status);
    });
  }
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tavrel::shell
