#pragma once
// The geometry of a pane's grid: how many cells, how large each is, and the
// window's scale. The grid element measures it every frame; the pane keeps
// the last one, a new pane may be seeded with one, and the PTY thread is sent
// each change (it reports pixel sizes to programs and sizes pictures by it).

#include <cstdint>

namespace zelta::terminal {

// The cell size until a font has been measured, and when the font's 'm'
// cannot be: about what the built-in font gives at its default size.
inline constexpr float default_cell_width = 8.0f;  // logical px
inline constexpr float default_cell_height = 17.0f;

struct MeasuredGrid {
  std::uint64_t cols = 80;
  std::uint64_t rows = 24;
  float cell_width = default_cell_width;  // logical px
  float cell_height = default_cell_height;
  float scale = 1.0f;
  // Exact float comparison: any change of cell size or scale is news to the
  // PTY thread.
  friend bool operator==(const MeasuredGrid&, const MeasuredGrid&) = default;
};

}  // namespace zelta::terminal
