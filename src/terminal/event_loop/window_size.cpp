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

}  // namespace

os::WindowSize initial_window_size(std::uint64_t cols, std::uint64_t rows, float cell_width,
                                   float cell_height, float scale) {
  const std::uint16_t cw = to_field(static_cast<double>(cell_width * scale));
  const std::uint16_t ch = to_field(static_cast<double>(cell_height * scale));
  os::WindowSize size;
  size.cols = count_field(cols);
  size.rows = count_field(rows);
  size.width_px = to_field(static_cast<double>(size.cols) * cw);
  size.height_px = to_field(static_cast<double>(size.rows) * ch);
  return size;
}

os::WindowSize resized_window_size(std::uint64_t cols, std::uint64_t rows, float cell_width,
                                   float cell_height, float scale) {
  os::WindowSize size;
  size.cols = count_field(cols);
  size.rows = count_field(rows);
  size.width_px = to_field(static_cast<float>(size.cols) * (cell_width * scale));
  size.height_px = to_field(static_cast<float>(size.rows) * (cell_height * scale));
  return size;
}

}  // namespace zelta::terminal
