#pragma once
// The pane's message pump: a task on the UI thread that drains the PaneMsg
// channel in batches and hands each to handle_terminal_event. It holds the
// pane weakly and ends when every sender is gone (the PTY thread and the
// terminal state), when the pane is, or when the pane has started a child
// after the one `serial` names (TerminalPane::child_serial): what is still
// queued then belongs to a child that has been replaced, and is dropped.

#include <cstdint>

#include "terminal/event_loop/messages.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

void start_event_pump(ui::Context<TerminalPane>& cx, ui::Receiver<PaneMsg> rx, std::uint64_t serial);

}  // namespace zelta::terminal
