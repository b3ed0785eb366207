#pragma once
// The pane's list of prompt lines, which prompt jumps walk: absolute lines
// (history size plus screen line when recorded), oldest first.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelta::terminal {

// The list never holds more; the oldest entry goes first.
inline constexpr std::size_t max_prompt_lines = 500;

// Appends `line` unless it equals the last entry (a prompt redrawn in place
// is one prompt), then drops the oldest entry beyond the cap.
void record_prompt_line(std::vector<std::uint64_t>& lines, std::uint64_t line);

}  // namespace zelta::terminal
