#pragma once
// Test support for the grid element: a vt::Term fed through vt::Parser, a
// GridHost over it, a view that draws it in a headless window with the
// shaper that paints one sprite per visible character (support/sprite_shaper.hpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "support/sprite_shaper.hpp"
#include "terminal/element/cell_colors.hpp"
#include "terminal/element/terminal_element.hpp"
#include "terminal/images/image_store.hpp"
#include "ui/image.hpp"
#include "ui/app.hpp"
#include "ui/test/test_app.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace zelta::terminal::test {

using zelta::test::SpriteShaper;

// 7 x 18 px cells with the default font and no padding.
inline constexpr float cell_w = 7.0f;
inline constexpr float cell_h = 18.0f;

// What a pane would hold: the terminal and the element's stored state.
struct PaneState {
  PaneState(int cols, int lines) : term(vt::Size{cols, lines}, vt::Options{}, [](vt::Event&&) {}) {
    config.window.padding = {0.0f, 0.0f};
    // Every colour distinct (presets may repeat a base colour as its bright
    // form, which would hide a missed brightening).
    theme = config::Theme::resolve({}, std::nullopt);
    theme.background = ui::rgb(0x101820);
    theme.foreground = ui::rgb(0xd0d8e0);
    theme.cursor = ui::rgb(0xf08000);
    theme.selection_bg = ui::rgb(0x304860);
    theme.selection_fg.reset();
    for (std::uint32_t i = 0; i < 16; ++i) theme.ansi[i] = ui::rgb(0x200000 + i * 0x0a0c08 + (i >= 8 ? 0x400000 : 0));
  }
  void feed(std::string_view bytes) { parser.advance(term, bytes); }

  vt::Term term;
  vt::Parser parser;
  config::Config config = config::default_config();
  config::Theme theme;
  LineCache cache;
  MeasuredGrid measured;
  std::optional<GridLayout> layout;
  bool terminal = true;
  float font_size_delta = 0.0f;
  bool blink_visible = true;
  bool running = true;
  std::optional<LinkSpan> link;
  int grid_changes = 0;
  std::vector<std::uint64_t> column_changes;
  ImageStore images;  // the pane's pictures, drawn through picture_draws
};

class StateHost final : public GridHost {
 public:
  explicit StateHost(PaneState& s) : s_(s) {}
  const config::Config& config() const override { return s_.config; }
  const config::Theme& theme() const override { return s_.theme; }
  float font_size_delta() const override { return s_.font_size_delta; }
  MeasuredGrid measured_grid() const override { return s_.measured; }
  void set_measured_grid(const MeasuredGrid& grid) override { s_.measured = grid; }
  void columns_changed(std::uint64_t cols) override { s_.column_changes.push_back(cols); }
  bool has_terminal() const override { return s_.terminal; }
  void grid_changed(const MeasuredGrid& grid) override {
    ++s_.grid_changes;
    const vt::Size size{static_cast<int>(grid.cols), static_cast<int>(grid.rows)};
    if (s_.term.size() != size) s_.term.resize(size);
  }
  std::optional<GridSnapshot> snapshot(std::size_t rows) override { return take_snapshot(s_.term, rows); }
  void set_layout(const GridLayout& layout) override { s_.layout = layout; }
  LineCache& line_cache() override { return s_.cache; }
  bool cursor_blink_visible() const override { return s_.blink_visible; }
  bool child_running() const override { return s_.running; }
  std::optional<LinkSpan> hovered_link() const override { return s_.link; }
  std::vector<PictureDraw> picture_draws(const std::vector<PlaceholderRect>& rects, ui::Point origin,
                                         float cell_width, float cell_height, float scale) override {
    ++s_.images.draw_tick;
    std::vector<PictureDraw> draws;
    for (const PlaceholderRect& rect : rects)
      if (auto d = picture_draw(s_.images, rect, origin.x, origin.y, cell_width, cell_height, scale))
        draws.push_back(std::move(*d));
    return draws;
  }

 private:
  PaneState& s_;
};

struct GridView {
  PaneState* state;
  bool focused = true;
  ui::AnyElement render(ui::Window&, ui::Context<GridView>&) {
    return TerminalElement(std::make_unique<StateHost>(*state), focused);
  }
};

// A headless window exactly cols x lines cells large, drawing `state`.
class GridWindow {
 public:
  GridWindow(PaneState& state, int cols, int lines) : state_(state) {
    auto shaper = std::make_unique<SpriteShaper>();
    shaper_ = shaper.get();
    app_.app().set_text_shaper(std::move(shaper));
    window_ = app_.open_window<GridView>(
        [&state](ui::Window&, ui::App& app) {
          return app.new_entity<GridView>([&state](ui::Context<GridView>&) { return GridView{&state}; });
        },
        ui::Size{cell_w * static_cast<float>(cols), cell_h * static_cast<float>(lines)});
  }

  // Draws a new frame and returns its scene.
  const ui::Scene& draw() {
    app_.draw(window_.id());
    return app_.scene(window_.id());
  }
  // What the frames drawn since the last call changed on screen.
  ui::Damage take_damage() { return app_.window(window_.id()).take_damage(); }
  void set_focused(bool focused) {
    window_.update(app_.app(), [focused](GridView& v, ui::Window&, ui::Context<GridView>& cx) {
      v.focused = focused;
      cx.notify();
    });
  }
  void resize(ui::Size size, float scale = 1) {
    app_.platform_window(window_.id()).set_bounds(ui::Bounds{{0, 0}, size}, scale);
    app_.run_until_idle();
  }
  SpriteShaper& shaper() { return *shaper_; }

 private:
  PaneState& state_;
  ui::test::TestApp app_;
  SpriteShaper* shaper_ = nullptr;
  ui::WindowHandle<GridView> window_;
};

// Colours compared the way the grid compares them.
inline std::uint32_t rgba(ui::Hsla c) { return to_rgba8(c); }

inline ui::Bounds cells(int col, int row, int cols, int rows = 1) {
  return {{cell_w * static_cast<float>(col), cell_h * static_cast<float>(row)},
          {cell_w * static_cast<float>(cols), cell_h * static_cast<float>(rows)}};
}

// The filled quads of a scene as (bounds, colour), in paint order.
struct Fill {
  ui::Bounds bounds;
  std::uint32_t color;
  friend bool operator==(const Fill&, const Fill&) = default;
};
inline std::vector<Fill> fills(const ui::Scene& scene) {
  std::vector<Fill> out;
  for (const ui::Quad& q : scene.quads)
    if (q.background.a > 0) out.push_back({q.bounds, rgba(q.background)});
  return out;
}

// Glyph sprites as (column, row, colour), from their positions.
struct Glyph {
  int col;
  int row;
  std::uint32_t color;
  friend bool operator==(const Glyph&, const Glyph&) = default;
};
inline std::vector<Glyph> glyphs(const ui::Scene& scene) {
  std::vector<Glyph> out;
  for (const ui::MonochromeSprite& s : scene.monochrome_sprites) {
    const float mid_y = s.bounds.origin.y + s.bounds.size.height / 2;
    out.push_back({static_cast<int>(s.bounds.origin.x / cell_w), static_cast<int>(mid_y / cell_h),
                   rgba(s.color)});
  }
  return out;
}

}  // namespace zelta::terminal::test
