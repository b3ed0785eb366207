#include "terminal/mod/render.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#include "keymap/actions.hpp"
#include "terminal/element/cell_colors.hpp"
#include "terminal/mod/clipboard_actions.hpp"
#include "terminal/mod/copy_mode.hpp"
#include "terminal/mod/grid_host.hpp"
#include "terminal/mod/input_ops.hpp"
#include "terminal/mod/keys.hpp"
#include "terminal/mod/links.hpp"
#include "terminal/mod/mouse.hpp"
#include "terminal/mod/search.hpp"
#include "ui/div.hpp"
#include "ui/text_element.hpp"
#include "unicode/invisible.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

// Pixel rows of the gutter strip that get a mark slot each; a bound on the
// elements built per frame even for a window taller than any screen.
constexpr float max_gutter_rows = 16384.0f;

// Colours of the overlays, derived from the theme once per render. The
// text colours are for text on the chip (muted, text) or the banner
// (background), kept readable there (ui::legible).
struct OverlayColors {
  ui::Hsla muted;
  ui::Hsla chip;
  ui::Hsla text;
  ui::Hsla background;
  ui::Hsla finished_mark;
  ui::Hsla error;
  ui::Hsla accent;
  ui::Hsla banner;
};

OverlayColors overlay_colors(const config::Theme& theme) {
  // The chip is ANSI black: a dark grey under the dark presets, the
  // background under most light ones, but a dark slate under
  // catppuccin-latte, where the dark foreground, moved just far enough
  // toward white, left the typed query at a bare 3 : 1. The chip's text
  // starts from whichever of the foreground and the background stands out
  // more from it, its dimmed text faded toward the other.
  const ui::Hsla chip = theme.ansi[0];
  const bool background_stands_out =
      ui::contrast_ratio(theme.background, chip) > ui::contrast_ratio(theme.foreground, chip);
  const ui::Hsla text = background_stands_out ? theme.background : theme.foreground;
  const ui::Hsla fade = background_stands_out ? theme.foreground : theme.background;
  return {ui::legible(mix(text, fade, 0.45f), chip, config::faint_text_contrast),
          chip,
          ui::legible(text, chip, config::typed_text_contrast),
          ui::legible(theme.background, theme.ansi[3], config::text_contrast),
          mix(theme.foreground, theme.background, 0.6f),
          theme.ansi[1],
          theme.ansi[4],
          theme.ansi[3]};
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

// The hovered link's URL in the pane's lower left corner. It is where the
// user reads where a click goes, and a program chose it: invisible format
// characters (a right-to-left override reverses what follows) are written
// out, as the lists write them.
ui::AnyElement hover_label(const std::string& label, const OverlayColors& colors, float rem) {
  return chip(colors, rem)
      .bottom(ui::rems(0.25f))
      .left(ui::rems(0.25f))
      .max_w(ui::relative(1.0f))
      .overflow_hidden()
      .child(ui::text(unicode::with_stand_ins(label, true)));
}

// The startup command waiting for its shell ("▸") or for its restart ("↻").
std::optional<ui::AnyElement> startup_badge(const TerminalPane& pane, const OverlayColors& colors, float rem) {
  if (!pane.startup) return std::nullopt;
  const char* mark = pane.startup_state == StartupState::Armed            ? "\u25b8 "
                     : pane.startup_state == StartupState::RestartPending ? "\u21bb "
                                                                         : nullptr;
  if (mark == nullptr) return std::nullopt;
  return chip(colors, rem).bottom(ui::rems(0.5f)).left(ui::rems(0.5f)).child(ui::text(mark + pane.startup->text));
}

// The visual bell: the theme's foreground, faint, over the whole pane.
ui::AnyElement bell_flash(const config::Theme& theme) {
  return ui::div().absolute().inset(ui::px(0)).bg(theme.foreground.with_alpha(0.12f));
}

ui::AnyElement exited_banner(std::optional<std::int32_t> code, const OverlayColors& colors, float rem) {
  const std::string status =
      code ? "[process exited with code " + std::to_string(*code) + "]" : std::string("[process exited]");
  // No wider than the pane, with a margin: a narrow one wraps the text
  // instead of cutting the code and the key hint off at both ends.
  return ui::div()
      .absolute()
      .inset(ui::px(0))
      .p_x(ui::rems(0.5f))
      .flex_col()
      .items(ui::Align::Center)
      .justify(ui::Justify::Center)
      .child(ui::div()
                 .max_w(ui::relative(1))
                 .p_y(ui::rems(0.5f))
                 .p_x(ui::rems(1.0f))
                 .rounded(0.375f * rem)
                 .bg(colors.chip)
                 .text_color(colors.text)
                 .child(ui::text(status + " \u2014 press \u23ce to restart")));
}

// Marks beside the grid for the commands whose prompt line is still in the
// scrollback, each at its place in the whole buffer, at most one per pixel
// row of the strip (shown_gutter_marks); nullopt when no gutter shows.
std::optional<ui::AnyElement> command_gutter(const TerminalPane& pane, const ui::Window& window,
                                             const OverlayColors& colors, float rem, ui::Context<TerminalPane>& cx) {
  if (pane.command_log.records.empty() || !has_live_child(pane)) return std::nullopt;
  struct Reading {
    std::uint64_t dropped = 0;
    std::size_t total = 0;
    bool alt = false;
  };
  const Reading r = pane.pty->term().with_lock([](vt::Term& t) {
    return Reading{t.dropped_lines(), t.history_size() + static_cast<std::size_t>(t.lines()), t.alt_screen()};
  });
  if (r.total == 0 || r.alt) return std::nullopt;
  // The strip is as tall as the pane; before the pane's first layout, the
  // window bounds it. A layout of another height redraws (set_layout).
  const float height = pane.grid_layout ? pane.grid_layout->bounds.size.height : window.viewport_size().height;
  const float device_rows = std::ceil(std::clamp(height * window.scale_factor(), 1.0f, max_gutter_rows));
  const std::deque<CommandRecord>& records = pane.command_log.records;
  ui::Div gutter = ui::div().absolute().top(ui::px(0)).right(ui::px(0)).bottom(ui::px(0)).w(ui::px(6));
  for (std::size_t index : shown_gutter_marks(records, r.dropped, r.total, static_cast<std::size_t>(device_rows))) {
    const CommandRecord& record = records[index];
    const float ratio = *gutter_ratio(*record.prompt_line, r.dropped, r.total);
    const ui::Hsla fill = !record.finished                          ? colors.accent
                          : record.exit_code && *record.exit_code != 0 ? colors.error
                                                                       : colors.finished_mark;
    const std::uint64_t line = *record.prompt_line;
    gutter = std::move(gutter).child(
        ui::div()
            .id("gutter-mark", record.id)
            .absolute()
            .top(ui::relative(ratio))
            .right(ui::px(0))
            .w(ui::px(4))
            .h(ui::px(3))
            .rounded(0.25f * rem)
            .bg(fill)
            .cursor(ui::CursorStyle::PointingHand)
            .on_mouse_down(ui::MouseButton::Left,
                           cx.listener([line](TerminalPane& p, const ui::MouseDownEvent&, ui::Window&,
                                              ui::Context<TerminalPane>& c) { on_gutter_mark_click(p, line, c); })));
  }
  return ui::AnyElement(std::move(gutter));
}

struct SearchStatus {
  std::string_view text;
  ui::Hsla color;
};

SearchStatus search_status(const SearchState& search, const OverlayColors& colors) {
  if (search.error) return {"invalid pattern", colors.error};
  if (search.running) return {"searching\u2026", colors.accent};
  if (!search.match && search.query.empty()) return {"type to search", colors.accent};
  if (!search.match) return {"no match", colors.error};
  if (search.mode == SearchMode::Scrollback) return {"\u23ce older  \u21e7\u23ce newer  esc", colors.accent};
  return {"\u23ce go  esc", colors.accent};
}

ui::AnyElement search_bar(const TerminalPane& pane, const OverlayColors& colors, float rem,
                          ui::Context<TerminalPane>& cx) {
  const SearchState& search = *pane.search;
  const SearchStatus status = search_status(search, colors);
  const std::string prefix = search.mode == SearchMode::CopyBackward ? "?" : "/";
  const SearchOptions& o = pane.search_options;
  // The bar covers the grid: a click on it is not a click on the cells
  // below (it would start a selection and drop the match shown).
  return ui::div()
      .id("search-bar")
      .occlude()
      .absolute()
      .top(ui::rems(0.5f))
      .right(ui::rems(0.5f))
      .p_y(ui::rems(0.25f))
      .p_x(ui::rems(0.75f))
      .rounded(0.375f * rem)
      .bg(colors.chip)
      .border(1)
      .border_color(status.color)
      .flex_row()
      .gap(ui::rems(0.5f))
      .items(ui::Align::Center)
      .text_size(12)
      .text_color(colors.text)
      .child(ui::text(prefix + search.query))
      .child(ui::div().text_color(colors.muted).child(ui::text(std::string(status.text))))
      .child(build_search_toggle(0, o.regex, *pane.theme, colors.muted, rem, cx))
      .child(build_search_toggle(1, o.case_sensitive, *pane.theme, colors.muted, rem, cx))
      .child(build_search_toggle(2, o.whole_word, *pane.theme, colors.muted, rem, cx));
}

ui::AnyElement copy_mode_banner(std::uint8_t kind, const CopyModeState& state, const OverlayColors& colors, float rem) {
  static constexpr std::string_view names[] = {"COPY", "VISUAL", "V-LINE", "V-BLOCK"};
  std::string text = "-- " + std::string(names[kind < 4 ? kind : 0]) + " --";
  if (state.pending_count) text += " " + std::to_string(*state.pending_count);
  if (state.searching) text += " searching\u2026";
  return chip(colors, rem)
      .bottom(ui::rems(0.5f))
      .right(ui::rems(0.5f))
      .bg(colors.banner)
      .text_color(colors.background)
      .font_weight(700)
      .child(ui::text(std::move(text)));
}

// The action listeners, in the order the pane registers them.
ui::Div with_action_listeners(ui::Div root, ui::Context<TerminalPane>& cx) {
  const auto on = [&cx](void (*f)(TerminalPane&, ui::Context<TerminalPane>&)) {
    return cx.listener([f](TerminalPane& p, const auto&, ui::Window&, ui::Context<TerminalPane>& c) { f(p, c); });
  };
  return std::move(root)
      .on_action<zelta::Paste>(cx.listener(on_terminal_paste))
      .on_action<zelta::Copy>(on(copy_selection))
      .on_action<zelta::SelectAll>(on(select_all))
      .on_action<zelta::ClearScrollback>(on(clear_scrollback))
      .on_action<zelta::Search>(on(toggle_search))
      .on_action<zelta::SearchToggleRegex>(
          cx.listener([](TerminalPane& p, const auto&, ui::Window&, ui::Context<TerminalPane>& c) {
            toggle_search_option(p, 0, c);
          }))
      .on_action<zelta::SearchToggleCase>(
          cx.listener([](TerminalPane& p, const auto&, ui::Window&, ui::Context<TerminalPane>& c) {
            toggle_search_option(p, 1, c);
          }))
      .on_action<zelta::SearchToggleWord>(
          cx.listener([](TerminalPane& p, const auto&, ui::Window&, ui::Context<TerminalPane>& c) {
            toggle_search_option(p, 2, c);
          }))
      .on_action<zelta::CopyMode>(on(toggle_copy_mode))
      .on_action<zelta::PromptUp>(on(prompt_up))
      .on_action<zelta::PromptDown>(on(prompt_down))
      .on_action<zelta::CopyLastOutput>(on(copy_last_output))
      .on_action<zelta::CopyLastCommand>(on(copy_last_command))
      .on_action<zelta::CopyLastBlock>(on(copy_last_block));
}

}  // namespace

void pane_hidden(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  if (pane.had_focus) report_focus(pane, false);
  if (mouse_press_in_progress(pane)) end_mouse_press(pane, cx);
}

ui::AnyElement render_terminal_pane(TerminalPane& pane, ui::Window& window, ui::Context<TerminalPane>& cx) {
  const bool focused = pane.focus.is_focused(window);
  // Every focus change redraws the window, and with it each shown pane.
  report_focus(pane, focused && window.is_active());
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
                     .overflow_hidden();
  root = with_action_listeners(std::move(root), cx)
             .on_key_down(cx.listener(on_terminal_key_down))
             .on_mouse_down(ui::MouseButton::Left, cx.listener(on_terminal_mouse_down))
             .on_mouse_down(ui::MouseButton::Middle, cx.listener(on_terminal_middle_down))
             .on_mouse_move(cx.listener(on_terminal_mouse_move))
             .on_mouse_up(ui::MouseButton::Left, cx.listener(on_terminal_mouse_up))
             .on_mouse_up_out(ui::MouseButton::Left, cx.listener(on_terminal_mouse_up_out))
             .on_scroll_wheel(cx.listener(on_terminal_scroll))
             .on_hover(cx.listener(on_terminal_hover))
             .on_drop_paths(cx.listener(on_terminal_drop_paths))
             .on_drop<DraggedTreeEntry>(cx.listener(on_terminal_drop_tree_entry))
             // The cursor shows the keys going elsewhere also when another window
             // has them.
             .child(TerminalElement(pane_grid_host(pane, cx), focused && window.is_active()));

  if (std::optional<ui::AnyElement> gutter = command_gutter(pane, window, colors, rem, cx)) {
    root = std::move(root).child(std::move(*gutter));
  }
  if (pane.hover_label) root = std::move(root).child(hover_label(*pane.hover_label, colors, rem));
  if (pane.search) {
    root = std::move(root).child(search_bar(pane, colors, rem, cx));
  } else if (alive && pane.grid_layout && pane.grid_layout->display_offset > 0) {
    root = std::move(root).child(lines_above_pill(pane.grid_layout->display_offset, colors, rem));
  }
  if (kind != copy_mode_off) {
    root = std::move(root).child(copy_mode_banner(kind, *pane.copy_mode, colors, rem));
  }
  if (std::optional<ui::AnyElement> badge = startup_badge(pane, colors, rem)) root = std::move(root).child(std::move(*badge));
  if (pane.bell_until && cx.app().now() < *pane.bell_until) root = std::move(root).child(bell_flash(*pane.theme));
  if (!alive) root = std::move(root).child(exited_banner(pane.exit_state.code, colors, rem));
  return root;
}

ui::AnyElement TerminalPane::render(ui::Window& window, ui::Context<TerminalPane>& cx) {
  return render_terminal_pane(*this, window, cx);
}

}  // namespace zelta::terminal
