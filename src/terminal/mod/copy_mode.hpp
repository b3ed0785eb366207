#pragma once
// Copy mode's face to the rest of the pane: which kind of copy mode is on.

#include <cstdint>

#include "terminal/mod/pane.hpp"

namespace zelta::terminal {

// 0 copy, 1 visual, 2 visual line, 3 visual block.
inline constexpr std::uint8_t copy_mode_off = 255;

// The kind of copy mode the pane is in; copy_mode_off when it is off or the
// pane has no terminal. Copy mode does not exist yet, so it is always off.
std::uint8_t copy_mode_kind(const TerminalPane& pane);

}  // namespace zelta::terminal
