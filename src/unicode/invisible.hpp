#pragma once
// Characters that draw nothing yet change how the text around them reads or
// hide text in it, and the escape that writes one out. A right-to-left
// override makes "abc" read "cba", and tag characters carry a whole hidden
// string, so text from outside that holds one can show as something it is
// not, and two names that differ only by one look the same.

#include <cstdio>
#include <string>
#include <string_view>

#include "unicode/utf8.hpp"

namespace unicode {

// A character that draws nothing wherever it stands, from a table generated
// out of the Unicode data: the default-ignorable characters (the format
// characters such as the bidirectional controls, the zero-width space,
// non-joiner and joiner, the soft hyphen, the invisible operators and tag
// characters, and the code points reserved for more of them) except the
// variation selectors and the Hangul fillers; the other format characters
// except the signs that span the digits after them (U+0600); and the line
// and paragraph separators, which break a line where a name has none.
bool is_invisible_format(char32_t c);

// A C0 control, DEL or a C1 control: what a name, a path or a command line
// from outside must not carry into a place where it would act or hide.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Whether what a list writes out as "<U+XXXX>" includes the character at
// byte `pos` of `text`: the C1 controls, which the text system draws as
// blanks, and the invisible format characters, except where one draws as
// part of its neighbours: a joiner inside an emoji sequence (the family
// "👨‍👩‍👧"), a joiner or non-joiner after a virama, a non-joiner between
// letters that would join, a joiner beside one joining letter, and the tags
// of a subdivision flag (England's). C0 controls
// and DEL have pictures of their own, U+2400 + code and U+2421.
bool is_shown_as_escape(std::string_view text, std::size_t pos);

// "<U+202E>": four hex digits at least, upper case.
inline std::string code_point_escape(char32_t c) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "<U+%04X>", static_cast<unsigned>(c));
  return escape;
}

// What a one-line view shows for the character at byte `pos` of `text` in
// its place, or nothing when it shows itself: C0 controls and DEL as their
// pictures (U+2400 + code, U+2421), so a line feed or an escape stays on its
// line and drives nothing; with `escapes`, also what is_shown_as_escape
// names, as "<U+XXXX>".
std::string stand_in(std::string_view text, std::size_t pos, bool escapes);

// `text` with every character that has a stand_in replaced by it; invalid
// UTF-8 becomes U+FFFD.
std::string with_stand_ins(std::string_view text, bool escapes);

}  // namespace unicode
