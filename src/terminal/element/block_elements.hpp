#pragma once
// Block elements (U+2580..U+259F: halves, eighths, quadrants, shades) and the
// scan lines of DEC special graphics (U+23BA..U+23BD) drawn
// as rectangles of their cell rather than as glyphs, and the snapping of
// grid edges to device pixels. At a fractional cell width a glyph's edges
// fall inside device pixels, and the two anti-aliased halves a pair of
// neighbours leave in one pixel do not add up to a covered pixel: a row of
// full blocks showed a darker line at every cell boundary. Every edge here
// is computed from its grid position alone and rounded to a device pixel,
// so neighbours share each edge exactly: no gap and no overlap.

#include <cstddef>
#include <vector>

#include "terminal/element/grid_frame.hpp"
#include "ui/color.hpp"
#include "ui/geometry.hpp"
#include "vt/cell.hpp"

namespace zelta::terminal {

// Whether append_block_element draws the character.
bool is_block_element(char32_t ch);
// Whether the cell is drawn as a block element rather than as text: a wide
// cell is left to the text whatever it holds, the shapes being for one
// column.
inline bool is_block_cell(const vt::Cell& cell) { return is_block_element(cell.ch()) && !cell.has(vt::WideChar); }

// The cells [col, end_col) x [row, end_row) of the grid, in logical pixels,
// with each edge at the device pixel nearest to its exact position.
// Fractions of a cell are allowed (a half block ends at col + 0.5).
ui::Bounds snapped_cells(const GridMetrics& metrics, float col, float end_col, float row, float end_row);

// Appends the rectangles of block element `ch` drawn in the cell at
// (col, row) in `color`; a shade is `color` at a quarter, half or three
// quarters of its alpha. Nothing for another character.
void append_block_element(char32_t ch, int col, std::size_t row, const GridMetrics& metrics, ui::Hsla color,
                          std::vector<GridQuad>& out);

}  // namespace zelta::terminal
