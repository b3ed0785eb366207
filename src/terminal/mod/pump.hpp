#pragma once
// The pane's message pump: a task on the UI thread that drains the PaneMsg
// channel in batches and hands each to handle_terminal_event. It holds the
// pane weakly and ends when every sender is gone (the PTY thread and the
// terminal state) or the pane is.

#include "terminal/event_loop/messages.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

void start_event_pump(ui::Context<TerminalPane>& cx, ui::Receiver<PaneMsg> rx);

}  // namespace zelta::terminal
