#include "terminal/mod/grid_host.hpp"

#include <span>
#include <utility>

#include "base/check.hpp"
#include "terminal/mod/mouse.hpp"
#include "terminal/mod/page_reflow.hpp"
#include "terminal/mod/search.hpp"
#include "terminal/mod/shell_marks.hpp"

namespace zelta::terminal {
namespace {

// The element calls these during prepaint and paint, outside any update of
// the pane, so reads go through the entity and writes through an update.
class PaneGridHost final : public GridHost {
 public:
  PaneGridHost(ui::App& app, ui::WeakEntity<TerminalPane> pane, const TerminalPane& now)
      : app_(app),
        pane_(std::move(pane)),
        config_(now.config),
        theme_(now.theme),
        line_cache_(now.line_cache),
        font_delta_(now.font_delta),
        hovered_link_(now.hovered_link),
        press_in_progress_(mouse_press_in_progress(now)) {
    base::check(config_ != nullptr && theme_ != nullptr && line_cache_ != nullptr,
                "a pane drawn without its configuration, theme or line cache");
  }

  const config::Config& config() const override { return *config_; }
  const config::Theme& theme() const override { return *theme_; }
  float font_size_delta() const override { return font_delta_; }

  MeasuredGrid measured_grid() const override {
    const TerminalPane* p = read();
    if (p == nullptr) return {};
    return p->grid;
  }
  void set_measured_grid(const MeasuredGrid& grid) override {
    pane_.update(app_, [&grid](TerminalPane& p, ui::Context<TerminalPane>& cx) {
      p.grid = grid;
      // Its first layout, at the width it was started with or not: a pane
      // in a tab not shown is not laid out, and renders nothing until then.
      if (std::exchange(p.page_pending, false)) reflow_page(p, grid.cols, cx);
    });
  }

  void columns_changed(std::uint64_t cols) override {
    pane_.update(app_, [cols](TerminalPane& p, ui::Context<TerminalPane>& cx) { reflow_page(p, cols, cx); });
  }

  bool has_terminal() const override {
    const TerminalPane* p = read();
    return p != nullptr && shown_term(*p) != nullptr;
  }

  void grid_changed(const MeasuredGrid& grid) override {
    const TerminalPane* p = read();
    vt::Locked<vt::Term>* term = p != nullptr ? shown_term(*p) : nullptr;
    if (term == nullptr) return;
    // The search bar's match moves with its text, as the cursor does.
    std::optional<MatchToCarry> match = p->search ? match_to_carry(*p->search, *term) : std::nullopt;
    // An ended child's screen is fitted to the pane too, so that a pane
    // made smaller still shows its last lines (the reason it failed).
    std::optional<TerminalResize> resized =
        resize_terminal(*term, grid, match ? std::span(match->cells) : std::span<CarriedCell>());
    // Also when only the cell size or the scale changed: the PTY thread
    // reports pixel sizes to programs and sizes pictures by them.
    if (p->pty) send_to_pty_loop(*p->pty, pty_msg::Resize{grid});
    if (!resized) return;
    pane_.update(app_, [&resized, &match, term](TerminalPane& pane, ui::Context<TerminalPane>&) {
      remap_shell_lines(pane, resized->map, resized->dropped_before, resized->dropped_after);
      if (match && pane.search) carry_match(*pane.search, *match, *term);
    });
  }

  std::optional<GridSnapshot> snapshot(std::size_t rows) override {
    const TerminalPane* p = read();
    vt::Locked<vt::Term>* term = p != nullptr ? shown_term(*p) : nullptr;
    if (term == nullptr) return std::nullopt;
    return take_snapshot(*term, rows);
  }

  void set_layout(const GridLayout& layout) override {
    pane_.update(app_, [&layout](TerminalPane& p, ui::Context<TerminalPane>& cx) {
      // The gutter merges its marks per pixel row of the height the last
      // layout gave; a taller pane draws again with a slot for each row.
      const bool height_changed = !p.grid_layout || p.grid_layout->bounds.size.height != layout.bounds.size.height;
      p.grid_layout = layout;
      if (height_changed && !p.command_log.records.empty()) cx.notify();
    });
  }

  LineCache& line_cache() override { return *line_cache_; }

  std::vector<PictureDraw> picture_draws(const std::vector<PlaceholderRect>& rects, ui::Point origin,
                                         float cell_width, float cell_height, float scale) override {
    std::vector<PictureDraw> draws;
    pane_.update(app_, [&](TerminalPane& p, ui::Context<TerminalPane>&) {
      ++p.images.draw_tick;
      for (const PlaceholderRect& rect : rects) {
        if (auto draw = picture_draw(p.images, rect, origin.x, origin.y, cell_width, cell_height, scale))
          draws.push_back(std::move(*draw));
      }
    });
    return draws;
  }

  bool cursor_blink_visible() const override {
    const TerminalPane* p = read();
    return p == nullptr || p->cursor_visible;
  }
  bool child_running() const override {
    const TerminalPane* p = read();
    return p != nullptr && p->exit_state.running;
  }
  std::optional<LinkSpan> hovered_link() const override { return hovered_link_; }

  void register_mouse_listeners(ui::Window& window, ui::Bounds bounds) override {
    if (press_in_progress_) register_window_mouse_listeners(pane_, window, bounds);
  }

 private:
  // The pane, or null once it is gone. The pointer is used at once and not
  // kept: the entity store owns the record.
  const TerminalPane* read() const {
    const std::optional<ui::Entity<TerminalPane>> strong = pane_.upgrade();
    return strong ? &strong->read(app_) : nullptr;
  }

  ui::App& app_;
  ui::WeakEntity<TerminalPane> pane_;
  std::shared_ptr<const config::Config> config_;
  std::shared_ptr<const config::Theme> theme_;
  std::shared_ptr<LineCache> line_cache_;
  float font_delta_;
  std::optional<LinkSpan> hovered_link_;
  bool press_in_progress_;
};

}  // namespace

std::unique_ptr<GridHost> pane_grid_host(const TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  return std::make_unique<PaneGridHost>(cx.app(), cx.weak_entity(), pane);
}

}  // namespace zelta::terminal
