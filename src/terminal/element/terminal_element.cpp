/*
 * Turns an element's box into a drawn terminal grid in two passes. Prepaint measures the cell,
 * fits the grid, tells the host about changes, then takes a snapshot and fills frame_ from it.
 * Paint only replays frame_ with the geometry in metrics_, so it depends on prepaint having run
 * for the same frame. The free functions for measuring, fitting and resizing keep no state of
 * their own.
 */
#include "terminal/element/terminal_element.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "config/schema/font.hpp"
#include "ui/app.hpp"
#include "ui/text_row.hpp"
#include "ui/window.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

constexpr float min_font_size = 6.0f;
// The same bound the configured size has: keeps a runaway zoom from asking
// the rasteriser for glyphs larger than any screen.
constexpr float max_font_size = 1024.0f;

void paint_fill(ui::Window& window, ui::Bounds bounds, ui::Hsla color) {
  ui::Quad q;
  q.bounds = bounds;
  q.background = color;
  window.paint_quad(q);
}

void paint_cursor(ui::Window& window, const CursorDraw& cursor, float cell_height) {
  const ui::Bounds box{cursor.origin, cursor.size};
  switch (cursor.shape) {
    case vt::CursorShape::Block:
      // The fill covers the cell's contents already painted beneath it, so the block elements and
      // the glyph are drawn again on top.
      paint_fill(window, box, cursor.color);
      for (const GridQuad& q : cursor.blocks) paint_fill(window, q.bounds, q.color);
      if (cursor.glyph)
        ui::paint_text_row(window, *cursor.glyph, 0, cursor.glyph->len(), cursor.origin, cell_height);
      break;
    case vt::CursorShape::Underline:
      // The bar sits inside the bottom edge of the cursor box: with a height of 18 and a thickness
      // of 2 it starts 16 below the origin.
      paint_fill(window,
                 {{cursor.origin.x, cursor.origin.y + cursor.size.height - cursor.thickness},
                  {cursor.size.width, cursor.thickness}},
                 cursor.color);
      break;
    case vt::CursorShape::Beam:
      paint_fill(window, {cursor.origin, {cursor.thickness, cell_height}}, cursor.color);
      break;
    case vt::CursorShape::HollowBlock: {
      ui::Quad q;
      q.bounds = box;
      // A fully transparent background leaves the text under the outline visible.
      q.background = ui::Hsla{0, 0, 0, 0};
      q.border_color = cursor.color;
      q.border_widths = {1.0f, 1.0f, 1.0f, 1.0f};
      window.paint_quad(q);
      break;
    }
    case vt::CursorShape::Hidden:
      break;
  }
}

// The placeholder cells of the snapshot gathered into rectangles.
std::vector<PlaceholderRect> placeholder_rects(const GridSnapshot& snap) {
  const bool any = std::any_of(snap.rows.begin(), snap.rows.end(),
                               [](const SnapshotRow& row) { return !row.placeholders.empty(); });
  // Frames without placeholders end here, before any per-row list is filled.
  if (!any) return {};
  PlaceholderRects rects;
  std::vector<std::optional<PlaceholderReading>> readings;
  for (const SnapshotRow& row : snap.rows) {
    readings.assign(row.cells.size(), std::nullopt);
    for (const auto& [col, p] : row.placeholders) {
      if (col >= 0 && static_cast<std::size_t>(col) < readings.size())
        readings[static_cast<std::size_t>(col)] = PlaceholderReading{p.image_id, p.placement_id, p.row, p.col, {}};
    }
    // add_row is given no row number, so rows without placeholders are handed over too, as lists
    // of empty readings.
    rects.add_row(readings);
  }
  return rects.rects();
}

// A picture stretched to its bounds and cut to its clip, without rounded
// corners, drawn from a texture of its own (pictures may be as large as a
// whole atlas page, and would crowd the glyphs out of it).
void paint_picture(ui::Window& window, const PictureDraw& draw) {
  if (!draw.picture || draw.clip.width <= 0 || draw.clip.height <= 0) return;
  // The clip is pushed only long enough to read the resulting mask into the sprite. The pop comes
  // before the next early return, so push and pop stay balanced on both paths.
  window.push_content_mask({{draw.clip.x, draw.clip.y}, {draw.clip.width, draw.clip.height}});
  ui::PolychromeSprite sprite;
  sprite.bounds = {{draw.bounds.x, draw.bounds.y}, {draw.bounds.width, draw.bounds.height}};
  sprite.mask = window.content_mask();
  sprite.opacity = window.opacity();
  sprite.picture_id = draw.picture->id();
  sprite.picture = draw.picture;
  window.pop_content_mask();
  if (sprite.mask.bounds.size.width <= 0 || sprite.mask.bounds.size.height <= 0) return;
  window.scene_for_painting().insert(sprite);
}

}  // namespace

CellSize measure_cell(const config::FontConfig& font, float font_size_delta, ui::TextShaper& shaper) {
  CellSize cell;
  float size = font.size + font_size_delta;
  // std::clamp would let a NaN through, so a size that is not finite is replaced first; this
  // fallback leaves the zoom out.
  if (!std::isfinite(size)) size = font.size_px();
  // A configured size of 14 with a zoom of -10 gives 4, which is raised to 6.
  cell.font_size = std::clamp(size, min_font_size, max_font_size);
  const ui::Font base = config::build_terminal_font(font, false, ui::FontStyle::Normal);
  ui::TextRun run;
  run.length = 1;
  run.font = base;
  const auto m = shaper.shape_line("m", cell.font_size, std::span(&run, 1));
  cell.width = m && !m->glyphs.empty() && std::isfinite(m->width) && m->width > 0 ? m->width
                                                                                   : default_cell_width;
  // Whole-pixel heights keep row origins at whole multiples: a size of 14 with a factor of 1.3
  // gives 18.2, rounded to 18.
  cell.height = std::round(cell.font_size * font.line_height_factor());
  return cell;
}

std::pair<std::uint64_t, std::uint64_t> fit_grid(ui::Size size, const config::Padding& padding,
                                                 float cell_width, float cell_height) {
  auto fit = [](float room, float cell) -> std::uint64_t {
    const float n = std::floor(room / cell);
    // The test also turns down NaN and infinity, so padding wider than the box or a zero cell size
    // gives 0 instead of an invalid cast. A room of 805 with cells 8 wide gives 100.
    return n > 0 && std::isfinite(n) ? static_cast<std::uint64_t>(n) : 0;
  };
  std::uint64_t cols = fit(size.width - 2 * padding.x_px(), cell_width);
  std::uint64_t rows = fit(size.height - 2 * padding.y_px(), cell_height);
  // Results of 0, 1 and 2 all end as 2, so a box too small for any cell still yields a usable
  // grid.
  if (cols < 3) cols = 2;
  if (rows == 0) rows = 1;
  return {cols, rows};
}

std::optional<TerminalResize> resize_terminal(vt::Locked<vt::Term>& term, const MeasuredGrid& grid,
                                              std::span<CarriedCell> carried) {
  // The grid never exceeds what fits on a screen, but the core counts in int.
  auto clamp = [](std::uint64_t n) { return static_cast<int>(std::min<std::uint64_t>(n, 1u << 16)); };
  const vt::Size size{clamp(grid.cols), clamp(grid.rows)};
  return term.with_lock([&size, carried](vt::Term& t) -> std::optional<TerminalResize> {
    // Checked under the same lock as the resize, so the size cannot change in between; on this
    // path the carried cells are left untouched.
    if (t.size() == size) return std::nullopt;
    // Absolute line of the shown screen's line 0.
    const auto top = [&t] { return static_cast<std::int64_t>(t.dropped_lines() + t.history_size()); };
    std::vector<vt::Point> points;
    points.reserve(carried.size());
    for (const CarriedCell& c : carried) {
      // Out of int's range is far off the buffer, which the core takes as gone.
      const std::int64_t line = std::clamp<std::int64_t>(c.line - top(), INT_MIN, INT_MAX);
      points.push_back({static_cast<int>(line), c.col});
    }
    TerminalResize r;
    // Must be read before the resize, so the caller can tell how many lines the resize itself
    // dropped.
    r.dropped_before = t.dropped_lines();
    r.map = t.resize(size, points);
    r.dropped_after = t.dropped_lines();
    for (std::size_t i = 0; i < carried.size(); ++i) carried[i] = {top() + points[i].line, points[i].col};
    return r;
  });
}

ui::LayoutId TerminalElement::request_layout(ui::Window& window, ui::App&) {
  ui::LayoutStyle style;
  style.size = {ui::full(), ui::full()};
  return window.request_layout(style, {});
}

void TerminalElement::prepaint(ui::Bounds bounds, ui::Window& window, ui::App&) {
  // Starting from an empty frame means the early return below leaves nothing of the last frame to
  // paint.
  frame_ = GridFrame{};
  GridHost& host = *host_;
  const config::Config& config = host.config();
  ui::TextShaper& shaper = window.text_shaper();

  const CellSize cell = measure_cell(config.font, host.font_size_delta(), shaper);
  const config::Padding& padding = config.window.padding;
  metrics_.origin = {bounds.origin.x + padding.x_px(), bounds.origin.y + padding.y_px()};
  metrics_.cell_width = cell.width;
  metrics_.cell_height = cell.height;
  metrics_.font_size = cell.font_size;
  metrics_.scale = window.scale_factor();
  const auto [cols, rows] = fit_grid(bounds.size, padding, cell.width, cell.height);

  // Read before set_measured_grid replaces it, as both change checks below compare against the
  // last frame's grid.
  const MeasuredGrid previous = host.measured_grid();
  const MeasuredGrid grid{cols, rows, cell.width, cell.height, window.scale_factor()};
  host.set_measured_grid(grid);
  // Reported even when there is no terminal, unlike grid_changed.
  if (grid.cols != previous.cols) host.columns_changed(grid.cols);
  const bool terminal = host.has_terminal();
  if (grid != previous && terminal) host.grid_changed(grid);

  std::optional<GridSnapshot> snap;
  // Taken after grid_changed, so a resize done there already shows in this frame's rows.
  if (terminal) snap = host.snapshot(static_cast<std::size_t>(rows));
  if (!snap) {
    // The layout is stored even without a snapshot, with a display offset of 0, so the host still
    // has this frame's bounds and cell size.
    host.set_layout({bounds, 0, cell.width, cell.height});
    return;
  }
  host.set_layout({bounds, snap->display_offset, cell.width, cell.height});

  const config::Theme& theme = host.theme();
  // Covers the padding and any rows the snapshot left empty, which have no cells with a flipped
  // attribute.
  if (snap->reverse_screen) frame_.backdrop = theme.foreground;
  LineCache& cache = host.line_cache();
  // The style holds only references to the theme and the font, so both must outlive this call.
  build_rows_once(*snap, metrics_, {theme, config.font}, cache, shaper, frame_);
  frame_.pictures = host.picture_draws(placeholder_rects(*snap), metrics_.origin, cell.width, cell.height,
                                       window.scale_factor());
  if (const auto link = host.hovered_link()) build_link_underline(*link, snap->rows.size(), metrics_, theme, frame_);
  // The cursor is built anew each frame, outside the row cache, so focus and blink changes show
  // without rebuilding rows.
  const CursorState state{focused_, host.cursor_blink_visible(), host.child_running()};
  frame_.cursor = build_cursor(*snap, metrics_, state, config.cursor, config.font, theme, shaper);
}

void TerminalElement::paint(ui::Bounds bounds, ui::Window& window, ui::App& /*app*/) {
  host_->register_mouse_listeners(window, bounds);
  if (frame_.backdrop) paint_fill(window, bounds, *frame_.backdrop);
  // Each list covers the ones before it: a picture hides cell backgrounds, while selection quads
  // and text stay visible over the picture.
  for (const GridQuad& q : frame_.backgrounds) paint_fill(window, q.bounds, q.color);
  for (const PictureDraw& draw : frame_.pictures) paint_picture(window, draw);
  for (const GridQuad& q : frame_.highlights) paint_fill(window, q.bounds, q.color);
  for (const GridQuad& q : frame_.blocks) paint_fill(window, q.bounds, q.color);
  for (const TextRow& row : frame_.text_rows) {
    // The position comes from the row number stored with the text, not from its place in the list:
    // row 3 with a height of 18 starts 54 below the grid's origin.
    const ui::Point origin{metrics_.origin.x,
                           metrics_.origin.y + static_cast<float>(row.row) * metrics_.cell_height};
    ui::paint_text_row(window, *row.line, 0, row.line->len(), origin, metrics_.cell_height);
  }
  // Last, because a block cursor has to cover the text already drawn in its cell.
  if (frame_.cursor) paint_cursor(window, *frame_.cursor, metrics_.cell_height);
}

}  // namespace zelta::terminal
