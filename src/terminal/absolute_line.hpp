#pragma once
// Absolute lines: a line's number counted from the first line the terminal
// ever had, so it names the same line while the scrollback grows, once it is
// full and drops its oldest lines, and after it is cleared. The core counts
// the lines it dropped (vt::Term::dropped_lines); history size and screen
// line alone drift as soon as a line is dropped. Rows below a scroll region
// that starts at the top are the exception: the region's lines go into the
// history while those rows stay put, so their numbers grow and the old
// numbers then name rows of the region (the core reports them erased).

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zelta::terminal {

// A screen line (negative into the scrollback, counted as 0: the cursor is
// never above the screen).
constexpr std::uint64_t absolute_line(std::uint64_t dropped, std::uint64_t history,
                                      int screen_line) {
  return dropped + history + static_cast<std::uint64_t>(std::max(screen_line, 0));
}

// The grid line (0 at the top of the screen, negative into the scrollback)
// of an absolute line; nullopt when the line was dropped (or is absurdly far
// below).
constexpr std::optional<std::int64_t> grid_line_of(std::uint64_t line, std::uint64_t dropped,
                                                   std::uint64_t history) {
  if (line < dropped) return std::nullopt;
  const std::uint64_t from_oldest = line - dropped;
  constexpr std::uint64_t far = std::uint64_t{1} << 62;
  if (from_oldest > far || history > far) return std::nullopt;
  return static_cast<std::int64_t>(from_oldest) - static_cast<std::int64_t>(history);
}

}  // namespace zelta::terminal
