#pragma once
// The pane's key-down listener: keys that no binding took go to the shell
// as the bytes an xterm-compatible program expects, or restart an exited
// shell on Enter. UI thread only; the terminal lock is taken twice per key,
// briefly, and never while bytes are sent.

#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"
#include "ui/input.hpp"

namespace zelta::terminal {

// Registered on the pane's root box (bubble phase). A key the pane uses
// stops there; one it ignores (super or function held, nothing to encode,
// any key but Enter on an exited pane, a pane without a terminal) goes on to
// the listeners further out.
void on_terminal_key_down(TerminalPane& pane, const ui::KeyDownEvent& event, ui::Window& window,
                          ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
