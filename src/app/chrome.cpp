/*
 * Turns the theme, window sizes and pane states into colours, lengths and the tab dot, keeping no
 * state between calls. The overlay colours build on each other: overlay_selected_row tests its
 * candidates against overlay_muted, and overlay_match takes the resulting row as its backdrop, so
 * a change to the dimmed text can shift both. pane_border_color draws on a ChromeColors built
 * beforehand from the theme. The size functions bound their results, so narrow windows and odd
 * ratios still give usable numbers.
 */
#include "app/chrome.hpp"

#include <algorithm>
#include <cmath>

#include "unicode/invisible.hpp"

namespace zelta::app {

ChromeColors::ChromeColors(const config::Theme& theme, const config::WindowConfig& window)
    : foreground(theme.foreground),
      background(theme.background),
      accent(theme.ansi[4]),
      red(theme.ansi[1]),
      window_background(theme.background.with_alpha(theme.background.a * window.chrome_opacity())),
      divider(blend(theme.foreground, theme.background, 0.85f)),
      // Secondary text sits on the tab bar too, darker than the
      // background: kept readable there on a light theme.
      muted(ui::legible(blend(theme.foreground, theme.background, 0.45f), config::bar_surface(theme),
                        config::faint_text_contrast)),
      menu_background(config::menu_surface(theme)),
      menu_border(blend(theme.foreground, theme.background, 0.8f)),
      row_hover(theme.selection_bg.with_alpha(0.6f)),
      split_divider(blend(theme.foreground, theme.background, 0.72f)) {
  const ui::Hsla bar = config::bar_surface(theme);
  // Opacity multiplies the bar's own alpha rather than replacing it, so a theme's translucent bar
  // stays translucent at full opacity.
  tab_bar = bar.with_alpha(bar.a * window.chrome_opacity());
}

std::string chrome_text(std::string_view text) { return unicode::with_stand_ins(text, true); }

ui::Hsla overlay_muted(const config::Theme& theme) {
  return ui::legible(blend(theme.foreground, theme.background, 0.45f), config::menu_surface(theme),
                     config::faint_text_contrast);
}

ui::Hsla overlay_selected_row(const config::Theme& theme) {
  const ui::Hsla panel = config::menu_surface(theme);
  const ui::Hsla muted = overlay_muted(theme);
  auto stands_out = [&](ui::Hsla row) {
    return ui::contrast_ratio(row, panel) >= overlay_row_contrast &&
           ui::contrast_ratio(muted, row) >= overlay_row_muted_contrast;
  };
  // Contrast is measured on the colour as seen: the selection laid over the panel by its own
  // alpha, then made opaque.
  const ui::Hsla row = blend(panel, theme.selection_bg, theme.selection_bg.a).with_alpha(1);
  if (stands_out(row)) return theme.selection_bg;
  // The floor never exceeds what the theme already gave: a foreground at 3.2 on the row need only
  // keep 3.2, one at 7 may drop to 4.5.
  const float text_needs = std::min(4.5f, ui::contrast_ratio(theme.foreground, row));
  const ui::Hsla white{0, 0, 1, 1};
  const bool dark_text = ui::relative_luminance(theme.foreground) < ui::relative_luminance(row);
  for (const ui::Hsla toward : {dark_text ? white : black, dark_text ? black : white}) {
    // Steps of 5 %, the first that passes winning, so the row strays least from the theme. The
    // second direction is tried only after all 20 steps of the first fail.
    for (int step = 1; step <= 20; ++step) {
      const ui::Hsla moved = blend(row, toward, static_cast<float>(step) / 20);
      if (stands_out(moved) && ui::contrast_ratio(theme.foreground, moved) >= text_needs) return moved;
    }
  }
  // Neither direction met every ratio, so the theme's own colour stands.
  return theme.selection_bg;
}

ui::Hsla overlay_match(const config::Theme& theme, bool selected) {
  const ui::Hsla panel = config::menu_surface(theme);
  const ui::Hsla row = overlay_selected_row(theme);
  // The row may be the theme's translucent selection colour, so it is laid over the panel before
  // the letters are measured on it.
  const ui::Hsla under = selected ? blend(panel, row, row.a).with_alpha(1) : panel;
  return ui::legible(theme.ansi[4], under, config::text_contrast);
}

float drawer_width(std::optional<float> override_width, float tree_width, float viewport_width) {
  const float upper = viewport_width - drawer_keeps_for_panes;
  // The configured width gives way in a narrow window as a dragged one
  // does (a tiling window manager may make the window narrower than its
  // minimum), but never grows.
  if (!override_width) return std::min(tree_width, std::max(drawer_min_width, upper));
  // NaN and both infinities become the minimum width, since they would upset the comparisons
  // below.
  const float w = std::isfinite(*override_width) ? *override_width : drawer_min_width;
  // The maximum is applied last so the lower limit wins: a 350 px viewport gives an upper limit of
  // 110, yet the drawer gets 160.
  return std::max(drawer_min_width, std::min(w, upper));
}

ui::Size lone_pane_box(ui::Size viewport, std::optional<float> drawer_width, bool tab_bar, bool status_bar) {
  // For example, 800 x 600 with a 200 px drawer and both bars leaves 598 x 542.
  float width = viewport.width - 2, height = viewport.height - 2;
  if (drawer_width) width -= *drawer_width;
  if (tab_bar) height -= tab_bar_height;
  if (status_bar) height -= status_bar_height;
  return {std::max(width, 0.0f), std::max(height, 0.0f)};
}

TabDot tab_dot(std::span<const TabPaneState> panes, bool active, bool activity) {
  for (const TabPaneState& p : panes)
    if (p.running) return TabDot::Running;
  const terminal::CommandRecord* kept = nullptr;
  for (const TabPaneState& p : panes) {
    if (p.log == nullptr) continue;
    const auto& records = p.log->records;
    // Searched from the back, where the latest records are, passing over any without a finish
    // time.
    const auto newest = std::find_if(records.rbegin(), records.rend(),
                                     [](const terminal::CommandRecord& r) { return r.finished.has_value(); });
    if (newest == records.rend()) continue;
    if (kept == nullptr || *newest->finished > *kept->finished) kept = &*newest;
  }
  // Only the newest finish counts, so a later success in one pane hides an earlier failure in
  // another. A command without an exit code is not a failure.
  if (kept != nullptr && kept->exit_code && *kept->exit_code != 0) return TabDot::Failed;
  if (!active && activity) return TabDot::Activity;
  return TabDot::None;
}

std::optional<ui::Hsla> pane_border_color(const PaneBorderState& s, const ChromeColors& c, ui::Hsla focus_colour) {
  if (s.flashing) return c.red;
  // Unfocused panes keep the same hue, faded toward the background, so focus still shows while
  // broadcast or ssh colours outrank the focus colour.
  if (s.broadcast) return s.focused ? c.red : blend(c.red, c.background, 0.4f);
  if (s.ssh_accent) return s.focused ? *s.ssh_accent : blend(*s.ssh_accent, c.background, 0.35f);
  if (s.shows_focus) return focus_colour;
  return std::nullopt;
}

std::optional<float> divider_extent(std::span<const ui::Bounds> child_panes, panes::Axis axis, float ratio) {
  if (child_panes.empty()) return std::nullopt;
  const bool across = axis == panes::Axis::Horizontal;
  float low = across ? child_panes.front().left() : child_panes.front().top();
  float high = across ? child_panes.front().right() : child_panes.front().bottom();
  for (const ui::Bounds& b : child_panes) {
    low = std::min(low, across ? b.left() : b.top());
    high = std::max(high, across ? b.right() : b.bottom());
  }
  // Panes spanning 398 px at ratio 0.5 give (398 + 2) / 0.5 = 800, so an 80 px drag is worth 0.1
  // of ratio.
  const float extent = (high - low + 2) / ratio;
  // Written as a negated comparison so NaN is rejected too; a zero ratio ends up here as infinity
  // or NaN.
  if (!(extent > 0) || !std::isfinite(extent)) return std::nullopt;
  return extent;
}

}  // namespace zelta::app
