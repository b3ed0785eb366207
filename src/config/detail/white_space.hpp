#pragma once
// Unicode white space (the White_Space property) on UTF-8 text, for the few
// places where config values and error texts are trimmed.

#include <string_view>

namespace config::detail {

// Strips white space from both ends; invalid UTF-8 is never white space.
std::string_view trim_white_space(std::string_view text);

// True when the text is empty or holds only white space.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace config::detail
