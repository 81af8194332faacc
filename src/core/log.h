// One line on standard error for what the user cannot otherwise see (a
// background worker's failure). The caller passes no secret: no password,
// token, key, message body or address.
#pragma once

#include <string_view>

namespace tavrel {

// Writes "[tag] text" as one line: line breaks and other control characters
// in the text become spaces, so one call is always one line.
void log_line(std::string_view tag, std::string_view text);

}  // namespace tavrel
