#pragma once
// Copy mode: the pane's scrollback as a read-only buffer driven by vi keys.
// The core's vi cursor, motions, selection and scrolling do the terminal
// work; this owns the key map, counts, pending keys, entering and leaving,
// yanking, and the repeated search of "n" and "N". UI thread only, inside
// the pane's update; each key takes the terminal lock for its terminal work
// and releases it before leaving, yanking or searching.

#include <cstdint>

#include "terminal/event_loop/pty_handle.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"
#include "ui/keystroke.hpp"
#include "vt/selection.hpp"
#include "vt/vi_mode.hpp"

namespace vt {
class Term;
}

namespace zelta::terminal {

// 0 copy, 1 visual, 2 visual line, 3 visual block.
inline constexpr std::uint8_t copy_mode_off = 255;

// Counts typed before a command saturate here.
inline constexpr std::uint64_t max_copy_mode_count = 99'999;

// The kind of copy mode the pane is in, from the terminal's selection (copy
// while a search bar is open: its match is no selection of the user's);
// copy_mode_off when it is off or the pane has no terminal. Takes the lock.
std::uint8_t copy_mode_kind(const TerminalPane& pane);

// terminal::copy_mode: leaves copy mode, or enters it (the core's vi mode)
// unless the shell has exited, there is no terminal or a full-screen program
// has it, each refused with a notice.
void toggle_copy_mode(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// Vi mode off, no selection, the view back at the bottom; the copy-mode and
// search states dropped.
void leave_copy_mode(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// One key press while copy mode is on and no search bar is open.
void handle_copy_mode_key(TerminalPane& pane, const ui::Keystroke& key, ui::Context<TerminalPane>& cx);

// Starts a selection of `kind` at the vi cursor, or clears a non-empty one
// of the same kind; another kind is started afresh at the cursor.
void toggle_copy_mode_selection(const PtyHandle& pty, vt::SelectionKind kind);

// Applies `motion` to the vi cursor `count` times; the core keeps it in view
// and stretches a non-empty selection to it.
void repeat_copy_mode_motion(std::uint64_t count, vt::Term& term, vt::ViMotion motion);

// "n" (reverse false) and "N" (reverse true): the last committed copy-mode
// search again from beside the vi cursor, which moves to the match. A search
// the first slice does not end goes on in slices (the banner says
// "searching…") until the next key, which ends it.
void copy_mode_search_next(TerminalPane& pane, bool reverse, ui::Context<TerminalPane>& cx);

// Writes the selection's text to the clipboard when it is not empty;
// whether it wrote.
bool yank_selection(const PtyHandle& pty, ui::Context<TerminalPane>& cx);

// Enter in a "/" or "?" bar: the bar closes, the vi cursor goes to the
// match, and a query that compiled becomes the search of "n" and "N". A
// search of the bar's still going on goes on as one of "n" would.
void commit_copy_mode_search(TerminalPane& pane, ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
