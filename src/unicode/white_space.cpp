#include "unicode/white_space.hpp"

#include "unicode/utf8.hpp"

namespace unicode {
namespace {

// Length of the well-formed white-space character that ends at `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  // A character is at most 4 bytes: find its lead byte, then decode forward
  // so both ends agree on what a character is.
  for (std::size_t n = 1; n <= 4 && n <= end; ++n) {
    if ((static_cast<unsigned char>(text[end - n]) & 0xC0) == 0x80) continue;
    const Decoded d = decode_utf8(text, end - n);
    return d.length == n && is_white_space(d.ch) ? n : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_utf8(text, begin);
    // A malformed byte decodes as U+FFFD, which is not white space.
    if (!is_white_space(d.ch)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t n = white_space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace unicode
