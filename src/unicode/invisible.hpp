#pragma once
// Characters that draw nothing yet change how the text around them reads,
// and the escape that writes one out. The format characters are the
// bidirectional marks, embeddings, overrides and isolates (the explicit
// formatting characters of UAX #9), the zero-width space, non-joiner and
// joiner, the word joiner and the byte-order mark: a right-to-left override
// makes "abc" read "cba", so text from outside that holds one can show as
// something it is not.

#include <cstdio>
#include <string>

namespace unicode {

constexpr bool is_invisible_format(char32_t c) {
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || c == 0x2060 ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// What a list writes out as "<U+XXXX>": the invisible format characters and
// the C1 controls, which the text system draws as blanks. (C0 controls and
// DEL have pictures of their own, U+2400 + code and U+2421.)
constexpr bool is_shown_as_escape(char32_t c) { return (c >= 0x80 && c <= 0x9F) || is_invisible_format(c); }

// "<U+202E>": four hex digits at least, upper case.
inline std::string code_point_escape(char32_t c) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "<U+%04X>", static_cast<unsigned>(c));
  return escape;
}

}  // namespace unicode
