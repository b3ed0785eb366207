#pragma once
// The White_Space property: the 25 characters Unicode calls white space
// (tab to carriage return, space, NEL, no-break spaces, the typographic
// spaces, the line and paragraph separators). The set has been stable since
// Unicode 6.2; a test compares it with ICU's data for every code point.

#include <string_view>

namespace unicode {

constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Strips white space from both ends of UTF-8 text. Only well-formed
// sequences count: an overlong form of a space ("\xC0\xA0") or a stray byte
// is not white space and stays.
std::string_view trim_white_space(std::string_view text);

// True when the text is empty or holds only white space.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace unicode
