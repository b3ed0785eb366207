#include "terminal/mod/render.hpp"

#include <string>

#include "terminal/element/cell_colors.hpp"
#include "terminal/mod/copy_mode.hpp"
#include "terminal/mod/grid_host.hpp"
#include "terminal/mod/keys.hpp"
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
                     .on_key_down(cx.listener(on_terminal_key_down))
                     .child(TerminalElement(pane_grid_host(pane, cx), focused));

  if (alive && pane.grid_layout && pane.grid_layout->display_offset > 0) {
    root = std::move(root).child(lines_above_pill(pane.grid_layout->display_offset, colors, rem));
  }
  if (!alive) root = std::move(root).child(exited_banner(pane.exit_state.code, colors, rem));
  return root;
}

ui::AnyElement TerminalPane::render(ui::Window& window, ui::Context<TerminalPane>& cx) {
  return render_terminal_pane(*this, window, cx);
}

}  // namespace zelta::terminal
