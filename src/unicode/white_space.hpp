#pragma once
// The White_Space property: the 25 characters Unicode calls white space
// (tab to carriage return, space, NEL, no-break spaces, the typographic
// spaces, the line and paragraph separators). The set has been stable since
// Unicode 6.2; a test compares it with ICU's data for every code point.

namespace unicode {

constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace unicode
