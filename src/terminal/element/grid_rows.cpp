#include "terminal/element/grid_rows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <bit>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "base/siphash.hpp"
#include "config/schema/font.hpp"
#include "terminal/element/block_elements.hpp"
#include "terminal/element/cell_colors.hpp"
#include "terminal/element/detail/cell_text.hpp"
#include "terminal/graphics/placeholders.hpp"
#include "unicode/white_space.hpp"

namespace zelta::terminal {
namespace {

using detail::append_utf8;
using detail::cell_columns;
using detail::is_blank_char;

// Dotted and dashed underlines are not drawn.
bool has_drawn_underline(const vt::Cell& cell) {
  const vt::Underline u = cell.underline();
  return u == vt::Underline::Single || u == vt::Underline::Double || u == vt::Underline::Curly;
}

// The colour of a cell's text, and of a block element in it: its glyph
// colour, or the selection's foreground where the theme has one and the
// cell is selected.
ResolvedColor text_color(const CellColors& colors, const config::Theme& theme, const GridSnapshot& snap, int line,
                         int col) {
  if (theme.selection_fg && snap.selection && cell_selected(*snap.selection, line, col))
    return {*theme.selection_fg, to_rgba8(*theme.selection_fg)};
  return colors.glyph;
}

// A run of equal colour along a row, becoming one quad.
struct OpenRun {
  bool open = false;
  int first = 0;
  int cols = 0;
  std::uint32_t rgba = 0;
  ui::Hsla color;
};

class QuadRow {
 public:
  QuadRow(std::size_t row, const GridMetrics& m, std::vector<GridQuad>& out)
      : row_(static_cast<float>(row)), m_(m), out_(out) {}

  // Snapped like block elements, so that fills of different colours meet
  // without the window's background showing between them.
  void emit() {
    if (!run_.open) return;
    out_.push_back({snapped_cells(m_, static_cast<float>(run_.first), static_cast<float>(run_.first + run_.cols),
                                  row_, row_ + 1.0f),
                    run_.color});
    run_.open = false;
  }
  void add(int col, int cols, ui::Hsla color, std::uint32_t rgba) {
    if (run_.open && run_.first + run_.cols == col && run_.rgba == rgba) {
      run_.cols += cols;
      return;
    }
    emit();
    run_ = {true, col, cols, rgba, color};
  }

 private:
  float row_;
  const GridMetrics& m_;
  std::vector<GridQuad>& out_;
  OpenRun run_;
};

// Backgrounds, selection and block elements of one row.
void build_row_quads(const SnapshotRow& row, std::size_t screen_row, int line, const GridSnapshot& snap,
                     const GridMetrics& metrics, ColorResolver& colors, const std::vector<CellColors>& resolved,
                     GridFrame& frame) {
  const config::Theme& theme = colors.theme();
  // Fills in the colour the pane is drawn on need no quad.
  const std::uint32_t theme_bg = to_rgba8(snap.reverse_screen ? theme.foreground : theme.background);
  const std::uint32_t selection_rgba = to_rgba8(theme.selection_bg);
  QuadRow backgrounds(screen_row, metrics, frame.backgrounds);
  QuadRow selection(screen_row, metrics, frame.highlights);
  int col = 0;
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    const vt::Cell& cell = row.cells[i];
    const int width = cell_columns(cell);
    if (width == 0) continue;
    const ResolvedColor bg = resolved[i].fill;
    if (bg.rgba == theme_bg)
      backgrounds.emit();
    else
      backgrounds.add(col, width, bg.color, bg.rgba);
    if (snap.selection && cell_selected(*snap.selection, line, col)) {
      if (row.placeholder_at(static_cast<int>(i))) {
        // A picture under the selection stays visible.
        const ui::Hsla color = theme.selection_bg.with_alpha(theme.selection_bg.a * 0.4f);
        selection.add(col, width, color, to_rgba8(color));
      } else {
        selection.add(col, width, theme.selection_bg, selection_rgba);
      }
    } else {
      selection.emit();
    }
    // Concealed, it draws nothing, as concealed text does.
    if (is_block_cell(cell) && !cell.has(vt::Hidden)) {
      const ResolvedColor color = text_color(resolved[i], theme, snap, line, col);
      append_block_element(cell.ch(), col, screen_row, metrics, color.color, frame.blocks);
    }
    col += width;
  }
  backgrounds.emit();
  selection.emit();
}

// What decides whether two neighbouring cells share a text run.
struct RunKey {
  std::uint32_t fg = 0;
  std::uint16_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  friend bool operator==(const RunKey&, const RunKey&) = default;
};

// A run as the cells give it; fonts and styles are made only when the row
// has to be shaped.
struct PendingRun {
  std::size_t length = 0;
  ui::Hsla color;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool curly = false;
  bool strikeout = false;
};

// The fonts of one frame: [bold][italic].
using RunFonts = std::array<std::array<ui::Font, 2>, 2>;

// Where a cell's text starts in the row text, and its column.
struct CellStart {
  std::size_t byte = 0;
  int col = 0;
};

// What a row's backgrounds and text are built with, kept across the rows
// of a frame so that each row reuses the buffers of the one before.
struct RowScratch {
  std::vector<CellColors> colors;  // per cell, resolved once for both
  std::string text;
  std::vector<CellStart> cell_starts;
  std::vector<PendingRun> runs;
  std::vector<unsigned char> key_input;
};

void resolve_row_colors(const SnapshotRow& row, ColorResolver& colors, RowScratch& scratch) {
  scratch.colors.clear();
  for (const vt::Cell& cell : row.cells) scratch.colors.push_back(cell_colors(cell, colors));
}

// Fallback faces (CJK, symbols, emoji) do not advance by whole cells, so a
// line laid out by its advances drifts off the grid the cursor, backgrounds
// and selection are drawn on. Each cell's glyphs are moved to the cell's
// column; glyphs of one cell keep their offsets from each other. A colour
// glyph may be no wider than the columns of its cells: an emoji that text
// presentation leaves one column wide (a heart with VS16) would otherwise
// cover the next character. A line already on the grid (the usual
// monospace text) is returned as it is.
std::shared_ptr<const ui::ShapedLine> snap_to_cells(std::shared_ptr<const ui::ShapedLine> line,
                                                     const std::vector<CellStart>& cells, int end_col,
                                                     float cell_width) {
  if (cells.empty()) return line;
  // Glyphs come in ascending byte order (left to right), so the cell and
  // its caret are walked to, not searched for; an earlier byte searches.
  ui::CaretWalk walk(*line);
  std::size_t next = 0;  // the first cell past the last byte asked
  std::size_t last = 0;
  auto cell_at = [&](std::size_t byte) {
    if (byte < last) next = 0;
    last = byte;
    while (next < cells.size() && cells[next].byte <= byte) ++next;
    return next == 0 ? std::size_t{0} : next - 1;
  };
  auto shift_at = [&](std::size_t byte) {
    const CellStart& cell = cells[cell_at(byte)];
    return static_cast<float>(cell.col) * cell_width - walk.x_for_index(cell.byte);
  };
  // The room of glyph g, which starts in cell c: the columns of the cells
  // its bytes cover, up to the next glyph's (a flag is one glyph over the
  // two cells of its regional indicators).
  auto room = [&](std::size_t g, std::size_t c) {
    const std::size_t index = line->glyphs[g].index;
    std::size_t h = g + 1;
    while (h < line->glyphs.size() && line->glyphs[h].index <= index) ++h;
    const std::size_t cluster_end = h < line->glyphs.size() ? line->glyphs[h].index : line->text.size();
    std::size_t k = c + 1;
    while (k < cells.size() && cells[k].byte < cluster_end) ++k;
    const int cols = (k < cells.size() ? cells[k].col : end_col) - cells[c].col;
    return static_cast<float>(std::max(cols, 1)) * cell_width;
  };
  constexpr float tolerance = 0.01f;
  std::shared_ptr<ui::ShapedLine> moved;
  for (std::size_t g = 0; g < line->glyphs.size(); ++g) {
    const ui::ShapedGlyph& glyph = line->glyphs[g];
    const std::size_t c = cell_at(glyph.index);
    const float shift = shift_at(glyph.index);
    const float fit = glyph.is_emoji ? room(g, c) : 0.0f;
    if (std::abs(shift) <= tolerance && glyph.max_width == fit) continue;
    if (!moved) moved = std::make_shared<ui::ShapedLine>(*line);
    moved->glyphs[g].x += shift;
    moved->glyphs[g].max_width = fit;
  }
  if (!moved) return line;
  const float end_x = static_cast<float>(end_col) * cell_width;
  for (ui::CaretStop& caret : moved->carets)
    caret.x = caret.index >= line->text.size() ? end_x : caret.x + shift_at(caret.index);
  moved->width = end_x;
  return moved;
}

void build_row_text(const SnapshotRow& row, std::size_t screen_row, int line, const GridSnapshot& snap,
                    const GridMetrics& metrics, const RunFonts& fonts, ColorResolver& colors,
                    LineCache& cache, ui::TextShaper& shaper, RowScratch& scratch, GridFrame& frame) {
  const config::Theme& theme = colors.theme();
  const std::uint16_t base_weight = fonts[0][0].weight;
  // Trailing blanks are not shaped unless something about them is visible.
  std::size_t end = row.cells.size();
  while (end > 0) {
    const vt::Cell& c = row.cells[end - 1];
    const bool picture = c.ch() == image_placeholder;
    const bool blank = is_blank_char(c.ch()) || is_block_cell(c);
    if ((!blank && !picture) || (!picture && !row.zerowidth_at(static_cast<int>(end - 1)).empty()) ||
        c.has(vt::Inverse) || has_drawn_underline(c) || c.has(vt::Strikeout))
      break;
    --end;
  }
  if (end == 0) return;

  std::string& text = scratch.text;
  text.clear();
  text.reserve(end + 8);
  std::vector<CellStart>& cell_starts = scratch.cell_starts;
  cell_starts.clear();
  cell_starts.reserve(end);
  std::vector<PendingRun>& runs = scratch.runs;
  runs.clear();
  RunKey last;
  // The key's input, in order: the font size, per cell its colour and
  // style bytes, then the text and a 0xff end mark. Gathered first and
  // hashed in one pass.
  std::vector<unsigned char>& key_input = scratch.key_input;
  key_input.clear();
  key_input.reserve(4 + 13 * end);
  auto put = [&key_input](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) key_input.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  put(std::bit_cast<std::uint32_t>(metrics.font_size), 4);
  bool all_blank = true;
  bool zerowidth_all_space = true;
  bool decorated = false;
  int col = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const vt::Cell& cell = row.cells[i];
    const int width = cell_columns(cell);
    if (width == 0) continue;
    const bool bold = cell.has(vt::Bold);
    const bool italic = cell.has(vt::Italic);
    const ResolvedColor fg = text_color(scratch.colors[i], theme, snap, line, col);
    const bool underline = has_drawn_underline(cell);
    const bool curly = cell.underline() == vt::Underline::Curly;
    const bool strikeout = cell.has(vt::Strikeout);

    const std::size_t before = text.size();
    cell_starts.push_back({before, col});
    const char32_t ch = cell.ch();
    if (ch == image_placeholder) {
      // A picture's cell: a blank, so no missing-glyph box covers the
      // picture; its diacritics only name the cell's place in it.
      text += ' ';
    } else if (is_blank_char(ch) || is_block_cell(cell)) {
      text += ' ';
    } else {
      append_utf8(text, ch);
      all_blank = false;
    }
    if (ch != image_placeholder) {
      for (char32_t z : row.zerowidth_at(static_cast<int>(i))) {
        append_utf8(text, z);
        if (!unicode::is_white_space(z)) zerowidth_all_space = false;
      }
    }
    const std::size_t bytes = text.size() - before;

    const RunKey key{fg.rgba, bold ? std::uint16_t{700} : base_weight, italic, underline, strikeout};
    if (!runs.empty() && key == last) {
      runs.back().length += bytes;  // keeps its first cell's underline style
    } else {
      runs.push_back({bytes, fg.color, bold, italic, underline, curly, strikeout});
      last = key;
    }
    decorated = decorated || underline || strikeout;

    put(fg.rgba, 8);
    key_input.insert(key_input.end(), {static_cast<unsigned char>(bold), static_cast<unsigned char>(italic),
                                       static_cast<unsigned char>(underline), static_cast<unsigned char>(curly),
                                       static_cast<unsigned char>(strikeout)});
    col += width;
  }
  // Nothing visible: blanks only (their zero-width characters white space
  // too), with no line drawn through or under them.
  if (all_blank && zerowidth_all_space && !decorated) return;

  // Only equality of keys matters: they never leave the process.
  base::SipHasher13 hash;
  hash.write(key_input.data(), key_input.size());
  hash.write(text.data(), text.size());
  hash.write_u8(0xff);
  const std::uint64_t key = hash.finish();
  std::shared_ptr<const ui::ShapedLine> line_shape = cache.find(key);
  if (!line_shape) {
    std::vector<ui::TextRun> text_runs;
    text_runs.reserve(runs.size());
    for (const PendingRun& r : runs) {
      ui::TextRun& run = text_runs.emplace_back();
      run.length = r.length;
      run.font = fonts[r.bold][r.italic];
      run.color = r.color;
      if (r.underline) run.underline = ui::UnderlineStyle{r.color, 1.0f, r.curly};
      if (r.strikeout) run.strikethrough = ui::StrikethroughStyle{r.color, 1.0f};
    }
    // The cache above keeps the row: the shaper's own would only copy it.
    line_shape = snap_to_cells(shaper.shape_line_uncached(text, metrics.font_size, std::move(text_runs)),
                               cell_starts, col, metrics.cell_width);
    cache.insert(key, line_shape);
    cache.count_shaped();
  }
  frame.text_rows.push_back({screen_row, std::move(line_shape)});
}

}  // namespace

void LineCache::turn() {
  previous_ = std::move(current_);
  current_.clear();
}

void LineCache::clear() {
  current_.clear();
  previous_.clear();
  drawn_.reset();
}

std::shared_ptr<const ui::ShapedLine> LineCache::find(std::uint64_t key) {
  if (auto it = previous_.find(key); it != previous_.end()) {
    auto node = previous_.extract(it);
    auto line = node.mapped();
    current_.insert(std::move(node));
    return line;
  }
  if (auto it = current_.find(key); it != current_.end()) return it->second;
  return nullptr;
}

void LineCache::insert(std::uint64_t key, std::shared_ptr<const ui::ShapedLine> line) {
  current_[key] = std::move(line);
}

void build_rows(const GridSnapshot& snap, const GridMetrics& metrics, const GridStyle& style,
                LineCache& cache, ui::TextShaper& shaper, GridFrame& frame) {
  RunFonts fonts;
  for (int bold = 0; bold < 2; ++bold)
    for (int italic = 0; italic < 2; ++italic)
      fonts[bold][italic] = config::build_terminal_font(style.font, bold != 0,
                                                        italic ? ui::FontStyle::Italic : ui::FontStyle::Normal);
  ColorResolver colors(style.theme);
  const int offset = static_cast<int>(snap.display_offset);
  RowScratch scratch;
  for (std::size_t r = 0; r < snap.rows.size(); ++r) {
    const SnapshotRow& row = snap.rows[r];
    const int line = static_cast<int>(r) - offset;
    resolve_row_colors(row, colors, scratch);
    build_row_quads(row, r, line, snap, metrics, colors, scratch.colors, frame);
    build_row_text(row, r, line, snap, metrics, fonts, colors, cache, shaper, scratch, frame);
  }
}

namespace {

bool same_rows(const SnapshotRow& a, const SnapshotRow& b) {
  return a.cells == b.cells && a.zerowidth == b.zerowidth && a.placeholders == b.placeholders;
}

bool same_inputs(const DrawnRows& drawn, const GridSnapshot& snap, const GridMetrics& metrics,
                 const GridStyle& style) {
  return drawn.display_offset == snap.display_offset && drawn.selection == snap.selection &&
         drawn.reverse_screen == snap.reverse_screen &&
         drawn.metrics == metrics && drawn.theme == style.theme && drawn.font == style.font &&
         std::equal(drawn.rows.begin(), drawn.rows.end(), snap.rows.begin(), snap.rows.end(), same_rows);
}

}  // namespace

void build_rows_once(const GridSnapshot& snap, const GridMetrics& metrics, const GridStyle& style,
                     LineCache& cache, ui::TextShaper& shaper, GridFrame& frame) {
  std::optional<DrawnRows>& drawn = cache.drawn();
  if (drawn && same_inputs(*drawn, snap, metrics, style)) {
    frame.backgrounds.insert(frame.backgrounds.end(), drawn->backgrounds.begin(), drawn->backgrounds.end());
    frame.highlights.insert(frame.highlights.end(), drawn->highlights.begin(), drawn->highlights.end());
    frame.blocks.insert(frame.blocks.end(), drawn->blocks.begin(), drawn->blocks.end());
    frame.text_rows.insert(frame.text_rows.end(), drawn->text_rows.begin(), drawn->text_rows.end());
    return;
  }
  // Only what this call adds is remembered.
  const std::size_t backgrounds = frame.backgrounds.size();
  const std::size_t highlights = frame.highlights.size();
  const std::size_t blocks = frame.blocks.size();
  const std::size_t text_rows = frame.text_rows.size();
  cache.turn();
  build_rows(snap, metrics, style, cache, shaper, frame);
  cache.count_build();
  drawn = DrawnRows{snap.rows,
                    snap.display_offset,
                    snap.selection,
                    snap.reverse_screen,
                    metrics,
                    style.theme,
                    style.font,
                    {frame.backgrounds.begin() + static_cast<std::ptrdiff_t>(backgrounds), frame.backgrounds.end()},
                    {frame.highlights.begin() + static_cast<std::ptrdiff_t>(highlights), frame.highlights.end()},
                    {frame.blocks.begin() + static_cast<std::ptrdiff_t>(blocks), frame.blocks.end()},
                    {frame.text_rows.begin() + static_cast<std::ptrdiff_t>(text_rows), frame.text_rows.end()}};
}

void build_link_underline(const LinkSpan& link, std::size_t rows, const GridMetrics& metrics,
                          const config::Theme& theme, GridFrame& frame) {
  if (link.row >= rows || link.first_col >= link.end_col) return;
  const float x = metrics.origin.x + static_cast<float>(link.first_col) * metrics.cell_width;
  const float y = metrics.origin.y + metrics.cell_height * static_cast<float>(link.row + 1) - 1.5f;
  const float width = static_cast<float>(link.end_col - link.first_col) * metrics.cell_width;
  frame.highlights.push_back({{{x, y}, {width, 1.0f}}, theme.foreground});
}

}  // namespace zelta::terminal
