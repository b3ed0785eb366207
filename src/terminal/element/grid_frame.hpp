#pragma once
// What the grid element hands from prepaint to paint: quads, pictures,
// block elements, shaped text rows and the cursor, in logical pixels of the
// window. Built from a GridSnapshot without the terminal lock; dropped after
// paint.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "terminal/grid_geometry.hpp"
#include "terminal/images/picture_layout.hpp"
#include "ui/color.hpp"
#include "ui/geometry.hpp"
#include "ui/text/shaped_line.hpp"
#include "vt/options.hpp"

namespace zelta::terminal {

// Where cell (0, 0) lies and how large a cell is.
struct GridMetrics {
  ui::Point origin;  // the element's origin plus the window padding
  float cell_width = default_cell_width;
  float cell_height = default_cell_height;
  float font_size = 14.0f;
  float scale = 1.0f;  // device pixels per logical pixel, which fills snap to
  friend bool operator==(const GridMetrics&, const GridMetrics&) = default;
};

// A filled rectangle: no border, no corner radius.
struct GridQuad {
  ui::Bounds bounds;
  ui::Hsla color;
};

struct TextRow {
  std::size_t row = 0;  // screen row
  std::shared_ptr<const ui::ShapedLine> line;
};

struct CursorDraw {
  ui::Point origin;
  ui::Size size;
  ui::Hsla color;
  float thickness = 1.0f;  // bar width or underline height, px
  vt::CursorShape shape = vt::CursorShape::Block;
  // The character under a block cursor, in the background colour: a glyph,
  // or the rectangles of a block element.
  std::shared_ptr<const ui::ShapedLine> glyph;
  std::vector<GridQuad> blocks;
};

struct GridFrame {
  // Under everything, over the whole element: the pane's own colour when it
  // is not the window's (reverse screen).
  std::optional<ui::Hsla> backdrop;
  std::vector<GridQuad> backgrounds;
  std::vector<PictureDraw> pictures;  // over the backgrounds, under everything else
  std::vector<GridQuad> highlights;  // selection, then the hovered link's underline
  std::vector<GridQuad> blocks;  // block elements, which take the place of their glyphs
  std::vector<TextRow> text_rows;
  std::optional<CursorDraw> cursor;
};

}  // namespace zelta::terminal
