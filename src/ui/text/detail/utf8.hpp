#pragma once
// UTF-8 stepping for the text system. Malformed bytes decode one at a time
// as U+FFFD, so hostile text shapes (as replacement boxes) instead of failing.

#include <cstddef>
#include <string_view>

#include "unicode/utf8.hpp"

namespace ui::detail {

using unicode::Decoded;
using unicode::decode_utf8;

// The start of the character containing byte `pos` (pos itself if it starts one).
inline std::size_t char_start(std::string_view text, std::size_t pos) {
  std::size_t start = pos;
  // A continuation byte belongs to a sequence starting at most 3 bytes back.
  while (start > 0 && pos - start < 3 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
    --start;
  if (start == pos) return pos;
  return start + decode_utf8(text, start).length > pos ? start : pos;
}

}  // namespace ui::detail
