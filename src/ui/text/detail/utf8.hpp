#pragma once
// UTF-8 stepping for the text system. Malformed bytes decode one at a time
// as U+FFFD, so hostile text shapes (as replacement boxes) instead of failing.

#include <cstddef>
#include <string_view>

namespace ui::detail {

struct Decoded {
  char32_t ch;
  std::size_t length;
};

inline Decoded decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length;
  char32_t ch;
  char32_t min;
  if ((b0 & 0xe0) == 0xc0) {
    length = 2, ch = b0 & 0x1f, min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    length = 3, ch = b0 & 0x0f, min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    length = 4, ch = b0 & 0x07, min = 0x10000;
  } else {
    return {0xfffd, 1};
  }
  if (pos + length > text.size()) return {0xfffd, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xc0) != 0x80) return {0xfffd, 1};
    ch = (ch << 6) | (b & 0x3f);
  }
  if (ch < min || ch > 0x10ffff || (ch >= 0xd800 && ch <= 0xdfff)) return {0xfffd, 1};
  return {ch, length};
}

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
