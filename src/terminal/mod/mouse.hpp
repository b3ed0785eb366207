#pragma once
// The pane's pointer input apart from links: presses, drags, releases and
// the wheel either go to a program that turned mouse reporting on, or select
// text (scrolling while the pointer sits at the edge), paste the primary
// selection, scroll the view or send arrow keys; files dropped on the pane
// are typed at the prompt. Shift always keeps an event from the program.
// UI thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "terminal/dragged_tree_entry.hpp"
#include "terminal/element/terminal_element.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"
#include "ui/input.hpp"
#include "vt/selection.hpp"

namespace zelta::terminal {

// ---- The pure rules ----

// Button codes sent to programs; shift adds 4, alt 8, control 16.
inline constexpr std::uint8_t button_left = 0;
inline constexpr std::uint8_t button_middle = 1;
inline constexpr std::uint8_t button_left_drag = 32;
inline constexpr std::uint8_t button_wheel_up = 64;
inline constexpr std::uint8_t button_wheel_down = 65;
// Beyond this cell the legacy encoding has no byte for it.
inline constexpr std::uint64_t legacy_report_limit = 222;

// One report: "\e[<code;col+1;row+1M" (or 'm' for a release) with SGR, else
// ESC [ M and three bytes; empty when the legacy form cannot carry the cell.
std::string mouse_report_bytes(std::uint8_t button, std::uint64_t col, std::uint64_t row, bool pressed,
                               const ui::Modifiers& mods, bool sgr);

// The cell under a pointer position in window pixels, clamped to the grid.
struct PointerCell {
  std::uint64_t col = 0;
  std::uint64_t row = 0;  // viewport row, 0 the top line shown
  vt::Side side = vt::Side::Left;
  friend bool operator==(const PointerCell&, const PointerCell&) = default;
};
PointerCell pointer_cell(ui::Point at, const GridLayout& layout, const config::Padding& padding, std::uint64_t cols,
                         std::uint64_t rows);

// Lines per auto-scroll tick, positive towards older lines: one within the
// first or last row (unless the press was there too), past the edge one more
// per cell height of distance, at most 8.
int autoscroll_speed(float y, float press_y, const GridLayout& layout, float padding_y);

// The wheel: whole lines to move and the fraction kept for the next event.
struct WheelStep {
  int lines = 0;
  float remainder = 0.0f;
};
WheelStep wheel_step(float remainder, float lines);

// |n| Up (n > 0) or Down arrow keys in one string, in the cursor-key mode.
std::string alternate_scroll_bytes(int n, bool app_cursor);

// ---- The pane's listeners and operations ----

void on_terminal_mouse_down(TerminalPane& pane, const ui::MouseDownEvent& event, ui::Window& window,
                            ui::Context<TerminalPane>& cx);
void on_terminal_middle_down(TerminalPane& pane, const ui::MouseDownEvent& event, ui::Window& window,
                             ui::Context<TerminalPane>& cx);
void on_terminal_mouse_move(TerminalPane& pane, const ui::MouseMoveEvent& event, ui::Window& window,
                            ui::Context<TerminalPane>& cx);
void on_terminal_mouse_up(TerminalPane& pane, const ui::MouseUpEvent& event, ui::Window& window,
                          ui::Context<TerminalPane>& cx);
// A release the grid did not get (outside it, or over something drawn on
// top of it, such as the palette's backdrop) still ends the pane's press.
void on_terminal_mouse_up_out(TerminalPane& pane, const ui::MouseUpEvent& event, ui::Window& window,
                              ui::Context<TerminalPane>& cx);
void on_terminal_scroll(TerminalPane& pane, const ui::ScrollWheelEvent& event, ui::Window& window,
                        ui::Context<TerminalPane>& cx);
void on_terminal_drop_paths(TerminalPane& pane, const ui::FileDropEvent& event, ui::Window& window,
                            ui::Context<TerminalPane>& cx);
// A file tree entry dropped on the pane: the pane takes the focus and the
// path is typed at the prompt, relative to the shell; nothing moves on disk.
void on_terminal_drop_tree_entry(TerminalPane& pane, const DraggedTreeEntry& entry, ui::Window& window,
                                 ui::Context<TerminalPane>& cx);

void handle_pointer_move(TerminalPane& pane, const ui::MouseMoveEvent& event, ui::Context<TerminalPane>& cx);
void finish_mouse_press(TerminalPane& pane, const ui::MouseUpEvent& event, ui::Context<TerminalPane>& cx);
// Ends a press whose release will not come to the pane (it was hidden, or
// the pointer moved with no button held): a selection is kept and copied, a
// reported drag gets its release at the last cell reported.
void end_mouse_press(TerminalPane& pane, ui::Context<TerminalPane>& cx);
// Sends one report to the program; does not look at the mouse modes.
void send_mouse_report(const TerminalPane& pane, std::uint8_t button, std::uint64_t col, std::uint64_t row,
                       bool pressed, const ui::Modifiers& mods);
void extend_selection_to_pointer(TerminalPane& pane, int lines, ui::Point at, ui::Context<TerminalPane>& cx);

// While a selection or a reported drag is in progress: moves outside the
// grid's bounds still reach the pane.
void register_window_mouse_listeners(ui::WeakEntity<TerminalPane> pane, ui::Window& window, ui::Bounds bounds);
// Whether such listeners are wanted, and a release is awaited.
inline bool mouse_press_in_progress(const TerminalPane& pane) {
  return pane.selecting || pane.drag_report_cell.has_value() || pane.press_taken;
}

}  // namespace zelta::terminal
