#pragma once
// What a pane does with its shell's marks: prompt lines, the input start,
// the command log, the working directory and desktop notifications.
// UI thread only, inside the pane's update; the terminal lock is taken once
// per command start at most, to read the command line off the grid.

#include <cstdint>
#include <vector>

#include "terminal/event_loop/messages.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"
#include "vt/point.hpp"

namespace zelta::terminal {

// Notifications closer together than this are dropped, not delayed.
inline constexpr std::chrono::seconds notification_interval{3};

void on_shell_mark(TerminalPane& pane, pane_msg::Shell msg, ui::Context<TerminalPane>& cx);

// After a resize of the terminal: prompt lines, the records' lines, the
// input start and the pending prompt line move through the core's map
// (TerminalResize); a line that is gone leaves the prompt lines and becomes
// absent elsewhere (a record's end line then falls back to its start line).
void remap_shell_lines(TerminalPane& pane, const std::vector<int>& map, std::uint64_t dropped_before,
                       std::uint64_t dropped_after);

// A program erased the primary screen's `lines` (CSI 2 J, CSI 3 J, a hard
// reset): prompt lines on them leave the list, and a record's prompt and
// start line, the pending prompt line and the input start on them become
// absent, as clearing the scrollback makes them. True when something
// changed. Walks the list and the log once.
bool forget_erased_lines(TerminalPane& pane, vt::LineSpan lines);

}  // namespace zelta::terminal
