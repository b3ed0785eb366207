#pragma once
// The terminal cursor: whether it shows, its shape and colour (focus, the
// unfocused setting, blinking, copy mode), its cell, and the character
// under a block cursor redrawn in the background colour.

#include <optional>

#include "config/schema/sections.hpp"
#include "config/theme/theme.hpp"
#include "terminal/element/grid_frame.hpp"
#include "terminal/element/snapshot.hpp"
#include "ui/text_shaper.hpp"

namespace zelta::terminal {

// What the pane and the element add to the snapshot.
struct CursorState {
  bool focused = true;
  bool blink_visible = true;  // the pane's blink phase
  bool child_running = true;  // no exit status recorded yet
};

// nullopt when no cursor is drawn at all; a draw with the Hidden shape when
// it is blinked off or a program hid it by shape.
std::optional<CursorDraw> build_cursor(const GridSnapshot& snap, const GridMetrics& metrics,
                                       const CursorState& state, const config::CursorConfig& cursor,
                                       const config::FontConfig& font, const config::Theme& theme,
                                       ui::TextShaper& shaper);

}  // namespace zelta::terminal
