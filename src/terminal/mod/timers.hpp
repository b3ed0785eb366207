#pragma once
// The pane's throttled work: the wake-up the PTY thread sends once per read
// batch drives a coalesced redraw (8 ms) and the directory (150 ms) and
// foreground (400 ms) polls, each one outstanding timer per pane. Beside
// them the cursor blink runs for the pane's whole life. UI thread only;
// every task holds the pane weakly.

#include <chrono>

#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

inline constexpr std::chrono::milliseconds redraw_delay{8};
inline constexpr std::chrono::milliseconds cwd_poll_interval{150};
inline constexpr std::chrono::milliseconds title_poll_interval{400};

// The wake-up step: redraw coalescing, the polls, then the startup
// command's readiness without integration.
void on_wakeup(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// Started once per pane: inverts the cursor phase every blink interval,
// keeping it visible while keys come faster than that.
void start_cursor_blink(ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
