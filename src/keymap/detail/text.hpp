#pragma once
// Unicode helpers for keystroke text and action ids: UTF-8 decoding,
// splitting at white space (the White_Space property) and full upper-casing.

#include <string>
#include <string_view>
#include <vector>

namespace zelta::keymap::detail {

// The Unicode scalar values of UTF-8 text; each byte of an invalid sequence
// becomes U+FFFD, so every input has an answer.
std::u32string decode_scalars(std::string_view text);

// Pieces between runs of white space; none for empty or blank text.
std::vector<std::string_view> split_at_white_space(std::string_view text);

// Full Unicode upper-casing (one character may become several: "ß" gives
// "SS"), independent of the user's locale.
std::string to_upper(std::string_view text);

}  // namespace zelta::keymap::detail
