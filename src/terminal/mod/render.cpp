#include "terminal/mod/render.hpp"

#include <string>

#include "terminal/element/cell_colors.hpp"
#include "terminal/mod/copy_mode.hpp"
#include "terminal/mod/grid_host.hpp"
#include "terminal/mod/input_ops.hpp"
#include "terminal/mod/keys.hpp"
#include "terminal/mod/links.hpp"
#include "terminal/mod/mouse.hpp"
#include "ui/div.hpp"
#include "ui/text_element.hpp"

namespace zelta::terminal {
namespace {

// Colours of the overlays, derived from the theme once per render.
struct OverlayColors {
  ui::Hsla muted;
  ui::Hsla chip;
  ui::Hsla foreground;
};

OverlayColors overlay_colors(const config::Theme& theme) {
  return {mix(theme.foreground, theme.background, 0.45f), theme.ansi[0], theme.foreground};
}

// 1234567 -> "1,234,567".
std::string group_thousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

ui::Div chip(const OverlayColors& colors, float rem) {
  return ui::div()
      .absolute()
      .p_y(ui::rems(0.125f))
      .p_x(ui::rems(0.5f))
      .rounded(0.375f * rem)
      .bg(colors.chip)
      .text_size(11)
      .text_color(colors.muted);
}

// Where the view is scrolled back to, from the last frame's layout.
ui::AnyElement lines_above_pill(std::uint64_t offset, const OverlayColors& colors, float rem) {
  return chip(colors, rem)
      .top(ui::rems(0.5f))
      .right(ui::rems(0.5f))
      .child(ui::text("\u25b2 " + group_thousands(offset) + " lines above"));
}

// The hovered link's URL in the pane's lower left corner.
ui::AnyElement hover_label(const std::string& label, const OverlayColors& colors, float rem) {
  return chip(colors, rem)
      .bottom(ui::rems(0.25f))
      .left(ui::rems(0.25f))
      .max_w(ui::relative(1.0f))
      .overflow_hidden()
      .child(ui::text(label));
}

// The visual bell: the theme's foreground, faint, over the whole pane.
ui::AnyElement bell_flash(const config::Theme& theme) {
  return ui::div().absolute().inset(ui::px(0)).bg(theme.foreground.with_alpha(0.12f));
}

ui::AnyElement exited_banner(std::optional<std::int32_t> code, const OverlayColors& colors, float rem) {
  const std::string status =
      code ? "[process exited with code " + std::to_string(*code) + "]" : std::string("[process exited]");
  return ui::div()
      .absolute()
      .inset(ui::px(0))
      .flex_col()
      .items(ui::Align::Center)
      .justify(ui::Justify::Center)
      .child(ui::div()
                 .p_y(ui::rems(0.5f))
                 .p_x(ui::rems(1.0f))
                 .rounded(0.375f * rem)
                 .bg(colors.chip)
                 .text_color(colors.foreground)
                 .child(ui::text(status + " \u2014 press \u23ce to restart")));
}

}  // namespace

ui::AnyElement render_terminal_pane(TerminalPane& pane, ui::Window& window, ui::Context<TerminalPane>& cx) {
  const bool focused = pane.focus.is_focused(window);
  const std::uint8_t kind = copy_mode_kind(pane);
  const OverlayColors colors = overlay_colors(*pane.theme);
  const float rem = window.rem_size();
  const bool alive = pane.exit_state.running;

  ui::Div root = ui::div()
                     .id(pane_element_id)
                     .key_context(kind != copy_mode_off ? "TerminalVi" : "Terminal")
                     .track_focus(pane.focus)
                     .size_full()
                     .relative()
                     .overflow_hidden()
                     .on_action<zelta::Paste>(cx.listener(on_terminal_paste))
                     .on_key_down(cx.listener(on_terminal_key_down))
                     .on_mouse_down(ui::MouseButton::Left, cx.listener(on_terminal_mouse_down))
                     .on_mouse_down(ui::MouseButton::Middle, cx.listener(on_terminal_middle_down))
                     .on_mouse_move(cx.listener(on_terminal_mouse_move))
                     .on_mouse_up(ui::MouseButton::Left, cx.listener(on_terminal_mouse_up))
                     .on_scroll_wheel(cx.listener(on_terminal_scroll))
                     .on_hover(cx.listener(on_terminal_hover))
                     .on_drop_paths(cx.listener(on_terminal_drop_paths))
                     .child(TerminalElement(pane_grid_host(pane, cx), focused));

  if (pane.hover_label) root = std::move(root).child(hover_label(*pane.hover_label, colors, rem));
  if (alive && pane.grid_layout && pane.grid_layout->display_offset > 0) {
    root = std::move(root).child(lines_above_pill(pane.grid_layout->display_offset, colors, rem));
  }
  if (pane.bell_until && cx.app().now() < *pane.bell_until) root = std::move(root).child(bell_flash(*pane.theme));
  if (!alive) root = std::move(root).child(exited_banner(pane.exit_state.code, colors, rem));
  return root;
}

ui::AnyElement TerminalPane::render(ui::Window& window, ui::Context<TerminalPane>& cx) {
  return render_terminal_pane(*this, window, cx);
}

}  // namespace zelta::terminal
