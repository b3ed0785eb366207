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
#include <string_view>

#include "unicode/utf8.hpp"

namespace unicode {

constexpr bool is_invisible_format(char32_t c) {
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || c == 0x2060 ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// A C0 control, DEL or a C1 control: what a name, a path or a command line
// from outside must not carry into a place where it would act or hide.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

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

// What a one-line view shows for `c` in its place, or nothing when `c`
// shows itself: C0 controls and DEL as their pictures (U+2400 + code,
// U+2421), so a line feed or an escape stays on its line and drives
// nothing; with `escapes`, also what is_shown_as_escape names, as
// "<U+XXXX>".
inline std::string stand_in(char32_t c, bool escapes) {
  if (c < 0x20) return to_utf8(0x2400 + c);
  if (c == 0x7F) return to_utf8(0x2421);
  if (escapes && is_shown_as_escape(c)) return code_point_escape(c);
  return {};
}

// `text` with every character that has a stand_in replaced by it; invalid
// UTF-8 becomes U+FFFD.
inline std::string with_stand_ins(std::string_view text, bool escapes) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    if (const std::string shown = stand_in(d.ch, escapes); shown.empty())
      append_utf8(out, d.ch);
    else
      out += shown;
    i += d.length;
  }
  return out;
}

}  // namespace unicode
