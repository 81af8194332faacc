// Text helpers shared by every area.
#pragma once

#include <string_view>

namespace tavrel::text {

// `s` without leading and trailing Unicode white space (the characters with
// the White_Space property, in UTF-8); what is inside is kept as it is.
std::string_view trim_white_space(std::string_view s);

}  // namespace tavrel::text
