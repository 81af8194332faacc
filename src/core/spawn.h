// Starting another program (a desktop handler such as the address opener or
// the file manager) directly, never through a shell, and telling whether it
// started.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tavrel::platform {

// Starts `argv[0]` (looked up on PATH) with the arguments `argv`; its input
// and output are /dev/null, its standard error is read. Its environment is
// this process's without the TAVREL_ variables. Waits at most
// `settle` for it: true when it exits with status 0, or is still running
// then (it is left to run and reaped in the background); false with `error`
// set when it cannot be started, or ends within that time with another
// status or by a signal. The error is the first line the program wrote to
// standard error, else "<program> exited with status N" (or "... ended by
// signal N"); for a start failure "<program>: <system text>".
bool spawn(const std::vector<std::string>& argv, std::chrono::milliseconds settle, std::string* error);

}  // namespace tavrel::platform
