#pragma once
// The pane's side of its grid element: the GridHost that the pane's render
// hands each frame's TerminalElement. UI thread only.

#include <memory>

#include "terminal/element/terminal_element.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"

namespace zelta::terminal {

// A host over the pane that holds it weakly: once the pane is gone the grid
// keeps the configuration, theme and line cache it was made with and the
// rest does nothing. Called from the pane's render, inside its update.
std::unique_ptr<GridHost> pane_grid_host(const TerminalPane& pane, ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
