#include "vt/selection.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "vt/term.hpp"
#include "vt/term_text.hpp"

namespace vt {
namespace {

bool before(const Anchor& a, const Anchor& b) {
  if (a.point.line != b.point.line) return a.point.line < b.point.line;
  if (a.point.col != b.point.col) return a.point.col < b.point.col;
  return a.side == Side::Left && b.side == Side::Right;
}

bool point_before(Point a, Point b) { return a.line < b.line || (a.line == b.line && a.col < b.col); }

// The anchors in reading order, with the sides turned into whole cells: a
// start on a cell's right side begins at the next cell, an end on a left side
// stops at the previous one. nullopt when no whole cell is left.
std::optional<std::pair<Point, Point>> simple_cells(Anchor a, Anchor b, int cols) {
  if (before(b, a)) std::swap(a, b);
  Point start = a.point;
  Point end = b.point;
  if (a.side == Side::Right) {
    if (++start.col >= cols) {
      start.col = 0;
      ++start.line;
    }
  }
  if (b.side == Side::Left) {
    if (--end.col < 0) {
      end.col = cols - 1;
      --end.line;
    }
  }
  if (point_before(end, start)) return std::nullopt;
  return std::pair{start, end};
}

// Columns of a block selection: each anchor is a boundary between cells (a
// right side is the boundary after its cell); the block holds the cells
// between the two boundaries.
std::pair<int, int> block_columns(const Anchor& a, const Anchor& b) {
  const int x1 = a.point.col + (a.side == Side::Right ? 1 : 0);
  const int x2 = b.point.col + (b.side == Side::Right ? 1 : 0);
  return {std::min(x1, x2), std::max(x1, x2) - 1};
}

}  // namespace

bool SelectionRange::contains(Point p) const {
  if (p.line < start.line || p.line > end.line) return false;
  if (block) return p.col >= start.col && p.col <= end.col;
  if (p.line == start.line && p.col < start.col) return false;
  if (p.line == end.line && p.col > end.col) return false;
  return true;
}

void Selection::shift_lines(int delta, int below) {
  if (start_.point.line < below) start_.point.line += delta;
  if (end_.point.line < below) end_.point.line += delta;
}

bool Selection::is_empty() const {
  switch (kind_) {
    case SelectionKind::Simple:
      return !simple_cells(start_, end_, 1 << 30).has_value();
    case SelectionKind::Block: {
      const auto [first, last] = block_columns(start_, end_);
      return last < first;
    }
    default:
      return false;
  }
}

std::optional<SelectionRange> Selection::to_range(const Term& term) const {
  const int cols = term.cols();
  const int top = -static_cast<int>(term.history_size());
  const int bottom = term.lines() - 1;
  auto clamp = [&](Point p) {
    if (p.line < top) return Point{top, 0};
    if (p.line > bottom) return Point{bottom, cols - 1};
    return Point{p.line, std::clamp(p.col, 0, cols - 1)};
  };
  Anchor a = start_, b = end_;
  if (before(b, a)) std::swap(a, b);
  // Anchors beyond the content keep their meaning at the nearest edge.
  if (a.point.line > bottom || b.point.line < top) return std::nullopt;
  const bool a_clamped = a.point.line < top;
  const bool b_clamped = b.point.line > bottom;
  a.point = clamp(a.point);
  b.point = clamp(b.point);
  if (a_clamped) a.side = Side::Left;
  if (b_clamped) b.side = Side::Right;

  switch (kind_) {
    case SelectionKind::Simple: {
      auto cells = simple_cells(a, b, cols);
      if (!cells) return std::nullopt;
      return SelectionRange{clamp(cells->first), clamp(cells->second), false};
    }
    case SelectionKind::Semantic: {
      const std::u32string separators = decode_utf8(term.options().semantic_escape_chars);
      return SelectionRange{word_start(term, a.point, separators), word_end(term, b.point, separators), false};
    }
    case SelectionKind::Lines:
      return SelectionRange{{logical_line_start(term, a.point.line), 0},
                            {logical_line_end(term, b.point.line), cols - 1}, false};
    case SelectionKind::Block: {
      const auto [first, last] = block_columns(start_, end_);
      if (last < first) return std::nullopt;
      return SelectionRange{{a.point.line, std::min(first, cols - 1)},
                            {b.point.line, std::clamp(last, 0, cols - 1)}, true};
    }
  }
  return std::nullopt;
}

SelectionWatch::SelectionWatch(const Term& term, std::vector<Cell>& cells) : cells_(cells) {
  cells_.clear();
  if (!term.selection()) {
    // The selection is gone: so is the copy's memory, up to a screen of cells.
    if (cells_.capacity() > 0) std::vector<Cell>().swap(cells_);
    return;
  }
  const auto range = term.selection()->to_range(term);
  if (!range || range->end.line < 0) return;
  selection_ = term.selection();
  range_ = *range;
  first_line_ = std::max(range_.start.line, 0);
  for (int line = first_line_; line <= range_.end.line; ++line) {
    const auto [c0, c1] = columns(term, line);
    const auto row = term.row(line).cells();
    cells_.insert(cells_.end(), row.begin() + c0, row.begin() + c1 + 1);
  }
}

std::pair<int, int> SelectionWatch::columns(const Term& term, int line) const {
  const int c0 = range_.block || line == range_.start.line ? range_.start.col : 0;
  const int c1 = range_.block || line == range_.end.line ? range_.end.col : term.cols() - 1;
  return {c0, c1};
}

void SelectionWatch::drop_if_overwritten(Term& term) const {
  if (!selection_ || !term.selection()) return;
  // Scrolling moves the anchors with the text; lines it pushed out of the
  // history are gone from the selection, not changed.
  const int delta = term.selection()->start().point.line - selection_->start().point.line;
  const int top = -static_cast<int>(term.history_size());
  std::size_t i = 0;
  for (int line = first_line_; line <= range_.end.line; ++line) {
    const auto [c0, c1] = columns(term, line);
    if (line + delta < top) {
      i += static_cast<std::size_t>(c1 - c0 + 1);
      continue;
    }
    const auto row = term.row(line + delta).cells().subspan(static_cast<std::size_t>(c0),
                                                            static_cast<std::size_t>(c1 - c0 + 1));
    // Compared as bytes, a screen of cells at every parse while a
    // selection is held: a cell's words are all of it.
    static_assert(std::has_unique_object_representations_v<Cell>);
    if (std::memcmp(row.data(), cells_.data() + i, row.size_bytes()) != 0) {
      term.set_selection(std::nullopt);
      return;
    }
    i += row.size();
  }
}

}  // namespace vt
