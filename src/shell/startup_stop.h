// Stopping the program. SIGTERM, SIGINT and SIGHUP ask for a stop, as
// closing the window does. The stop takes no more commands, ends the workers, lets the
// work in progress on the database finish, writes the journal back into the
// database file, closes it and ends the process with status 0, so that the
// database file alone holds everything (a copy of it is the whole shop). A
// second signal during the stop ends the process at once.
#pragma once

#include <chrono>

namespace tavrel::shell {

struct AppState;

// How long a stop waits for a request or a worker that is still busy (a
// mail server that does not answer) before it closes the database anyway.
inline constexpr std::chrono::milliseconds kStopGrace{3000};

// Installs the handlers of SIGTERM, SIGINT and SIGHUP (once, as the program
// starts). A handler only writes to a pipe and puts the three signals back to
// their default action, which ends the process on a second one.
void catch_stop_signals();

// Asks for a stop, as a signal does (safe in a signal handler).
void request_stop();

// A descriptor that becomes readable once a stop is asked for, and stays
// readable; -1 before catch_stop_signals().
int stop_requests();

// The end of the process: ends the workers (waiting up to kStopGrace),
// waits for the database work in progress, checkpoints and closes the
// database and ends the process with `status` (1 when the database could not
// be closed). The database lock is held to the end, so a thread still at
// work never reaches the closed connection.
[[noreturn]] void stop_app(AppState& st, int status);

}  // namespace tavrel::shell
