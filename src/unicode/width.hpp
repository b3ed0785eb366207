#pragma once
// Terminal column widths of Unicode scalar values, from a table generated at
// build time out of ICU's East Asian Width, Emoji_Presentation and general
// category data.

#include <cstdint>
#include <span>

namespace unicode {

// 0 for combining marks, format characters and other zero-width code points;
// 2 for East Asian Wide/Fullwidth and default-emoji-presentation characters,
// but for the regional indicators, which are 1 each (a flag is two of them,
// two columns as the C library counts it); 1 for everything else (controls
// included: callers deal with them first).
int char_width(char32_t cp);

// The same data as sorted, disjoint ranges covering U+0000..U+10FFFF, for
// consumers that want spans rather than single look-ups.
struct WidthRange {
  char32_t first;
  char32_t last;
  std::uint8_t width;
};
std::span<const WidthRange> width_ranges();

// Version of the ICU data the table was generated from, e.g. "15.0".
const char* width_table_unicode_version();

}  // namespace unicode
