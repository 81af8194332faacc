// One line on standard error (see log.h).
#include "core/log.h"

#include <cstdio>
#include <string>

namespace tavrel {

void log_line(std::string_view tag, std::string_view text) {
  std::string line;
  line.reserve(tag.size() + text.size() + 4);
  line += '[';
  line += tag;
  line += "] ";
  for (unsigned char ch : text) line += (ch < 0x20 || ch == 0x7f) ? ' ' : static_cast<char>(ch);
  line += '\n';
  // One write, so that lines of two threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tavrel
