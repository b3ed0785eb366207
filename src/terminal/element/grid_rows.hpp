#pragma once
// The rows of the grid: background quads where a cell's colour differs from
// the theme background, selection quads, the rectangles of block elements
// (block_elements.hpp), and one shaped text line per row
// with its colours, weights and decorations. Shaped rows are kept across
// frames in a LineCache, so an unchanged row is not shaped again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "config/schema/sections.hpp"
#include "config/theme/theme.hpp"
#include "terminal/element/grid_frame.hpp"
#include "terminal/element/snapshot.hpp"
#include "ui/text_shaper.hpp"
#include "vt/selection.hpp"

namespace zelta::terminal {

// What build_rows made last and from what: a frame whose snapshot rows,
// display offset and selection, metrics and style are all the same (a
// cursor blink, a redraw for something else in the window) takes these
// lists again instead of building every row anew.
struct DrawnRows {
  std::vector<SnapshotRow> rows;
  std::size_t display_offset = 0;
  std::optional<vt::SelectionRange> selection;
  bool reverse_screen = false;
  GridMetrics metrics;
  config::Theme theme;
  config::FontConfig font;
  std::vector<GridQuad> backgrounds;
  std::vector<GridQuad> highlights;
  std::vector<GridQuad> blocks;
  std::vector<TextRow> text_rows;
};

// Shaped rows by a hash of their text and styles, in two generations: a row
// drawn in this frame or the one before is reused; one absent for a whole
// frame is shaped again. The key covers the font size but not the family or
// the weight, so a font or zoom change must clear() it. Beside them, the
// last frame's drawn rows (build_rows_once). UI thread only.
class LineCache {
 public:
  // Once per frame, before the rows are built: the previous generation is
  // dropped and the current one takes its place.
  void turn();
  void clear();

  // Moves a hit from the previous generation into the current one.
  std::shared_ptr<const ui::ShapedLine> find(std::uint64_t key);
  void insert(std::uint64_t key, std::shared_ptr<const ui::ShapedLine> line);

  std::size_t size() const { return current_.size() + previous_.size(); }
  std::size_t shaped() const { return shaped_; }  // rows shaped since creation
  void count_shaped() { ++shaped_; }

  std::optional<DrawnRows>& drawn() { return drawn_; }
  std::size_t builds() const { return builds_; }  // build_rows_once calls that built
  void count_build() { ++builds_; }

 private:
  std::unordered_map<std::uint64_t, std::shared_ptr<const ui::ShapedLine>> current_;
  std::unordered_map<std::uint64_t, std::shared_ptr<const ui::ShapedLine>> previous_;
  std::size_t shaped_ = 0;
  std::optional<DrawnRows> drawn_;
  std::size_t builds_ = 0;
};

// The settings rows are drawn with.
struct GridStyle {
  const config::Theme& theme;
  const config::FontConfig& font;
};

// Appends the backgrounds, the selection quads, the block elements and the
// text rows of every row of the snapshot to `frame`.
void build_rows(const GridSnapshot& snap, const GridMetrics& metrics, const GridStyle& style,
                LineCache& cache, ui::TextShaper& shaper, GridFrame& frame);

// A frame's build_rows: the cache's drawn rows when their inputs are the
// same, else the cache turned, the rows built and remembered. The cursor
// is none of it, so a blink costs a comparison of the rows, not a build.
void build_rows_once(const GridSnapshot& snap, const GridMetrics& metrics, const GridStyle& style,
                     LineCache& cache, ui::TextShaper& shaper, GridFrame& frame);

// The cells of a hovered link on one screen row: columns [first, end).
struct LinkSpan {
  std::size_t row = 0;
  std::size_t first_col = 0;
  std::size_t end_col = 0;
};

// A 1 px underline in the theme foreground along the link's cells, on the
// highlight list; nothing for an empty span or a row past the grid.
void build_link_underline(const LinkSpan& link, std::size_t rows, const GridMetrics& metrics,
                          const config::Theme& theme, GridFrame& frame);

}  // namespace zelta::terminal
