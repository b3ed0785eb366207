/*
 * Routes each pointer event on a terminal pane to one taker: a link or copy block, the running
 * program as report bytes, or the pane's own selection and scrolling. A left press leaves its
 * state in the pane as `press_taken`, `drag_report_cell` or `selecting`; moves read that state to
 * go on with a drag, and the release, real or made up by end_mouse_press, clears it. Selection
 * drags near an edge also start a timed task that shares `autoscroll_on`, `autoscroll_running` and
 * `pointer` with the move handler. Cell, speed, wheel and byte rules are plain functions that
 * touch no pane.
 */
#include "terminal/mod/mouse.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <variant>

#include "terminal/mod/copy_mode.hpp"
#include "terminal/mod/clipboard_actions.hpp"
#include "terminal/mod/input_ops.hpp"
#include "terminal/mod/links.hpp"
#include "vt/term.hpp"
#include "vt/term_text.hpp"

namespace zelta::terminal {
namespace {

using PaneCx = ui::Context<TerminalPane>;
using Weak = ui::WeakEntity<TerminalPane>;

// With at most 8 lines a tick, a 50 ms tick caps edge scrolling at about 160 lines a second.
constexpr std::chrono::milliseconds autoscroll_tick{50};
constexpr int max_autoscroll_lines = 8;
constexpr float cell_height_without_layout = default_cell_height;

// Without a child the mode is 0, so each mode test below fails and nothing is reported. The lock
// is held for this read alone, so the mode may have changed by the next call.
std::uint32_t term_mode(const TerminalPane& pane) {
  if (!pane.pty) return 0;
  return pane.pty->term().with_lock([](vt::Term& t) { return t.mode(); });
}

bool reporting(std::uint32_t mode) { return (mode & vt::Mode::MouseMode) != 0; }

// Dereferences `grid_layout`, so callers check first that a frame has been laid out.
PointerCell cell_of(const TerminalPane& pane, ui::Point at) {
  return pointer_cell(at, *pane.grid_layout, pane.config->window.padding, pane.grid.cols, pane.grid.rows);
}

float padding_y(const TerminalPane& pane) { return pane.config->window.padding.y_px(); }

// The selection's text as it is copied, `cut` when it held more than a
// copy takes; empty when there is none.
vt::CutText current_selection_text(const TerminalPane& pane) {
  vt::Locked<vt::Term>* term = shown_term(pane);
  if (term == nullptr) return {};
  return selection_text(*term).value_or(vt::CutText{});
}

// The caller sets `autoscroll_running` before this, which keeps it to one task per pane. The task
// holds the pane weakly and ends when the pane is gone or a tick finds scrolling switched off.
void start_autoscroll(PaneCx& cx) {
  cx.spawn([](Weak weak, ui::AsyncApp app) -> ui::Async<> {
      while (true) {
        co_await app.timer(autoscroll_tick);
        bool go_on = false;
        const bool alive = weak.update(app, [&](TerminalPane& p, PaneCx& pcx) {
          // The task clears its own running flag in the same update that decides to stop, so a
          // later move to the edge can start a new one.
          if (!p.autoscroll_on || !p.selecting) {
            p.autoscroll_on = false;
            p.autoscroll_running = false;
            return;
          }
          // A pointer resting past the edge sends no moves, so each tick works out the speed again
          // from the last stored position.
          const int speed = p.grid_layout ? autoscroll_speed(p.pointer.y, p.press_y, *p.grid_layout, padding_y(p)) : 0;
          extend_selection_to_pointer(p, speed, p.pointer, pcx);
          go_on = true;
        });
        if (!alive || !go_on) co_return;
      }
    }).detach();
}

}  // namespace

std::string mouse_report_bytes(std::uint8_t button, std::uint64_t col, std::uint64_t row, bool pressed,
                               const ui::Modifiers& mods, bool sgr) {
  // The button codes in use leave the bits 4, 8 and 16 clear, so adding the modifiers cannot carry
  // into the button. Control with a left drag gives 32 + 16 = 48.
  const unsigned code = button + (mods.shift ? 4u : 0u) + (mods.alt ? 8u : 0u) + (mods.control ? 16u : 0u);
  if (sgr) {
    // Cells count from 1 on the wire: a plain left press at column 4, row 2 becomes ESC [ < 0 ; 5
    // ; 3 M.
    return "\x1b[<" + std::to_string(code) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) +
           (pressed ? "M" : "m");
  }
  // Cell 222 is sent as 222 + 33 = 255, the largest value a byte holds.
  if (col > legacy_report_limit || row > legacy_report_limit) return {};
  std::string out = "\x1b[M";
  // A legacy release is always 35, that is 3 + 32, so it names neither the button nor the
  // modifiers.
  out += static_cast<char>(pressed ? code + 32 : 35);
  out += static_cast<char>(col + 33);
  out += static_cast<char>(row + 33);
  return out;
}

PointerCell pointer_cell(ui::Point at, const GridLayout& layout, const config::Padding& padding, std::uint64_t cols,
                         std::uint64_t rows) {
  // A layout without a measured cell size falls back to the defaults, which also keeps the
  // divisions below away from zero.
  const float cw = layout.cell_width > 0 ? layout.cell_width : default_cell_width;
  const float ch = layout.cell_height > 0 ? layout.cell_height : default_cell_height;
  // Clamped to zero before the casts below, since converting a negative float to an unsigned
  // integer is undefined.
  const float fx = std::max(0.0f, (at.x - layout.bounds.origin.x - padding.x_px()) / cw);
  const float fy = std::max(0.0f, (at.y - layout.bounds.origin.y - padding.y_px()) / ch);
  PointerCell cell;
  // An empty grid yields column 0 instead of letting `cols - 1` wrap around.
  cell.col = std::min(static_cast<std::uint64_t>(fx), cols > 0 ? cols - 1 : 0);
  cell.row = std::min(static_cast<std::uint64_t>(fy), rows > 0 ? rows - 1 : 0);
  // The half of the cell decides the selection's edge: 36 px into cells 10 px wide is 3.6, so
  // column 3 and its right side.
  cell.side = fx - std::floor(fx) >= 0.5f ? vt::Side::Right : vt::Side::Left;
  return cell;
}

// With the grid from 0 to 400, cells 20 high and padding 4, y = -30 gives 1 + 1 = 2 lines, y = 450
// gives -3, and y = 20 gives 1 if the press was at 24 or below.
int autoscroll_speed(float y, float press_y, const GridLayout& layout, float padding_y) {
  const float top = layout.bounds.origin.y;
  const float bottom = top + layout.bounds.size.height;
  const float h = layout.cell_height;
  // Keeps the distance from being divided by a zero or tiny cell height.
  const float unit = std::max(h, 1.0f);
  if (y < top) return std::min(1 + static_cast<int>((top - y) / unit), max_autoscroll_lines);
  if (y > bottom) return -std::min(1 + static_cast<int>((y - bottom) / unit), max_autoscroll_lines);
  const float top_band_end = top + padding_y + h;
  const float bottom_band_start = bottom - padding_y - h;
  // A press that began inside the band does not scroll there, so selecting within the first row
  // leaves the view still; the pointer has to pass the edge first.
  if (y < top_band_end && press_y >= top_band_end) return 1;
  if (y > bottom_band_start && press_y <= bottom_band_start) return -1;
  return 0;
}

WheelStep wheel_step(float remainder, float lines) {
  const float total = remainder + lines;
  // Truncation goes towards zero, so the remainder keeps its sign: 0.6 + 0.7 moves 1 line and
  // keeps about 0.3, while -0.4 - 0.3 moves none and keeps -0.7. Motion the other way first uses
  // up what was kept.
  const int n = static_cast<int>(std::trunc(total));
  if (n == 0) return {0, total};
  return {n, total - static_cast<float>(n)};
}

std::string alternate_scroll_bytes(int n, bool app_cursor) {
  // Application cursor mode expects the ESC O form of the arrow keys, normal mode the ESC [ form.
  const std::string_view key = n > 0 ? (app_cursor ? "\x1bOA" : "\x1b[A") : (app_cursor ? "\x1bOB" : "\x1b[B");
  std::string out;
  const int count = std::abs(n);
  out.reserve(key.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += key;
  return out;
}

void send_mouse_report(const TerminalPane& pane, std::uint8_t button, std::uint64_t col, std::uint64_t row,
                       bool pressed, const ui::Modifiers& mods) {
  if (!pane.pty) return;
  const bool sgr = (term_mode(pane) & vt::Mode::SgrMouse) != 0;
  std::string bytes = mouse_report_bytes(button, col, row, pressed, mods, sgr);
  // Bytes are empty for a cell the legacy form cannot carry; that report is dropped.
  if (!bytes.empty()) send_input(*pane.pty, std::move(bytes));
}

namespace {

// A click that gives the pane the keys is a focus change first: a program
// that asked for both hears the focus before the press.
void take_focus(TerminalPane& pane, ui::Window& window) {
  window.focus(pane.focus);
  report_focus(pane, window.is_active());
}

}  // namespace

// The takers are tried in a fixed order: control for links, then a copy block, then the program's
// mouse mode, then a selection. The first that applies ends the handler, so one press leaves one
// kind of state.
void on_terminal_mouse_down(TerminalPane& pane, const ui::MouseDownEvent& event, ui::Window& window, PaneCx& cx) {
  take_focus(pane, window);
  if (!pane.grid_layout) return;
  const PointerCell cell = cell_of(pane, event.position);
  // Turns a viewport row into a terminal line, negative in the scrollback: row 2 with the view
  // scrolled back 10 lines is line -8.
  const int line = static_cast<int>(cell.row) - static_cast<int>(pane.grid_layout->display_offset);

  // With the open-link modifier the press is the link's, target or not.
  if (event.modifiers.control) {
    if (auto target = resolve_click_target(pane, cell.col, line, cx.app().now())) {
      open_click_target(pane, target->target, cx);
    }
    // Makes finish_mouse_press swallow the matching release, so the program does not get a release
    // for a press it was never told of.
    pane.press_taken = true;
    return;
  }
  if (auto block = copy_block_at(pane, cell.col, line)) {
    copy_block_click(pane, *block, cx);
    pane.press_taken = true;
    return;
  }
  if (!event.modifiers.shift && pane.pty && reporting(term_mode(pane))) {
    send_mouse_report(pane, button_left, cell.col, cell.row, true, event.modifiers);
    // Remembered so that moves report only a change of cell, and so that a lost release can still
    // be sent from the last cell.
    pane.drag_report_cell = TerminalPane::ReportCell{cell.col, cell.row};
    cx.notify();
    return;
  }
  // The screen an ended child left can be selected too, to copy what it
  // printed last; there is no program left to report to.
  vt::Locked<vt::Term>* term = shown_term(pane);
  if (term == nullptr) return;
  const vt::SelectionKind kind = event.click_count >= 3   ? vt::SelectionKind::Lines
                                 : event.click_count == 2 ? vt::SelectionKind::Semantic
                                                          : vt::SelectionKind::Simple;
  const bool copy_mode = copy_mode_kind(pane) != copy_mode_off;
  const vt::Point point{line, static_cast<int>(cell.col)};
  term->with_lock([&](vt::Term& t) {
    // In copy mode the keyboard cursor jumps to the click, so the two do not drift apart.
    if (copy_mode) t.set_vi_cursor(point);
    vt::Selection selection(kind, point, kind == vt::SelectionKind::Simple ? cell.side : vt::Side::Left);
    // Word and line selections take in both sides of the clicked cell, so they cover it at once
    // without any drag.
    if (kind != vt::SelectionKind::Simple) selection.update(point, vt::Side::Right);
    t.set_selection(selection);
  });
  pane.selecting = true;
  // autoscroll_speed compares against this to tell a drag into an edge row from a press that
  // started there.
  pane.press_y = event.position.y;
  cx.notify();
}

void on_terminal_middle_down(TerminalPane& pane, const ui::MouseDownEvent& event, ui::Window& window, PaneCx& cx) {
  take_focus(pane, window);
  if (pane.grid_layout && !event.modifiers.shift && pane.pty && reporting(term_mode(pane))) {
    const PointerCell cell = cell_of(pane, event.position);
    send_mouse_report(pane, button_middle, cell.col, cell.row, true, event.modifiers);
    return;
  }
  // Also reached with shift held, which is how a user pastes while a program has the mouse.
  const std::optional<std::string> text = cx.app().read_primary();
  if (text && !text->empty()) paste_text(pane, *text, cx);
}

void on_terminal_mouse_move(TerminalPane& pane, const ui::MouseMoveEvent& event, ui::Window&, PaneCx& cx) {
  handle_pointer_move(pane, event, cx);
}

void on_terminal_mouse_up(TerminalPane& pane, const ui::MouseUpEvent& event, ui::Window&, PaneCx& cx) {
  finish_mouse_press(pane, event, cx);
}

void on_terminal_mouse_up_out(TerminalPane& pane, const ui::MouseUpEvent& event, ui::Window&, PaneCx& cx) {
  // Releases elsewhere are other elements' when this pane has no press.
  if (mouse_press_in_progress(pane)) finish_mouse_press(pane, event, cx);
}

// Serves moves over the pane and, through the window listener, moves outside it. With no button
// held it updates the hovered link; with the left button it either reports or extends the
// selection.
void handle_pointer_move(TerminalPane& pane, const ui::MouseMoveEvent& event, PaneCx& cx) {
  if (!event.pressed_button) {
    // No button held, yet a press is open: its release went where the pane
    // could not see it.
    if (mouse_press_in_progress(pane)) end_mouse_press(pane, cx);
    // Stays empty before the first layout, when no cell can be named.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> at;
    if (pane.grid_layout) {
      const PointerCell cell = cell_of(pane, event.position);
      at = std::pair{cell.col, cell.row};
    }
    update_hovered_link(pane, at, event.modifiers.control, cx);
    return;
  }
  if (*event.pressed_button != ui::MouseButton::Left || !pane.grid_layout) return;
  const PointerCell cell = cell_of(pane, event.position);
  const std::uint32_t mode = term_mode(pane);
  if (!event.modifiers.shift && pane.pty && reporting(mode)) {
    const TerminalPane::ReportCell now{cell.col, cell.row};
    // Sent only if the program asked for drags or motion, the press itself was reported, and the
    // pointer has entered another cell; motion inside one cell is silent.
    if ((mode & (vt::Mode::MouseDrag | vt::Mode::MouseMotion)) != 0 && pane.drag_report_cell &&
        *pane.drag_report_cell != now) {
      send_mouse_report(pane, button_left_drag, cell.col, cell.row, true, event.modifiers);
      pane.drag_report_cell = now;
    }
    // Returns even when nothing was sent: while the program has the mouse, a drag does not touch
    // the selection.
    return;
  }
  if (!pane.selecting) return;
  const int speed = autoscroll_speed(event.position.y, pane.press_y, *pane.grid_layout, padding_y(pane));
  pane.autoscroll_on = speed != 0;
  // Kept for the scroll task's ticks, which have no event of their own to read a position from.
  pane.pointer = event.position;
  // Zero lines: a move only extends the selection, and scrolling is left to the ticks, so its pace
  // does not depend on how often moves arrive.
  extend_selection_to_pointer(pane, 0, event.position, cx);
  // A pointer that leaves the edge and returns before the next tick finds the old task still
  // running and reuses it.
  if (speed != 0 && !pane.autoscroll_running) {
    pane.autoscroll_running = true;
    start_autoscroll(cx);
  }
}

void extend_selection_to_pointer(TerminalPane& pane, int lines, ui::Point at, PaneCx& cx) {
  vt::Locked<vt::Term>* term = shown_term(pane);
  if (!pane.grid_layout || term == nullptr) return;
  const PointerCell cell = cell_of(pane, at);
  term->with_lock([&](vt::Term& t) {
    // Scrolls first, because the line below is worked out from the offset after the scroll. At row
    // 0 and a new offset of 5 the selection reaches line -5.
    if (lines != 0) t.scroll_display({vt::Scroll::Kind::Lines, lines});
    if (!t.selection()) return;
    vt::Selection selection = *t.selection();
    selection.update({static_cast<int>(cell.row) - static_cast<int>(t.display_offset()), static_cast<int>(cell.col)},
                     cell.side);
    t.set_selection(selection);
  });
  cx.notify();
}

void finish_mouse_press(TerminalPane& pane, const ui::MouseUpEvent& event, PaneCx& cx) {
  // Reads and clears the flag in one step, so it swallows exactly one release.
  if (std::exchange(pane.press_taken, false)) return;
  if (pane.selecting) {
    pane.selecting = false;
    // The scroll task sees this on its next tick and ends.
    pane.autoscroll_on = false;
    const vt::CutText text = current_selection_text(pane);
    // A selection without text leaves the primary selection and the clipboard as they were.
    if (!text.text.empty()) {
      // The primary selection is taken quietly on every release; only a
      // copy the user asked for (copy_on_select) says it was cut.
      cx.app().write_primary(text.text);
      if (pane.config->copy_on_select) {
        cx.app().write_clipboard(ui::ClipboardItem::text(text.text));
        if (text.cut) cx.emit(TerminalEvent{terminal_event::Notice{std::string(copy_cut_notice)}});
      }
    }
    return;
  }
  if (pane.drag_report_cell) {
    pane.drag_report_cell.reset();
    cx.notify();
  }
  if (pane.grid_layout && !event.modifiers.shift && pane.pty && reporting(term_mode(pane))) {
    const PointerCell cell = cell_of(pane, event.position);
    send_mouse_report(pane, button_left, cell.col, cell.row, false, event.modifiers);
  }
}

void end_mouse_press(TerminalPane& pane, PaneCx& cx) {
  if (std::exchange(pane.press_taken, false)) return;
  if (pane.selecting) {
    // Stands in for the release that never came, so that a lost one copies the selection just as a
    // real one does.
    ui::MouseUpEvent release;
    release.button = ui::MouseButton::Left;
    release.position = pane.pointer;
    finish_mouse_press(pane, release, cx);
    return;
  }
  if (const std::optional<TerminalPane::ReportCell> cell = std::exchange(pane.drag_report_cell, std::nullopt)) {
    // The program may have turned reporting off or ended since the press; the stored cell is
    // dropped either way.
    if (reporting(term_mode(pane))) send_mouse_report(pane, button_left, cell->col, cell->row, false, {});
    cx.notify();
  }
}

void on_terminal_scroll(TerminalPane& pane, const ui::ScrollWheelEvent& event, ui::Window&, PaneCx& cx) {
  // An ended child's terminal scrolls too: its program is gone, so the
  // wheel is never reported or turned into keys there (term_mode is 0).
  vt::Locked<vt::Term>* term = shown_term(pane);
  if (term == nullptr) return;
  const float cell_height = pane.grid_layout ? pane.grid_layout->cell_height : cell_height_without_layout;
  // Pixel deltas are turned into lines, line deltas are used as they come: 50 px over 20 px cells
  // is 2.5 lines, so 2 move now and 0.5 waits.
  const float lines =
      event.delta.unit == ui::ScrollDelta::Unit::Pixels ? event.delta.delta.y / cell_height : event.delta.delta.y;
  const WheelStep step = wheel_step(pane.wheel_remainder, lines);
  pane.wheel_remainder = step.remainder;
  if (step.lines == 0) return;
  const std::uint32_t mode = term_mode(pane);
  if (reporting(mode) && !event.modifiers.shift) {
    if (!pane.grid_layout) return;
    const PointerCell cell = cell_of(pane, event.position);
    const std::uint8_t button = step.lines > 0 ? button_wheel_up : button_wheel_down;
    // The report carries no count, so each line of motion is sent as a press of its own.
    for (int i = 0; i < std::abs(step.lines); ++i) {
      send_mouse_report(pane, button, cell.col, cell.row, true, event.modifiers);
    }
    return;
  }
  if ((mode & vt::Mode::AltScreen) != 0 && (mode & vt::Mode::AlternateScroll) != 0) {
    // The mode bits tested above can only be set when `pty` is held, since term_mode gives 0
    // without it; that makes this dereference valid.
    send_input(*pane.pty, alternate_scroll_bytes(step.lines, (mode & vt::Mode::AppCursor) != 0));
    return;
  }
  term->with_lock([&](vt::Term& t) { t.scroll_display({vt::Scroll::Kind::Lines, step.lines}); });
  cx.notify();
}

void on_terminal_drop_paths(TerminalPane& pane, const ui::FileDropEvent& event, ui::Window& window, PaneCx& cx) {
  // Earlier phases of the drag neither take the focus nor type anything.
  if (event.phase != ui::FileDropEvent::Phase::Dropped) return;
  window.focus(pane.focus);
  for (const std::string& path : event.paths) insert_path(pane, path, true, cx);
  cx.notify();
}

void on_terminal_drop_tree_entry(TerminalPane& pane, const DraggedTreeEntry& entry, ui::Window& window,
                                 PaneCx& cx) {
  window.focus(pane.focus);
  insert_path(pane, entry.path, false, cx);
  cx.notify();
}

void register_window_mouse_listeners(Weak pane, ui::Window& window, ui::Bounds bounds) {
  // The closure holds the pane weakly and the bounds by value, so it neither keeps the pane alive
  // nor follows a later layout.
  window.on_mouse_event([pane = std::move(pane), bounds](const ui::PlatformInput& input, ui::DispatchPhase phase,
                                                         ui::Window&, ui::App& app) {
    // Acting in one phase only keeps a move from being handled twice.
    if (phase != ui::DispatchPhase::Bubble) return;
    // Inside the bounds the pane's own listeners have these events.
    if (const auto* move = std::get_if<ui::MouseMoveEvent>(&input)) {
      if (bounds.contains(move->position)) return;
      pane.update(app, [&](TerminalPane& p, PaneCx& cx) { handle_pointer_move(p, *move, cx); });
    }
  });
}

}  // namespace zelta::terminal
