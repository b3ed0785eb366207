#include "terminal/element/block_elements.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace zelta::terminal {
namespace {

constexpr char32_t first_block = 0x2580;
constexpr char32_t last_block = 0x259f;
// Horizontal scan lines 1, 3, 7 and 9 of nine (DEC special graphics o, p, r
// and s), which few fonts have.
constexpr char32_t first_scan_line = 0x23ba;
constexpr char32_t last_scan_line = 0x23bd;
constexpr std::array<std::uint8_t, 4> scan_lines{1, 3, 7, 9};

// A rectangle in eighths of the cell: left, top, right, bottom.
struct Eighths {
  std::uint8_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// At most two rectangles make any of the shapes (three quadrants are a
// half and a quadrant).
struct BlockShape {
  std::array<Eighths, 2> rects{};
  std::uint8_t count = 0;
  float alpha = 1.0f;
};

constexpr BlockShape one(Eighths r, float alpha = 1.0f) { return {{r, {}}, 1, alpha}; }
constexpr BlockShape two(Eighths a, Eighths b) { return {{a, b}, 2, 1.0f}; }

constexpr Eighths upper_left{0, 0, 4, 4}, upper_right{4, 0, 8, 4}, lower_left{0, 4, 4, 8},
    lower_right{4, 4, 8, 8}, upper_half{0, 0, 8, 4}, left_half{0, 0, 4, 8}, right_half{4, 0, 8, 8},
    full{0, 0, 8, 8};

constexpr Eighths lower(std::uint8_t n) { return {0, static_cast<std::uint8_t>(8 - n), 8, 8}; }
constexpr Eighths left(std::uint8_t n) { return {0, 0, n, 8}; }

constexpr std::array<BlockShape, last_block - first_block + 1> shapes{
    one(upper_half),                                                  // 2580 upper half
    one(lower(1)), one(lower(2)), one(lower(3)), one(lower(4)),       // 2581..2584 lower eighths
    one(lower(5)), one(lower(6)), one(lower(7)),                      // 2585..2587
    one(full),                                                        // 2588 full block
    one(left(7)), one(left(6)), one(left(5)), one(left(4)),           // 2589..258c left eighths
    one(left(3)), one(left(2)), one(left(1)),                         // 258d..258f
    one(right_half),                                                  // 2590 right half
    one(full, 0.25f), one(full, 0.5f), one(full, 0.75f),              // 2591..2593 shades
    one({0, 0, 8, 1}),                                                // 2594 upper eighth
    one({7, 0, 8, 8}),                                                // 2595 right eighth
    one(lower_left), one(lower_right), one(upper_left),               // 2596..2598 quadrants
    two(left_half, lower_right),                                      // 2599 ▙
    two(upper_left, lower_right),                                     // 259a ▚
    two(upper_half, lower_left),                                      // 259b ▛
    two(upper_half, lower_right),                                     // 259c ▜
    one(upper_right),                                                 // 259d ▝
    two(upper_right, lower_left),                                     // 259e ▞
    two(right_half, lower_left),                                      // 259f ▟
};

// Rounded in device pixels: an edge on a pixel boundary leaves the quad
// shader's anti-aliasing nothing to blend. A scale that is no number or not
// positive (never given by a window) draws unsnapped rather than nowhere.
float snap(float v, float scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return v;
  return std::round(v * scale) / scale;
}

}  // namespace

bool is_block_element(char32_t ch) {
  return (ch >= first_block && ch <= last_block) || (ch >= first_scan_line && ch <= last_scan_line);
}

ui::Bounds snapped_cells(const GridMetrics& m, float col, float end_col, float row, float end_row) {
  const float left = snap(m.origin.x + col * m.cell_width, m.scale);
  const float right = snap(m.origin.x + end_col * m.cell_width, m.scale);
  const float top = snap(m.origin.y + row * m.cell_height, m.scale);
  const float bottom = snap(m.origin.y + end_row * m.cell_height, m.scale);
  return {{left, top}, {right - left, bottom - top}};
}

void append_block_element(char32_t ch, int col, std::size_t row, const GridMetrics& metrics, ui::Hsla color,
                          std::vector<GridQuad>& out) {
  if (!is_block_element(ch)) return;
  const float c = static_cast<float>(col);
  const float r = static_cast<float>(row);
  const float pixel = metrics.scale > 0 && std::isfinite(metrics.scale) ? 1.0f / metrics.scale : 1.0f;
  if (ch >= first_scan_line && ch <= last_scan_line) {
    const float n = scan_lines[ch - first_scan_line];
    ui::Bounds b = snapped_cells(metrics, c, c + 1, r + (n - 1) / 9.0f, r + n / 9.0f);
    if (b.size.height <= 0) b.size.height = pixel;  // a ninth of a small cell
    out.push_back({b, color});
    return;
  }
  const BlockShape& shape = shapes[ch - first_block];
  const ui::Hsla fill = color.with_alpha(color.a * shape.alpha);
  for (std::uint8_t i = 0; i < shape.count; ++i) {
    const Eighths& e = shape.rects[i];
    // col + 8/8 is col + 1 exactly, the next cell's left edge.
    ui::Bounds b = snapped_cells(metrics, c + e.x0 / 8.0f, c + e.x1 / 8.0f, r + e.y0 / 8.0f, r + e.y1 / 8.0f);
    // An eighth of a small cell can round to nothing; a line that vanished
    // would read as a missing character, so it keeps one device pixel,
    // grown from the cell edge it touches.
    if (b.size.width <= 0) {
      if (e.x0 != 0) b.origin.x -= pixel;
      b.size.width = pixel;
    }
    if (b.size.height <= 0) {
      if (e.y0 != 0) b.origin.y -= pixel;
      b.size.height = pixel;
    }
    out.push_back({b, fill});
  }
}

}  // namespace zelta::terminal
