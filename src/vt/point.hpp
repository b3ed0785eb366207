#pragma once
// Sizes and cell positions of the grid.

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

}  // namespace vt
