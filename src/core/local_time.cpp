// The current local wall-clock time as text.
#include "core/local_time.h"

#include <ctime>

namespace tavrel {

std::string local_time_text(const char* pattern) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

}  // namespace tavrel
