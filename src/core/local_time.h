// The current local wall-clock time as text (file names, log lines).
#pragma once

#include <string>

namespace tavrel {

// Now, in the local time zone, written with a strftime pattern such as
// "%Y-%m-%d_%H%M%S".
std::string local_time_text(const char* pattern);

}  // namespace tavrel
