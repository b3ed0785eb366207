#pragma once
// Sizes and cell positions of the grid.

#include <cstdint>

namespace vt {

struct Size {
  int cols = 80;
  int lines = 24;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  int line = 0;  // 0 is the top screen line, negative lines are in the scrollback
  int col = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Lines [first, end) of the primary screen's buffer, counted from the first
// line it ever had (dropped lines + history size + screen line), which
// scrolling and a dropped history leave alone.
struct LineSpan {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// One span over both, the lines between them included: erasures are
// reported as one span however many there were.
inline LineSpan joined(LineSpan a, LineSpan b) {
  return {a.first < b.first ? a.first : b.first, a.end > b.end ? a.end : b.end};
}

}  // namespace vt
