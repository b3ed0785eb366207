#include "terminal/event_loop/window_size.hpp"

#include <cmath>

namespace zelta::terminal {
namespace {

constexpr double max_field = 65535.0;

// Rounds halves away from zero and saturates; NaN counts as 0.
std::uint16_t to_field(double v) {
  if (!(v > 0)) return 0;
  const double r = std::round(v);
  return static_cast<std::uint16_t>(r > max_field ? max_field : r);
}

std::uint16_t count_field(std::uint64_t n) {
  return static_cast<std::uint16_t>(n > 65535 ? 65535 : n);
}

// zsh's single-line editor (which it uses below 3 rows, or with its
// single_line_zle option) corrupts its heap and aborts as soon as a line is
// typed on a terminal exactly 2 columns wide; at 1 column it works, and so
// does bash. A pane narrower than 3 cells has a grid of 2 columns, so its
// child is told 1: the shell survives and writes only what the pane shows.
std::uint16_t column_field(std::uint64_t n) { return n == 2 ? 1 : count_field(n); }

}  // namespace

os::WindowSize initial_window_size(std::uint64_t cols, std::uint64_t rows, float cell_width,
                                   float cell_height, float scale) {
  const std::uint16_t cw = to_field(static_cast<double>(cell_width * scale));
  const std::uint16_t ch = to_field(static_cast<double>(cell_height * scale));
  os::WindowSize size;
  size.cols = column_field(cols);
  size.rows = count_field(rows);
  size.width_px = to_field(static_cast<double>(size.cols) * cw);
  size.height_px = to_field(static_cast<double>(size.rows) * ch);
  return size;
}

os::WindowSize resized_window_size(std::uint64_t cols, std::uint64_t rows, float cell_width,
                                   float cell_height, float scale) {
  os::WindowSize size;
  size.cols = column_field(cols);
  size.rows = count_field(rows);
  size.width_px = to_field(static_cast<float>(size.cols) * (cell_width * scale));
  size.height_px = to_field(static_cast<float>(size.rows) * (cell_height * scale));
  return size;
}

}  // namespace zelta::terminal
