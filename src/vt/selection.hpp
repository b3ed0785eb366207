#pragma once
// A selection of grid cells: where it was anchored and where its end is now,
// each on a side of a cell, and its kind. Turned into an inclusive range of
// cells by to_range, which expands words and lines on the terminal's content.

#include <climits>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vt/cell.hpp"
#include "vt/point.hpp"

namespace vt {

class Term;

enum class Side : std::uint8_t { Left, Right };

enum class SelectionKind : std::uint8_t { Simple, Semantic, Lines, Block };

struct Anchor {
  Point point;
  Side side = Side::Left;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// Inclusive cells from start to end; with `block`, only columns
// start.col..end.col of every line between.
struct SelectionRange {
  Point start;
  Point end;
  bool block = false;
  bool contains(Point p) const;
  friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

class Selection {
 public:
  Selection(SelectionKind kind, Point point, Side side) : kind_(kind), start_{point, side}, end_{point, side} {}

  SelectionKind kind() const { return kind_; }
  const Anchor& start() const { return start_; }
  const Anchor& end() const { return end_; }
  void set_start(Anchor a) { start_ = a; }
  void update(Point point, Side side) { end_ = {point, side}; }
  // Moves the anchors on lines above `below` by `delta` lines (content
  // scrolled under them; a region's rows scroll, those below it stay).
  void shift_lines(int delta, int below = INT_MAX);
  // Both anchors on lines above `top`: everything selected has been dropped.
  bool above(int top) const { return start_.point.line < top && end_.point.line < top; }

  // A simple or block selection whose sides leave no whole cell between
  // them; semantic and line selections always cover something.
  bool is_empty() const;
  // The selected cells on `term`'s current content, clamped to its lines.
  std::optional<SelectionRange> to_range(const Term& term) const;

 private:
  SelectionKind kind_;
  Anchor start_;
  Anchor end_;
};

// Output that writes over selected cells of the screen ends the selection:
// it would still be drawn, and copied, over text it never held. Taken
// around a parse: what the selection covers on the screen (history lines
// never change under it) is kept first and compared after, following the
// selection's lines as the output scrolls them up. Costs nothing without a
// selection and a copy and a compare of at most a screen of cells with one.
// The copy goes into `cells`, which the caller keeps from one parse to the
// next: a selection held while a program streams output would otherwise
// allocate, and fault in, up to a screen of cells at every parse.
class SelectionWatch {
 public:
  SelectionWatch(const Term& term, std::vector<Cell>& cells);
  // Drops the selection if a cell it covered on the screen changed.
  void drop_if_overwritten(Term& term) const;

 private:
  // The columns the range covers on `line`, as it was before the parse.
  std::pair<int, int> columns(const Term& term, int line) const;

  std::optional<Selection> selection_;  // as it was before the parse
  SelectionRange range_;
  int first_line_ = 0;  // the range's first line on the screen
  std::vector<Cell>& cells_;
};

}  // namespace vt
