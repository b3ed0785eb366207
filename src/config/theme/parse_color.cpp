/*
 * Decodes a colour text in stages: trim, check the #, check the digit count, decode the digits,
 * pair them into channel bytes and convert those to HSLA. Each stage relies on the ones before it,
 * and the first that fails returns its reason.
 */
#include "config/theme/parse_color.hpp"

#include <array>
#include <cstdint>

#include "unicode/white_space.hpp"

namespace config {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<ui::Hsla, std::string> parse_color(std::string_view text) {
  const std::string_view trimmed = unicode::trim_white_space(text);
  if (trimmed.empty() || trimmed.front() != '#')
    return Failure{std::string("a colour starts with #")};
  const std::string_view digits = trimmed.substr(1);
  const std::size_t n = digits.size();
  // This must precede the decoding loop, because the digit array has room for eight.
  if (n != 3 && n != 4 && n != 6 && n != 8)
    return Failure{std::string("a colour has 3, 4, 6 or 8 hexadecimal digits")};
  std::array<int, 8> d{};
  for (std::size_t i = 0; i < n; ++i) {
    d[i] = hex_digit(digits[i]);
    if (d[i] < 0) return Failure{std::string("not a hexadecimal digit in a colour")};
  }
  // Channel bytes: short forms double each digit (#f80 is #ff8800).
  std::array<int, 4> bytes{0, 0, 0, 255};
  const bool short_form = n <= 4;
  const std::size_t channels = (n == 4 || n == 8) ? 4 : 3;
  for (std::size_t c = 0; c < channels; ++c) {
    // Multiplying by 17 doubles a digit: 8 * 17 = 136 = 8 * 16 + 8. In the long form channel 1
    // reads digits 2 and 3.
    bytes[c] = short_form ? d[c] * 17 : d[2 * c] * 16 + d[2 * c + 1];
  }
  return ui::to_hsla({bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f});
}

}  // namespace config
