#pragma once
// The terminal pane as a view: one root box carrying the key context, the
// focus and the pane's listeners, the grid element inside it, and the
// overlays drawn over the grid. UI thread only; the render changes nothing.

#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

// The element id of the pane's root box.
inline constexpr std::string_view pane_element_id = "terminal-pane";

// The pane's element tree for this frame. TerminalPane::render calls it, so
// the root view shows a pane by placing its entity as a child element.
ui::AnyElement render_terminal_pane(TerminalPane& pane, ui::Window& window, ui::Context<TerminalPane>& cx);

// The pane was drawn and is not any more (its tab or workspace went to the
// back, another pane was zoomed): a hidden pane hears no input and is not
// rendered, so what its render and its listeners would have done is done
// here. A program that asked for focus reports learns it lost the focus; a
// mouse press in progress ends.
void pane_hidden(TerminalPane& pane, ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
