#include "app/window_frame.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace zelta::app {
namespace {

std::optional<float> read_float(std::string_view token) {
  float value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // Only finite numbers: a window of NaN or infinite size is no frame.
  if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<ui::Bounds> read_window_frame(const std::filesystem::path& path) {
  // Only a regular file, and only its start: a FIFO or a device put there
  // must not hang or flood the start of the program.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse_window_frame(text);
}

std::optional<ui::Bounds> parse_window_frame(std::string_view text) {
  std::vector<float> numbers;
  std::size_t pos = 0, token_start = 0;
  auto take = [&](std::size_t end) {
    if (end > token_start)
      if (auto v = read_float(text.substr(token_start, end - token_start))) numbers.push_back(*v);
  };
  while (pos < text.size() && numbers.size() < 4) {
    const unicode::Decoded d = unicode::decode_utf8(text, pos);
    if (unicode::is_white_space(d.ch)) {
      take(pos);
      token_start = pos + d.length;
    }
    pos += d.length;
  }
  if (numbers.size() < 4) take(text.size());
  if (numbers.size() < 4 || numbers[2] < min_saved_frame_side || numbers[3] < min_saved_frame_side)
    return std::nullopt;
  return ui::Bounds{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
}

}  // namespace zelta::app
