/*
 * Reads UTF-8 text one scalar at a time, either collecting the scalars or cutting the text at
 * white space. Both loops advance by the byte length that decode_at reports, so an invalid byte is
 * stepped over rather than ending the scan.
 */
#include "keymap/detail/text.hpp"

#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace zelta::keymap::detail {
namespace {

// Decodes the scalar at text[pos]; `length` is the number of bytes it took
// (1 for an invalid byte, which decodes as U+FFFD).
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const unicode::Decoded d = unicode::decode_utf8(text, pos);
  length = d.length;
  return d.ch;
}

}  // namespace

std::u32string decode_scalars(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length;
    out.push_back(decode_at(text, pos, length));
    pos += length;
  }
  return out;
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  // npos means that no piece is open.
  std::size_t start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length;
    const bool blank = unicode::is_white_space(decode_at(text, pos, length));
    if (blank && start != std::string_view::npos) {
      // Pieces are views into text and must not outlive it. Runs of blanks give no empty pieces.
      pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = pos;
    }
    pos += length;
  }
  // Closes a piece that reaches the end: " ab c" gives "ab" in the loop and "c" here.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace zelta::keymap::detail
