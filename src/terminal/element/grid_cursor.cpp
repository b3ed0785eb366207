#include "terminal/element/grid_cursor.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "config/schema/font.hpp"
#include "terminal/element/block_elements.hpp"
#include "terminal/element/detail/cell_text.hpp"
#include "terminal/graphics/placeholders.hpp"

namespace zelta::terminal {
namespace {

using detail::append_utf8;
using detail::cell_columns;
using detail::is_blank_char;

// The cell whose columns hold `col`, walking as the rows are drawn.
struct CellAt {
  std::size_t index;  // in the row
  int first_col;      // where it is drawn: a wide character's left half
};

// Nullopt past the copied cells.
std::optional<CellAt> cell_at_column(const SnapshotRow& row, int col) {
  int at = 0;
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    const int width = cell_columns(row.cells[i]);
    if (width == 0) continue;
    if (col >= at && col < at + width) return CellAt{i, at};
    at += width;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CursorDraw> build_cursor(const GridSnapshot& snap, const GridMetrics& metrics,
                                       const CursorState& state, const config::CursorConfig& cursor,
                                       const config::FontConfig& font, const config::Theme& theme,
                                       ui::TextShaper& shaper) {
  const long screen_row = static_cast<long>(snap.cursor.line) + static_cast<long>(snap.display_offset);
  if (screen_row < 0 || screen_row >= static_cast<long>(snap.rows.size())) return std::nullopt;
  if (!snap.show_cursor && !snap.vi_mode) return std::nullopt;
  if (!state.child_running) return std::nullopt;
  if (!state.focused && cursor.unfocused == config::UnfocusedCursor::Hidden) return std::nullopt;

  const SnapshotRow& row = snap.rows[static_cast<std::size_t>(screen_row)];
  const std::optional<CellAt> at = cell_at_column(row, snap.cursor.col);
  const vt::Cell* under = at ? &row.cells[at->index] : nullptr;
  const bool wide = under != nullptr && under->has(vt::WideChar);
  // On a wide character's right half (a cursor moved back onto it, copy
  // mode stepping through it) the cursor covers the character from its
  // left half, as it does on the left half.
  const int col = at ? at->first_col : snap.cursor.col;

  CursorDraw draw;
  draw.color = theme.cursor;
  if (snap.vi_mode) {
    draw.shape = vt::CursorShape::Block;
    draw.color = theme.ansi[3];
  } else if (!state.focused) {
    draw.shape = cursor.unfocused == config::UnfocusedCursor::Solid ? snap.cursor_shape
                                                                    : vt::CursorShape::HollowBlock;
  } else if (snap.cursor_blinking && !state.blink_visible) {
    draw.shape = vt::CursorShape::Hidden;
  } else {
    draw.shape = snap.cursor_shape;
  }
  draw.thickness = std::round(std::max(cursor.thickness_fraction() * metrics.cell_width, 1.0f));
  draw.origin = {metrics.origin.x + static_cast<float>(col) * metrics.cell_width,
                 metrics.origin.y + static_cast<float>(screen_row) * metrics.cell_height};
  draw.size = {wide ? 2 * metrics.cell_width : metrics.cell_width, metrics.cell_height};

  // A picture's cell has no glyph to redraw (see build_row_text), and a
  // concealed one keeps its character hidden under the cursor too.
  if (draw.shape == vt::CursorShape::Block && under != nullptr && under->ch() != U' ' &&
      under->ch() != image_placeholder && !under->has(vt::Hidden)) {
    const vt::Cell& cell = *under;
    // A block element is redrawn as the rows draw it, as rectangles; a
    // combining mark on it still needs the shaper.
    const bool block = is_block_cell(cell);
    if (block)
      append_block_element(cell.ch(), col, static_cast<std::size_t>(screen_row), metrics, theme.background,
                           draw.blocks);
    const auto zerowidth = row.zerowidth_at(static_cast<int>(at->index));
    if (block && zerowidth.empty()) return draw;
    std::string text;
    append_utf8(text, is_blank_char(cell.ch()) || block ? U' ' : cell.ch());
    for (char32_t z : zerowidth) append_utf8(text, z);
    ui::TextRun run;
    run.length = text.size();
    run.font = config::build_terminal_font(font, cell.has(vt::Bold),
                                           cell.has(vt::Italic) ? ui::FontStyle::Italic : ui::FontStyle::Normal);
    run.color = theme.background;
    draw.glyph = shaper.shape_line(text, metrics.font_size, std::span(&run, 1));
  }
  return draw;
}

}  // namespace zelta::terminal
