// The open overlay's element tree: the backdrop over the whole window, the
// panel with the overlay actions and its key listener, and each kind's
// content; the one-line text field the overlays type into. Rebuilt every
// frame from the root view's theme. UI thread only.

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/chrome.hpp"
#include "app/open_path.hpp"
#include "app/site.hpp"
#include "app/zelta.hpp"
#include "config/theme/presets.hpp"
#include "config/theme/theme.hpp"
#include "keymap/actions.hpp"
#include "line_edit/shown_field.hpp"
#include "os/cache_dir.hpp"
#include "palette/highlight.hpp"
#include "ui/div.hpp"
#include "ui/img_element.hpp"
#include "ui/text_element.hpp"
#include "unicode/invisible.hpp"

namespace zelta::app {

using namespace overlays;

namespace {

constexpr float hint_size_px = 11;

// Every colour the overlay draws with, worked out from one theme. Members are initialised in the
// order they are declared, so `panel` must stay ahead of heading, accent, warning and success,
// whose contrast is measured against it.
struct Colors {
  ui::Hsla foreground, background, panel, border, muted, divider, heading, accent, warning, success, selected,
      selection_fg, black, match, selected_match;
  // Empty when the theme sets no colour for selected text; it is passed on to field_runs in that
  // state.
  std::optional<ui::Hsla> selection_text;

  explicit Colors(const config::Theme& t)
      : foreground(t.foreground),
        background(t.background),
        panel(config::menu_surface(t)),
        border(t.ansi[8]),
        muted(overlay_muted(t)),
        divider(blend(t.foreground, t.background, 0.85f)),
        // Text on the panel, kept readable under light themes (ui::legible).
        heading(ui::legible(blend(t.foreground, t.background, 0.3f), panel, config::faint_text_contrast)),
        accent(ui::legible(t.ansi[4], panel, config::faint_text_contrast)),
        warning(ui::legible(t.ansi[1], panel, config::faint_text_contrast)),
        success(ui::legible(blend(t.ansi[2], t.background, 0.2f), panel, config::faint_text_contrast)),
        selected(overlay_selected_row(t)),
        black(t.ansi[0]),
        match(overlay_match(t, false)),
        selected_match(overlay_match(t, true)),
        selection_text(t.selection_fg) {}
};

// Keeps its full width in a row, so when space runs short the neighbour built with clipped() gives
// way instead.
ui::AnyElement label(std::string text, ui::Hsla color, std::optional<float> size_px = std::nullopt) {
  auto box = ui::div().text_color(color).shrink(0);
  if (size_px) box = std::move(box).text_size(*size_px);
  return std::move(box).child(ui::text(std::move(text)));
}

// Takes the rest of its row and cuts the text short.
ui::AnyElement clipped(ui::AnyElement text, ui::Hsla color, std::optional<float> size_px = std::nullopt) {
  // The zero minimum width lets the box shrink below the width of its text; otherwise a long title
  // would push the key hint beside it out of the panel.
  auto box = ui::div().text_color(color).grow(1).shrink(1).min_w(ui::px(0)).overflow_hidden();
  if (size_px) box = std::move(box).text_size(*size_px);
  return std::move(box).child(std::move(text));
}

ui::Div title_bar(const Colors& c) {
  return ui::div().shrink(0).p_x(ui::rems(0.75f)).p_y(ui::rems(0.375f)).border_b(1).border_color(c.divider);
}

// Does not shrink, like title_bar and footer, so a short window takes its space from the list and
// the field stays whole. Its bottom border also separates it from a footer placed directly
// beneath.
ui::Div input_bar(const Colors& c) {
  return ui::div()
      .shrink(0)
      .p_x(ui::rems(0.75f))
      .p_y(ui::rems(0.5f))
      .border_b(1)
      .border_color(c.divider)
      .flex_row()
      .items(ui::Align::Center)
      .gap(ui::rems(0.5f));
}

// A line of hints too long for its panel wraps between hints, never inside
// one: a lone "cancel" on the second row reads as a hint of its own.
ui::Text hint_text(std::string text) {
  return ui::text(std::move(text)).break_after({"\u00b7", ",", "\u2014"});
}

// `ruled` draws a line above the hints. Callers pass false where an input bar comes right before
// the footer, since that bar already has a bottom border and the two lines would double up.
ui::AnyElement footer(const Colors& c, std::string text, bool ruled) {
  auto box = ui::div().shrink(0).p_x(ui::rems(0.75f)).p_y(ui::rems(0.25f)).text_size(hint_size_px).text_color(c.muted);
  if (ruled) box = std::move(box).border_t(1).border_color(c.divider);
  return std::move(box).child(hint_text(std::move(text)));
}

// The list gives way first when the panel is taller than the window: the
// rows it shows are counted to fit (list_rows_that_fit), and the clip only
// catches what the estimate missed.
ui::Div list_column() {
  return ui::div().flex_col().shrink(1).min_h(ui::px(0)).overflow_hidden().p(ui::rems(0.25f)).gap(ui::px(1));
}

// Where the panel stands below the window's top edge when it has room, and
// what it keeps from the bottom edge.
constexpr float panel_top_px = 80;
// Also the smallest top panel_top returns, so a panel too tall for the window starts this far
// down.
constexpr float panel_edge_px = 8;
// Text of the overlays (the root's size) and its line height factor.
constexpr float overlay_text_px = 13;
// 13 * 1.3 = 16.9 px. The sizes below are built on it and repeat in pixels the paddings the
// builders give in rems, with 16 px to the rem, so a change to the padding of list_row, input_bar
// or footer has to be made here too.
constexpr float overlay_line_px = overlay_text_px * 1.3f;
// A list row: a line, its padding (0.25 rem, the picker's 0.375 rem) and
// the 1-px gap; and what a list panel holds besides its rows: the borders,
// the input bar (the picker's header may take two lines), the list's
// padding, the "n of m" line and the footer.
constexpr float list_row_px = overlay_line_px + 8 + 1;
// 16.9 + 12 + 1 = 29.9 px, against 25.9 px for an ordinary list row; the theme picker therefore
// needs its own count of rows that fit.
constexpr float picker_row_px = overlay_line_px + 12 + 1;
// 2 + 33.9 + 8 + 19 + 24 = 86.9 px. The "n of m" line is counted whether or not it is shown, so
// the estimate errs on the tall side for short lists.
constexpr float list_panel_frame_px = 2 + (overlay_line_px + 17) + 8 + 19 + 24;
// 2 + 50.8 + 8 = 60.8 px, with no share for a footer because the picker keeps its hints in the
// header.
constexpr float picker_panel_frame_px = 2 + (2 * overlay_line_px + 17) + 8;
// The About panel with and without its 96-px logo.
constexpr float about_panel_px = 340;
// The 96-px image plus its 0.75-rem bottom margin, 12 px.
constexpr float about_logo_px = 108;

// The panel's top: the usual 80 px when the whole panel fits below it, else
// moved up as far as it must (down to the edge margin).
float panel_top(float window_height, float panel_height) {
  // In a 600-px window a 400-px panel would reach 192 and is held at 80, a 550-px panel moves up
  // to 42, and a 700-px panel gives -108 and is held at 8.
  return std::clamp(window_height - panel_edge_px - panel_height, panel_edge_px, panel_top_px);
}

// How many rows of a list fit in the window below the panel's top (at least
// one, at most the model's window of visible_rows).
std::size_t list_rows_that_fit(float window_height, float frame_px, float row_px) {
  // The top is worked out for a panel with all visible_rows rows, so a tall list is first moved up
  // and only then loses rows.
  const float full = frame_px + row_px * static_cast<float>(visible_rows);
  const float room = window_height - panel_top(window_height, full) - panel_edge_px - frame_px;
  // The floor at zero comes before the cast, because converting a negative float to an unsigned
  // integer is undefined. The fraction is dropped: 100 px of room at 25.9 px a row gives 3 rows,
  // not 3.9.
  const auto rows = static_cast<std::size_t>(std::max(0.0f, room / row_px));
  return std::clamp<std::size_t>(rows, 1, visible_rows);
}

// The estimated height of a list panel showing `rows` of `fit` (an empty
// list shows one line in the rows' place).
float list_panel_height(std::size_t fit, std::size_t rows) {
  // std::clamp needs its upper bound to be no smaller than its lower one; `fit` comes from
  // list_rows_that_fit, which returns at least 1.
  return list_panel_frame_px + list_row_px * static_cast<float>(std::clamp<std::size_t>(rows, 1, fit));
}

// The first row shown when only `fit` rows of the model's window (from
// `scroll`) fit: the window's own start unless the selection lies below
// the rows that fit, so the selected row is always drawn.
std::size_t first_shown(std::size_t scroll, std::size_t selected, std::size_t fit) {
  // Besides showing a selection above the window, this keeps the unsigned subtraction below from
  // wrapping round.
  if (selected < scroll) return selected;
  // With scroll 10 and room for 5 rows, selecting 12 leaves the start at 10, while selecting 17
  // moves it to 13, so rows 13 to 17 are drawn and the selected one is last.
  return selected - scroll >= fit ? selected - (fit - 1) : scroll;
}

// The default padding is the one list_row_px is computed from; the theme picker passes 0.375 rem
// to match picker_row_px. A caller with another padding needs a row height of its own for the fit
// to be right.
ui::Div list_row(bool selected, const Colors& c, float pad_y_rem = 0.25f, float gap_rem = 0.5f) {
  auto row = ui::div()
                 .p_x(ui::rems(0.75f))
                 .p_y(ui::rems(pad_y_rem))
                 .rounded(6)
                 .flex_row()
                 .items(ui::Align::Center)
                 .gap(ui::rems(gap_rem));
  if (selected) row = std::move(row).bg(c.selected);
  return row;
}

// The warning-coloured frame marks a list that came up empty. A message about work still going on
// passes framed = false and stays plain.
ui::AnyElement empty_box(const Colors& c, std::string text, bool framed = true) {
  auto box = ui::div().m_x(ui::rems(0.5f)).m_y(ui::rems(0.25f)).p_x(ui::rems(0.75f)).p_y(ui::rems(0.25f)).text_color(c.muted);
  if (framed) box = std::move(box).rounded(6).border(1).border_color(c.warning);
  return std::move(box).child(ui::text(std::move(text)));
}

// `selected` counts from zero and is shown from one: the first of 40 rows reads "1 of 40".
ui::AnyElement count_line(const Colors& c, std::size_t selected, std::size_t rows) {
  return ui::div()
      .p_x(ui::rems(0.75f))
      .p_y(ui::rems(0.125f))
      .text_size(hint_size_px)
      .text_color(c.muted)
      .child(ui::text(fmt::format("{} of {}", selected + 1, rows)));
}

ui::AnyElement highlighted(std::string_view text, const std::vector<std::size_t>& positions, const Colors& c,
                           bool selected, bool path = false) {
  // The runs belong to styled.text, so the string drawn below must be that one and not `text`.
  // `positions` must come from a match against this same `text`.
  const palette::StyledText styled =
      palette::highlight_matches(text, positions, selected ? c.selected_match : c.match, c.muted);
  ui::TextStyle base;
  base.family.clear();  // the overlay's font, which is the user's
  base.color = c.foreground;
  ui::Text shown = ui::text(styled.text).runs(styled.text_runs(base));
  // A path too long for its row keeps its end, the file's name, and loses
  // folders at its start.
  return path ? std::move(shown).truncate_start() : std::move(shown).truncate();
}

// `bright` is set for the on-exit choice that Tab would change now, and left off for the rows of
// the startup editor that are not selected.
ui::AnyElement on_exit_label(const Colors& c, OnExit on_exit, bool bright) {
  return ui::div()
      .shrink(0)
      .rounded(4)
      .p_x(ui::rems(0.375f))
      .text_size(hint_size_px)
      .bg(c.black)
      .text_color(bright ? c.foreground : c.muted)
      .child(ui::text(fmt::format("on exit: {}", on_exit_name(on_exit))));
}

std::string tilde_path(const std::optional<std::string>& path) {
  // The qualifier is needed: this function has the same name and hides the two-argument one from a
  // plain call. A missing path gives an empty label.
  return path ? app::tilde_path(*path, os::home_dir()) : std::string();
}

}  // namespace

// Runs in two stages. The arm for the open kind fills `content` and sets the width, the estimated
// height and the focus and typing flags; the panel and the backdrop are then built once from those
// values. Nothing here changes the overlay's state: the listeners attached on the way call back
// into the root's methods when an event arrives, which is after this function has returned.
ui::AnyElement Zelta::render_overlay(ui::Window& window, Cx& cx) {
  if (!overlay_) return ui::div();
  const float window_height = window.viewport_size().height;
  // Shared by the palette, the history and the file finder, which have the same row height and
  // frame.
  const std::size_t list_fit = list_rows_that_fit(window_height, list_panel_frame_px, list_row_px);
  const Colors c(*theme_);
  // Copied into the row listeners, so the root can tell whether an event was meant for the overlay
  // that is open when it arrives.
  const std::size_t kind = overlay_->index();
  auto on = [&cx](auto f) { return cx.listener(std::move(f)); };

  // The one-line field: text (its invisible and control characters written
  // out, dim) or placeholder, selection, caret, and the pointer placing the
  // caret and dragging a selection.
  auto input = [&](const LineEdit& edit, std::string_view placeholder) -> ui::AnyElement {
    // The mouse listeners need the measurements of the text after this call has ended, so they and
    // the text element share ownership of the layout.
    auto layout = std::make_shared<ui::TextLayout>();
    line_edit::ShownField field = line_edit::shown_field(edit);
    // With neither text nor placeholder a single space is drawn, so the field still lays out one
    // line.
    std::string shown = !edit.text.empty()      ? std::move(field.text)
                        : !placeholder.empty() ? std::string(placeholder)
                                               : " ";
    std::vector<ui::TextRun> runs = line_edit::field_runs(field, {c.foreground, c.muted, c.selection_text, c.selected});
    // The cursor counts characters of the real text, but the caret is placed at a byte of the
    // shown text, in which one character may be written out as several.
    const std::size_t caret = field.byte_of(edit.cursor);
    // One row, scrolled sideways to keep the caret in view (CaretText).
    ui::Text text = ui::text(std::move(shown)).layout_handle(layout);
    if (!runs.empty()) text = std::move(text).runs(std::move(runs));
    return ui::div()
        .id("overlay-input")
        .grow(1)
        .shrink(1)
        .min_w(ui::px(0))
        .overflow_hidden()
        .cursor(ui::CursorStyle::IBeam)
        .text_color(edit.text.empty() ? c.muted : c.foreground)
        .on_mouse_down(ui::MouseButton::Left,
                       on([layout](Zelta& root, const ui::MouseDownEvent& e, ui::Window&, Cx& rcx) {
                         root.press_overlay_input(*layout, e.position, e.modifiers.shift, rcx);
                       }))
        .on_mouse_move(on([layout](Zelta& root, const ui::MouseMoveEvent& e, ui::Window&, Cx& rcx) {
          // Move events also arrive with no button held, and those must not extend the selection.
          if (e.pressed_button != ui::MouseButton::Left) return;
          root.drag_overlay_input(*layout, e.position, rcx);
        }))
        .child(ui::CaretText(std::move(text), layout, caret, c.foreground));
  };

  // `index` is the row's place in the whole list, not on the screen, so it can be stored as the
  // selection directly even when the list is scrolled. Both listeners capture by value because
  // they outlive this call.
  auto row_listeners = [&](ui::Div row, std::size_t index) {
    return std::move(row)
        .on_mouse_move(on([kind, index](Zelta& root, const ui::MouseMoveEvent&, ui::Window&, Cx& rcx) {
          root.hover_overlay_row(kind, index, rcx);
        }))
        .on_mouse_down(ui::MouseButton::Left,
                       on([kind, index](Zelta& root, const ui::MouseDownEvent& e, ui::Window& w, Cx& rcx) {
                         root.press_overlay_row(kind, index, e.modifiers, w, rcx);
                       }));
  };

  std::vector<ui::AnyElement> content;
  float width = 420;
  // The prompt, the question and the two startup overlays leave this at 0, which puts them at the
  // usual 80 px in any window at least 88 px high.
  float panel_height = 0;  // estimated, for placing the panel
  // The theme picker and About turn this off and get no key listener; they are driven by actions
  // and the mouse alone.
  bool keys = true;        // the panel takes typing
  bool panel_focus = true;  // the panel, not a list inside it, holds the focus

  if (auto* o = std::get_if<Palette>(&*overlay_)) {
    width = 560;
    content.push_back(input_bar(c).child(label(">", c.accent)).child(input(o->query, "type a command\u2026")));
    auto column = list_column();
    if (o->items.empty()) column = std::move(column).child(empty_box(c, "no matching command"));
    // Drawing starts from the stored scroll but is corrected for this window's height on each
    // frame; o->scroll itself is left alone, so a window made taller again shows the model's own
    // range.
    const std::size_t first = first_shown(o->scroll, o->selected, list_fit);
    for (std::size_t i = first; i < std::min(o->items.size(), first + list_fit); ++i) {
      const PaletteItem& item = o->items[i];
      auto row = list_row(i == o->selected, c)
                     .id("palette-item", i)
                     .child(label(std::string(item.category), c.muted))
                     .child(label("\u203a", c.muted))
                     .child(clipped(highlighted(item.title, item.positions, c, i == o->selected), c.foreground));
      if (item.key_hint) row = std::move(row).child(label(*item.key_hint, c.muted, hint_size_px));
      column = std::move(column).child(row_listeners(std::move(row), i));
    }
    // Compared with visible_rows, the model's window, and not with the number of rows that happen
    // to fit.
    if (o->items.size() > visible_rows) column = std::move(column).child(count_line(c, o->selected, o->items.size()));
    panel_height = list_panel_height(list_fit, o->items.size());
    content.push_back(std::move(column));
    content.push_back(footer(c, "\u2191\u2193 move \u00b7 \u23ce run \u00b7 esc close", true));
  } else if (auto* o = std::get_if<History>(&*overlay_)) {
    width = 640;
    content.push_back(
        input_bar(c).child(label("history", c.accent)).child(input(o->query, "search commands you've run\u2026")));
    auto column = list_column();
    // Having no entries at all and having none that match are told apart, so a new user learns
    // where the history comes from.
    if (o->results.empty())
      column = std::move(column).child(empty_box(
          c, o->entries.empty() ? "no commands yet \u2014 history fills in as the shell integration sees them run"
                                : "no matching command"));
    const std::size_t first = first_shown(o->scroll, o->selected, list_fit);
    for (std::size_t i = first; i < std::min(o->results.size(), first + list_fit); ++i) {
      const HistoryResult& result = o->results[i];
      // A result refers to its entry by index, so the two lists must belong together; an index
      // beyond the entries is skipped rather than read.
      if (result.index >= o->entries.size()) continue;
      const HistoryEntry& entry = o->entries[result.index];
      // No exit status gives a neutral dot, status 0 a tick in the success colour, and any other
      // status a cross in the warning colour.
      const auto [mark, mark_color] =
          !entry.exit_status    ? std::pair{"\u2022", c.muted}
          : *entry.exit_status == 0 ? std::pair{"\u2713", c.success}
                                    : std::pair{"\u2717", c.warning};
      auto row = list_row(i == o->selected, c)
                     .id("history-item", i)
                     .child(ui::div().w(ui::px(14)).shrink(0).text_color(mark_color).child(ui::text(mark)))
                     .child(clipped(highlighted(entry.command, result.positions, c, i == o->selected), c.foreground))
                     .child(label(tilde_path(entry.cwd), c.muted, hint_size_px));
      column = std::move(column).child(row_listeners(std::move(row), i));
    }
    if (o->results.size() > visible_rows)
      column = std::move(column).child(count_line(c, o->selected, o->results.size()));
    panel_height = list_panel_height(list_fit, o->results.size());
    content.push_back(std::move(column));
    // The middle part is formatted from the resolved keymap, so the hints name the keys that are
    // bound, while the arrows and esc are fixed text.
    content.push_back(
        footer(c, fmt::format("\u2191\u2193 move \u00b7 {}esc close", format_key_hints(*keymap_, history_hints)), true));
  } else if (auto* o = std::get_if<FileFinder>(&*overlay_)) {
    width = 640;
    std::string root_name;
    // Only the last folder of the root is shown: /home/me/project becomes "project/". Until there
    // is an index the label is a lone "/".
    if (finder_index_) root_name = std::filesystem::path(finder_index_->root).filename().string();
    content.push_back(input_bar(c).child(label(root_name + "/", c.accent)).child(input(o->query, "find a file\u2026")));
    auto column = list_column();
    // The indexing message needs both the absence of an index and a run in progress. While an
    // older index is still there, its results stay on show during a new run.
    if (!finder_index_ && finder_indexing_)
      column = std::move(column).child(empty_box(c, "indexing\u2026", false));
    else if (o->results.empty())
      column = std::move(column).child(empty_box(c, "no matching file"));
    const std::size_t first = first_shown(o->scroll, o->selected, list_fit);
    for (std::size_t i = first; i < std::min(o->results.size(), first + list_fit); ++i) {
      const FinderResult& result = o->results[i];
      // The results hold indexes into a path list that is owned outside the overlay, so both the
      // list and the range are checked before a path is read.
      if (!finder_index_ || result.index >= finder_index_->paths->size()) continue;
      const std::string& path = (*finder_index_->paths)[result.index];
      auto row = list_row(i == o->selected, c)
                     .id("finder-item", i)
                     .child(clipped(highlighted(path, result.positions, c, i == o->selected, true), c.foreground));
      column = std::move(column).child(row_listeners(std::move(row), i));
    }
    if (finder_index_ && o->results.size() > visible_rows)
      column = std::move(column).child(count_line(c, o->selected, o->results.size()));
    panel_height = list_panel_height(list_fit, o->results.size());
    content.push_back(std::move(column));
    // Tells the user that a file may be missing from the results because the index stopped at its
    // limit, not because the query failed to match.
    const std::string truncated = finder_index_ && finder_index_->truncated
                                      ? fmt::format(" \u00b7 index truncated at {} files", finder_index_limit)
                                      : std::string();
    content.push_back(footer(
        c, fmt::format("\u2191\u2193 move \u00b7 {}esc close{}", format_key_hints(*keymap_, finder_hints), truncated),
        true));
  } else if (auto* o = std::get_if<ThemePicker>(&*overlay_)) {
    width = 360;
    keys = false;
    // The list further down takes overlay_focus_ in place of the panel, so the panel must not
    // track the same handle.
    panel_focus = false;
    // Wider than the picker in the chrome's font: cut, it lost the key that
    // cancels ("esc c…"), so it wraps instead, between hints.
    content.push_back(input_bar(c).child(
        clipped(hint_text("Select Theme \u2014 \u2191\u2193 preview, \u23ce apply, esc cancel"), c.heading)));
    auto column = list_column();
    const std::size_t fit = list_rows_that_fit(window_height, picker_panel_frame_px, picker_row_px);
    const std::size_t first = first_shown(o->scroll, o->selected, fit);
    // Uses the rows that fit rather than the number of presets, so the estimate is the full height
    // even if there are fewer presets than that.
    panel_height = picker_panel_frame_px + picker_row_px * static_cast<float>(fit);
    for (std::size_t i = first; i < std::min(config::PRESET_NAMES.size(), first + fit); ++i) {
      // A default colour configuration is resolved with each preset, so the swatches show the
      // preset's own colours without the user's overrides.
      config::ColorsConfig plain;
      const config::Theme preset = config::Theme::resolve(plain, config::PRESET_NAMES[i]);
      auto swatches = ui::div()
                          .flex_row()
                          .items(ui::Align::Center)
                          .gap(ui::px(2))
                          .shrink(0)
                          .child(ui::div().size(ui::px(14)).rounded(4).bg(preset.background).border(1).border_color(
                              preset.ansi[8]));
      // Entries 1 to 6 are the ANSI hues from red to cyan; black and white at either end are left
      // out.
      for (std::size_t k = 1; k <= 6; ++k)
        swatches = std::move(swatches).child(ui::div().w(ui::px(8)).h(ui::px(14)).rounded(4).bg(preset.ansi[k]));
      auto row = list_row(i == o->selected, c, 0.375f, 0.75f)
                     .id(static_cast<std::uint64_t>(i))
                     .child(ui::div()
                                .grow(1)
                                .shrink(1)
                                .basis(ui::px(0))
                                .text_color(c.foreground)
                                .child(ui::text(std::string(config::PRESET_NAMES[i]))))
                     .child(std::move(swatches));
      column = std::move(column).child(row_listeners(std::move(row), i));
    }
    // The focused list adds its own key context inside the panel's "Overlay" one. The panel
    // remains its ancestor, and that is where the listeners for moving, confirming and cancelling
    // sit.
    content.push_back(
        ui::div().id("theme-list").flex_col().shrink(1).min_h(ui::px(0)).key_context("OverlayList").track_focus(overlay_focus_).child(std::move(column)));
  } else if (auto* o = std::get_if<Prompt>(&*overlay_)) {
    content.push_back(title_bar(c).text_color(c.heading).child(ui::text(o->title)));
    content.push_back(input_bar(c).child(label("\u25b8", c.accent)).child(input(o->input, "")));
    std::string text = "\u23ce confirm \u00b7 esc cancel";
    // The caller's hint follows the fixed keys, and without one no dangling separator is added.
    if (!o->hint.empty()) text += fmt::format(" \u00b7 {}", o->hint);
    content.push_back(footer(c, std::move(text), false));
  } else if (auto* o = std::get_if<Confirm>(&*overlay_)) {
    content.push_back(input_bar(c).text_color(c.foreground).child(ui::text(o->message)));
    // y and n are read by on_overlay_key, which is why this kind keeps `keys` on although it has
    // no text field. Enter and esc come in as actions.
    content.push_back(footer(c, "y / \u23ce confirm \u00b7 n / esc cancel", false));
  } else if (auto* o = std::get_if<StartupCommand>(&*overlay_)) {
    width = 560;
    // The directory sits in a clipped box, so a long path is cut and the heading before it stays
    // whole.
    content.push_back(title_bar(c)
                          .flex_row()
                          .items(ui::Align::Center)
                          .gap(ui::rems(0.5f))
                          .child(label("startup command", c.heading))
                          .child(clipped(ui::text(tilde_path(o->cwd)).truncate(), c.muted, hint_size_px)));
    content.push_back(input_bar(c)
                          .child(label("\u25b8", c.accent))
                          .child(input(o->input, "nothing \u2014 just a shell"))
                          .child(on_exit_label(c, o->on_exit, true)));
    content.push_back(footer(
        c, "\u23ce save \u00b7 empty clears \u00b7 tab cycles on-exit (shell / close / restart) \u00b7 esc cancel", false));
  } else if (auto* o = std::get_if<StartupEditor>(&*overlay_)) {
    width = 640;
    content.push_back(title_bar(c).text_color(c.heading).child(
        ui::text(fmt::format("startup commands \u2014 {}", unicode::with_stand_ins(o->workspace_name, false)))));
    auto column = ui::div().flex_col().p(ui::rems(0.25f)).gap(ui::px(1));
    // All rows are built, with no window over them; when there are more than fit, the panel's
    // maximum height cuts them off.
    for (std::size_t i = 0; i < o->rows.size(); ++i) {
      const StartupRow& r = o->rows[i];
      const bool selected = i == o->selected;
      auto line = ui::div()
                      .flex_row()
                      .items(ui::Align::Center)
                      .gap(ui::rems(0.5f))
                      .child(label("\u25b8", r.command.text.empty() ? c.muted : c.accent));
      // Only the selected row gets a live field. The others are plain text, so there is a single
      // caret and a single element with the id "overlay-input".
      if (selected)
        line = std::move(line)
                   .child(input(r.command, "nothing \u2014 just a shell"))
                   .child(on_exit_label(c, r.on_exit, true));
      else if (r.command.text.empty())
        line = std::move(line).child(clipped(ui::text("just a shell"), c.muted));
      else
        line = std::move(line)
                   .child(clipped(highlighted(r.command.text, {}, c, false), c.foreground))
                   .child(on_exit_label(c, r.on_exit, false));
      // This row listens for presses but not for pointer moves: the selected row is the one being
      // typed into, and passing over another must not redirect the typing.
      auto row = ui::div()
                     .id("startup-row", i)
                     .p_x(ui::rems(0.75f))
                     .p_y(ui::rems(0.25f))
                     .rounded(6)
                     .flex_col()
                     .gap(ui::rems(0.125f))
                     .child(label(r.label, c.muted, hint_size_px))
                     .child(std::move(line))
                     .on_mouse_down(ui::MouseButton::Left,
                                    on([kind, i](Zelta& root, const ui::MouseDownEvent& e, ui::Window& w, Cx& rcx) {
                                      root.press_overlay_row(kind, i, e.modifiers, w, rcx);
                                    }));
      // Tinted at 0.4 of the usual strength: an alpha of 1 becomes 0.4.
      if (selected) row = std::move(row).bg(c.selected.with_alpha(c.selected.a * 0.4f));
      column = std::move(column).child(std::move(row));
    }
    content.push_back(std::move(column));
    content.push_back(footer(c, "\u2191\u2193 pane \u00b7 type to edit \u00b7 tab cycles on-exit \u00b7 \u23ce save all \u00b7 esc cancel", true));
  } else if (std::holds_alternative<About>(*overlay_)) {
    width = 340;
    keys = false;
    // Drops the scheme for display only. With "https" the "://" is found at 5 and the text starts
    // at 8; site_url must contain that separator.
    const std::string_view address = site_url.substr(site_url.find("://") + 3);
    auto block = ui::div()
                     .shrink(0)
                     .pt(ui::rems(1.5f))
                     .p_x(ui::rems(1.5f))
                     .pb(ui::rems(1.25f))
                     .flex_col()
                     .items(ui::Align::Center)
                     .gap(ui::rems(0.25f));
    // In a short window the logo gives way to the text and the key that
    // closes the panel.
    const bool logo_fits = window_height >= about_panel_px + 2 * panel_edge_px;
    // 340 px with the logo and 232 without. The logo needs a window of at least 356 px, the panel
    // plus both edge margins, and a logo that was actually loaded.
    panel_height = logo_ && logo_fits ? about_panel_px : about_panel_px - about_logo_px;
    if (logo_ && logo_fits) block = std::move(block).child(ui::div().mb(ui::rems(0.75f)).child(ui::img(logo_).id("about-logo").size(ui::px(96))));
    // The address always has its 1-px bottom border, fully transparent until the pointer is over
    // it, so hovering changes a colour and never moves the layout.
    block = std::move(block)
                .child(ui::div().text_size(20).font_weight(700).text_color(c.foreground).child(ui::text("Zelta")))
                .child(label(fmt::format("Version {}", running_version), c.muted))
                .child(ui::div().mt(ui::rems(0.5f)).text_size(12).text_color(c.muted).child(
                    ui::text("A native terminal for macOS and Linux")))
                .child(ui::div()
                           .id("about-website")
                           .mt(ui::rems(0.25f))
                           .text_size(12)
                           .text_color(c.accent)
                           .cursor(ui::CursorStyle::PointingHand)
                           .border_b(1)
                           .border_color(c.accent.with_alpha(0))
                           .hover([accent = c.accent](ui::VisualStyle& v) { v.border_color = accent; })
                           .on_mouse_down(ui::MouseButton::Left,
                                          on([](Zelta& root, const ui::MouseDownEvent&, ui::Window& w, Cx& rcx) {
                                            // The overlay may have changed between drawing this
                                            // link and the press, and a press meant for About must
                                            // not close another kind.
                                            if (!root.overlay_ || !std::holds_alternative<About>(*root.overlay_)) return;
                                            root.dismiss_overlay(w, rcx);
                                            // Opens the full site_url, scheme included, and not
                                            // the shortened text on screen.
                                            root.open_url(site_url, rcx);
                                          }))
                           .child(ui::text(std::string(address))));
    content.push_back(std::move(block));
    content.push_back(footer(c, "\u23ce / esc close", true));
  }

  // The frame shared by every kind. Its top and maximum height use the same panel_top value, so
  // the two must be changed together: in a 600-px window with the top at 80 the panel may be 512
  // px high, which leaves 8 px below it. The action listeners sit here, above whichever element
  // holds the focus.
  auto panel = ui::div()
                   .id("overlay-panel")
                   .key_context("Overlay")
                   .mt(ui::px(panel_top(window_height, panel_height)))
                   .w(ui::px(width))
                   // Kept inside the window: what the estimates above miss
                   // is clipped at the panel's edge, never at the window's.
                   .max_h(ui::px(std::max(0.0f, window_height - panel_top(window_height, panel_height) - panel_edge_px)))
                   .rounded(8)
                   .border(1)
                   .border_color(c.border)
                   .bg(c.panel)
                   .shadow({{0, 0, 0, 0.1f}, {0, 10}, 15, -3})
                   .shadow({{0, 0, 0, 0.1f}, {0, 4}, 6, -4})
                   .flex_col()
                   .overflow_hidden()
                   .text_color(c.foreground)
                   .on_action<zelta::PickerNext>(on([](Zelta& root, const zelta::PickerNext&, ui::Window&, Cx& rcx) {
                     root.move_overlay_selection(1, rcx);
                   }))
                   .on_action<zelta::PickerPrev>(on([](Zelta& root, const zelta::PickerPrev&, ui::Window&, Cx& rcx) {
                     root.move_overlay_selection(-1, rcx);
                   }))
                   .on_action<zelta::PickerConfirm>(on([](Zelta& root, const zelta::PickerConfirm&, ui::Window& w,
                                                          Cx& rcx) { root.confirm_overlay(w, rcx); }))
                   // Ctrl+Enter and Alt+Enter: the other arms of the kinds
                   // that have them; every other kind confirms.
                   .on_action<zelta::PickerConfirmAlt>(on([](Zelta& root, const zelta::PickerConfirmAlt&, ui::Window& w,
                                                             Cx& rcx) { root.confirm_overlay_choice(1, w, rcx); }))
                   .on_action<zelta::PickerConfirmReveal>(
                       on([](Zelta& root, const zelta::PickerConfirmReveal&, ui::Window& w, Cx& rcx) {
                         // Only the file finder treats 2 differently from a plain confirm; 1 has a
                         // meaning in the history as well.
                         root.confirm_overlay_choice(2, w, rcx);
                       }))
                   .on_action<zelta::PickerCancel>(on([](Zelta& root, const zelta::PickerCancel&, ui::Window& w,
                                                         Cx& rcx) { root.cancel_overlay(w, rcx); }))
                   .on_action<zelta::Copy>(
                       on([](Zelta& root, const zelta::Copy&, ui::Window&, Cx& rcx) { root.copy_overlay_selection(rcx); }))
                   .on_action<zelta::Paste>(
                       on([](Zelta& root, const zelta::Paste&, ui::Window&, Cx& rcx) { root.paste_into_overlay(rcx); }))
                   .on_action<zelta::SelectAll>(on(
                       [](Zelta& root, const zelta::SelectAll&, ui::Window&, Cx& rcx) { root.select_all_in_overlay(rcx); }))
                   // A press in the panel never reaches the backdrop.
                   .on_mouse_down(ui::MouseButton::Left,
                                  [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) { app.stop_propagation(); });
  if (panel_focus) panel = std::move(panel).track_focus(overlay_focus_);
  // For the kinds without this listener, typed keys are not consumed by the panel.
  if (keys)
    panel = std::move(panel).on_key_down(
        on([](Zelta& root, const ui::KeyDownEvent& e, ui::Window&, Cx& rcx) { root.on_overlay_key(e, rcx); }));
  panel = std::move(panel).children(std::move(content));

  // Transparent windows get no dimming, but the press outside still cancels.
  const float dim = config_->window.opacity < 1.0f ? 0.0f : 0.35f;
  // Covers the whole window and occludes it, so the pointer cannot reach the panes while an
  // overlay is open. A press outside the panel goes through cancel_overlay and not
  // dismiss_overlay, because leaving the theme picker this way has to undo its preview.
  return ui::div()
      .id("overlay-backdrop")
      .absolute()
      .inset(ui::px(0))
      .flex_row()
      .items(ui::Align::Start)
      .justify(ui::Justify::Center)
      .bg({0, 0, 0, dim})
      .occlude()
      .on_mouse_down(ui::MouseButton::Left, on([](Zelta& root, const ui::MouseDownEvent&, ui::Window& w, Cx& rcx) {
                       root.cancel_overlay(w, rcx);
                     }))
      .child(std::move(panel));
}

}  // namespace zelta::app
