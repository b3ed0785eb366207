#pragma once
// A pane's own text size: points added to the configured font size, kept in
// memory only. UI thread only, inside an update of the pane.

#include "terminal/mod/pane.hpp"

namespace zelta::terminal {

// The offset stays within these, so repeated presses cannot make the text
// vanish or a cell outgrow the window.
inline constexpr float min_font_delta = -8.0f;
inline constexpr float max_font_delta = 24.0f;

// Adds `step` to the pane's offset within the bounds above, drops the
// shaped rows of the old size and redraws the pane, also when the offset
// was already at a bound.
void adjust_font_size(TerminalPane& pane, float step, ui::Context<TerminalPane>& cx);
// The configured size again.
void reset_font_size(TerminalPane& pane, ui::Context<TerminalPane>& cx);

}  // namespace zelta::terminal
