#include "unicode/width.hpp"

#include <array>

namespace unicode {
namespace {

// Generated: width_stage1 (one byte-block index per 256 code points),
// width_stage2 (blocks of 256 widths), width_range_table, unicode_version.
#include "width_table.inc"

}  // namespace

int char_width(char32_t cp) {
  if (cp < 0x300) [[likely]]
    return 1;  // nothing below U+0300 is zero-width or wide
  if (cp > 0x10FFFF) return 1;
  return width_stage2[width_stage1[cp >> 8]][cp & 0xFF];
}

std::span<const WidthRange> width_ranges() { return width_range_table; }

const char* width_table_unicode_version() { return unicode_version; }

}  // namespace unicode
