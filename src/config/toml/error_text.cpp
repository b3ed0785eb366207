#include "config/toml/error_text.hpp"

#include <fmt/format.h>

#include "unicode/white_space.hpp"

namespace config::toml {
namespace {

// The 1-based line of `source`, without its line break; empty past the end.
std::string_view line_of(std::string_view source, std::uint32_t line) {
  std::size_t begin = 0;
  for (std::uint32_t n = 1; n < line; ++n) {
    const std::size_t nl = source.find('\n', begin);
    if (nl == std::string_view::npos) return {};
    begin = nl + 1;
  }
  std::size_t end = source.find('\n', begin);
  if (end == std::string_view::npos) end = source.size();
  std::string_view out = source.substr(begin, end - begin);
  if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
  return out;
}

}  // namespace

std::string render_error(std::string_view source, std::string_view message, Position pos) {
  if (pos.line == 0) return std::string(message) + "\n";
  const std::string number = std::to_string(pos.line);
  const std::string gutter(number.size(), ' ');
  // Column 5 puts four blanks before the caret; for column 0 the unsigned subtraction would wrap
  // round.
  const std::size_t caret = pos.column > 0 ? pos.column - 1 : 0;
  return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}^\n{}\n", pos.line,
                     pos.column, gutter, number, line_of(source, pos.line), gutter,
                     std::string(caret, ' '), message);
}

std::string first_error_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = unicode::trim_white_space(line);
    if (!trimmed.empty()) return std::string(trimmed);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return "parse failed";
}

}  // namespace config::toml
