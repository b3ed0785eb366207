#pragma once
// TerminalElement: the custom element that draws one pane's grid. The pane's
// render makes a new one every frame. Prepaint measures the cell from the
// font, fits the grid into the element's box, reports a size change, takes a
// snapshot under the terminal lock and builds the frame's drawing lists;
// paint draws backgrounds, pictures, highlights, block elements, text rows
// and the cursor, in that order. UI thread only.
//
// What belongs to the pane (its stored geometry, the terminal behind its
// lock, its PTY thread, its mouse state) is reached through GridHost, which
// the pane implements; tests implement it over a bare vt::Term.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "terminal/element/grid_cursor.hpp"
#include "terminal/element/grid_frame.hpp"
#include "terminal/element/grid_rows.hpp"
#include "terminal/element/snapshot.hpp"
#include "terminal/grid_geometry.hpp"
#include "ui/element.hpp"
#include "ui/text_shaper.hpp"
#include "vt/fair_lock.hpp"

namespace vt {
class Term;
}

namespace zelta::terminal {

// Where the grid was drawn, for turning pointer positions into cells.
struct GridLayout {
  ui::Bounds bounds;
  std::uint64_t display_offset = 0;
  float cell_width = default_cell_width;
  float cell_height = default_cell_height;
};

struct CellSize {
  float font_size = 14.0f;
  float width = default_cell_width;
  float height = default_cell_height;
};

// The font size (with the pane's zoom, at least 6 px), the advance of 'm'
// (default_cell_width when it cannot be measured) and the row height
// rounded to whole px.
CellSize measure_cell(const config::FontConfig& font, float font_size_delta, ui::TextShaper& shaper);

// Columns and rows that fit inside the padding: at least 2 and 1.
std::pair<std::uint64_t, std::uint64_t> fit_grid(ui::Size size, const config::Padding& padding,
                                                 float cell_width, float cell_height);

// The terminal side of a grid change: under the fair lock, resizes the
// terminal when its size differs from the grid's (a change of cell size or
// scale alone leaves it). The caller then tells the PTY thread, after the
// lock is released, and moves the absolute lines it keeps through the map.
struct TerminalResize {
  std::vector<int> map;  // vt::Term::resize's: old line from the oldest kept -> new, -1 gone
  std::uint64_t dropped_before = 0;  // vt::Term::dropped_lines around the resize
  std::uint64_t dropped_after = 0;
};
// A cell the caller keeps across a resize, by its line counted as absolute
// lines are (terminal/absolute_line.hpp; on the alternate screen, which has
// no history, from the dropped lines alone) and its column. Signed: one whose
// text the resize dropped ends before the oldest line kept, maybe at -1.
struct CarriedCell {
  std::int64_t line = 0;
  int col = 0;
};
// Absent when the size was already the grid's. `carried` cells of the
// shown screen move to where their text went, as the cursor does (the map
// follows only whole lines; a re-wrap also moves cells along them).
std::optional<TerminalResize> resize_terminal(vt::Locked<vt::Term>& term, const MeasuredGrid& grid,
                                              std::span<CarriedCell> carried = {});

// The pane's side of the element. Every call runs on the UI thread during
// prepaint or paint, outside any update of the pane, so an implementation
// updates the pane entity itself (and does nothing once it is gone).
class GridHost {
 public:
  virtual ~GridHost() = default;

  virtual const config::Config& config() const = 0;
  virtual const config::Theme& theme() const = 0;
  virtual float font_size_delta() const { return 0.0f; }

  // The grid stored by the last frame, and storing this frame's.
  virtual MeasuredGrid measured_grid() const = 0;
  virtual void set_measured_grid(const MeasuredGrid& grid) = 0;
  // The column count changed: a pane showing a re-flowable document renders
  // it again (and asks the pager to repaint).
  virtual void columns_changed(std::uint64_t /*cols*/) {}

  // Whether the pane has a terminal to show: its live child's, or the one
  // an ended child left.
  virtual bool has_terminal() const = 0;
  // The grid changed: resize the terminal under its lock when its size
  // differs, release it, then tell the PTY thread when there is one (a
  // failed send is ignored).
  virtual void grid_changed(const MeasuredGrid& grid) = 0;
  // take_snapshot() under the terminal lock and nothing else while it is
  // held; nullopt when the terminal is gone.
  virtual std::optional<GridSnapshot> snapshot(std::size_t rows) = 0;
  virtual void set_layout(const GridLayout& layout) = 0;

  virtual LineCache& line_cache() = 0;
  virtual bool cursor_blink_visible() const { return true; }
  virtual bool child_running() const { return true; }
  virtual std::optional<LinkSpan> hovered_link() const { return std::nullopt; }
  // Each frame once, after the snapshot: where the pictures of these
  // placeholder rectangles are drawn (picture_draw over the pane's image
  // store, whose draw tick advances by one). `origin` and the cell size are
  // logical pixels.
  virtual std::vector<PictureDraw> picture_draws(const std::vector<PlaceholderRect>& /*rects*/, ui::Point /*origin*/,
                                                 float /*cell_width*/, float /*cell_height*/, float /*scale*/) {
    return {};
  }

  // Paint's first step: window-level mouse listeners while a selection or a
  // reported drag is in progress, so drags that leave the pane keep working.
  virtual void register_mouse_listeners(ui::Window& /*window*/, ui::Bounds /*bounds*/) {}
};

class TerminalElement final : public ui::Element {
 public:
  TerminalElement(std::unique_ptr<GridHost> host, bool focused)
      : host_(std::move(host)), focused_(focused) {}

  ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
  void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
  void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

 private:
  std::unique_ptr<GridHost> host_;
  bool focused_;
  GridMetrics metrics_;
  GridFrame frame_;
};

}  // namespace zelta::terminal
