#include "app/window_frame.hpp"

#include <algorithm>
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
  // Only finite numbers: a window of NaN or infinite size is no frame, and a
  // NaN drawer width would pass every clamp.
  if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string shortest_text(float value) {
  // Fixed notation in its shortest round-trip form: no exponent, and no
  // ".0" on a whole number. 64 bytes hold the widest finite float.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  std::string text(buffer, end);
  if (text == "-0") text = "0";
  return text;
}

}  // namespace

std::vector<float> parse_window_numbers(std::string_view text, std::size_t limit) {
  std::vector<float> numbers;
  std::size_t pos = 0, token_start = 0;
  auto take = [&](std::size_t end) {
    if (end > token_start)
      if (auto v = read_float(text.substr(token_start, end - token_start))) numbers.push_back(*v);
  };
  while (pos < text.size() && numbers.size() < limit) {
    const unicode::Decoded d = unicode::decode_utf8(text, pos);
    if (unicode::is_white_space(d.ch)) {
      take(pos);
      token_start = pos + d.length;
    }
    pos += d.length;
  }
  if (numbers.size() < limit) take(text.size());
  return numbers;
}

std::vector<float> read_window_numbers(const std::filesystem::path& path) {
  // Only a regular file, and only its start: a FIFO or a device put there
  // must not hang or flood the start of the program.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse_window_numbers(text);
}

std::string window_geometry_text(const Bounds4& frame, std::optional<float> drawer_width) {
  std::string text;
  for (float v : frame) {
    if (!text.empty()) text += ' ';
    text += shortest_text(v);
  }
  if (drawer_width) text += ' ' + shortest_text(*drawer_width);
  return text;
}

Bounds4 frame_to_save(const ui::Bounds& bounds, bool position_known, std::optional<ui::Point> saved_origin,
                      const std::optional<ui::Bounds>& display) {
  ui::Point origin = bounds.origin;
  if (!position_known) {
    if (saved_origin) {
      origin = *saved_origin;
    } else if (display) {
      origin = {display->origin.x + std::max(0.0f, (display->size.width - bounds.size.width) / 2),
                display->origin.y + std::max(0.0f, (display->size.height - bounds.size.height) / 2)};
    } else {
      origin = {0, 0};
    }
  }
  return {origin.x, origin.y, bounds.size.width, bounds.size.height};
}

std::optional<ui::Bounds> read_window_frame(const std::filesystem::path& path) {
  const std::vector<float> numbers = read_window_numbers(path);
  if (numbers.size() < 4 || numbers[2] < min_saved_frame_side || numbers[3] < min_saved_frame_side)
    return std::nullopt;
  return ui::Bounds{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
}

std::optional<ui::Bounds> parse_window_frame(std::string_view text) {
  const std::vector<float> numbers = parse_window_numbers(text, 4);
  if (numbers.size() < 4 || numbers[2] < min_saved_frame_side || numbers[3] < min_saved_frame_side)
    return std::nullopt;
  return ui::Bounds{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
}

}  // namespace zelta::app
