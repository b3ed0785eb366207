#include "terminal/mod/copy_mode.hpp"

namespace zelta::terminal {

std::uint8_t copy_mode_kind(const TerminalPane&) { return copy_mode_off; }

}  // namespace zelta::terminal
