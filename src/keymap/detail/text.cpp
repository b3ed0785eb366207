#include "keymap/detail/text.hpp"

namespace zelta::keymap::detail {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the scalar at text[pos]; `length` is the number of bytes it took
// (1 for an invalid byte, which decodes as U+FFFD).
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t need;
  char32_t value;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    need = 1, value = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    need = 2, value = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    need = 3, value = lead & 0x07, min = 0x10000;
  } else {
    return replacement;
  }
  if (pos + need >= text.size()) return replacement;  // truncated at the end
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return replacement;
    value = (value << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not scalars.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return replacement;
  length = need + 1;
  return value;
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
  std::size_t start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length;
    const bool blank = is_white_space(decode_at(text, pos, length));
    if (blank && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = pos;
    }
    pos += length;
  }
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

std::string_view trim_white_space(std::string_view text) {
  const auto pieces = split_at_white_space(text);
  if (pieces.empty()) return {};
  const char* begin = pieces.front().data();
  const char* end = pieces.back().data() + pieces.back().size();
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace zelta::keymap::detail
