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
// Output streams, for the windows' frame pacing, when at least this much
// arrived since the last redraw at this rate or more: a flood, not a full
// screen of a program redrawing itself (tens of KB at once) nor a build log.
inline constexpr std::uint64_t streaming_min_bytes = 128 * 1024;
inline constexpr std::uint64_t streaming_bytes_per_second = 16 * 1024 * 1024;
// A stream with nothing parsed for this long has stopped: the windows go
// back to their usual pacing, so the last screen of a flood shows soon.
inline constexpr std::chrono::milliseconds stream_quiet{3 * redraw_delay};
inline constexpr std::chrono::milliseconds cwd_poll_interval{150};
inline constexpr std::chrono::milliseconds title_poll_interval{400};

// Whether `bytes` parsed over `elapsed` are a stream (above).
bool output_streams(std::uint64_t bytes, ui::Duration elapsed);

// The wake-up step: redraw coalescing, the polls, then the startup
// command's readiness without integration.
void on_wakeup(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// Started once per pane: inverts the cursor phase every blink interval,
// keeping it visible while keys come faster than that.
void start_cursor_blink(ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
