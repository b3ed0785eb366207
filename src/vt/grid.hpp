#pragma once
// The rows of one screen and its scrollback, in a ring so that scrolling moves
// no cells. Lines are numbered from the top of the screen: 0..lines-1 on the
// screen, -1..-history_size() in the scrollback.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <span>

#include "vt/point.hpp"
#include "vt/row.hpp"

namespace vt {

class Grid {
 public:
  Grid(int cols, int lines, std::size_t max_scrollback);

  int cols() const { return cols_; }
  int lines() const { return lines_; }
  std::size_t history_size() const { return history_; }
  std::size_t max_scrollback() const { return max_scrollback_; }
  // Lines that left the top of the buffer since creation (scrolled out of a
  // full scrollback, cleared history, shrunk limit). Absolute line numbers
  // (dropped + history + screen line) stay valid across those.
  std::uint64_t dropped_lines() const { return dropped_; }

  Row& row(int line) { return ring_[physical(line)]; }
  const Row& row(int line) const { return ring_[physical(line)]; }

  // Scrolls rows [top, bottom) up by n; the n new rows at the bottom are blank.
  // When the region is the whole screen the rows leaving the top go into the
  // scrollback (or are dropped when it is full or disabled).
  void scroll_up(int top, int bottom, int n, Cell blank);
  void scroll_down(int top, int bottom, int n, Cell blank);

  // Plain resize, no reflow: rows are cut or padded to the new width. A
  // shorter screen first cuts rows below `cursor_line`, then pushes rows from
  // the top into the scrollback so the cursor's row stays; a taller one pulls
  // rows back from the scrollback before adding blank rows at the bottom.
  // Returns how far the content moved down (negative: up), for the cursor.
  int resize(int cols, int lines, int cursor_line);

  // Resize to a new width re-wrapping logical lines (rows joined where they
  // wrap). `points` (grid lines and columns, e.g. the cursor) are moved to
  // where their cells went. Returns, for each old line counted from the oldest
  // (history size + screen line), its new number counted the same way, or -1
  // when it no longer exists.
  std::vector<int> reflow(int cols, int lines, std::span<Point> points);

  // Changing the limit keeps the newest lines; shrinking drops the oldest.
  void set_max_scrollback(std::size_t lines);
  void clear_history();
  // Clears the screen rows to `blank` (erase display).
  void clear_screen(Cell blank);

 private:
  std::size_t physical(int line) const {
    std::size_t i = start_ + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(history_) + line);
    return i >= ring_.size() ? i - ring_.size() : i;
  }
  void linearize();
  static void prefetch_for_write(const Row& row);
  void drop_oldest(std::size_t n);

  // Invariant: ring_.size() == history_ + lines_; logical row 0 (the oldest)
  // is at ring_[start_].
  std::vector<Row> ring_;
  std::size_t start_ = 0;
  std::size_t history_ = 0;
  std::size_t max_scrollback_;
  std::uint64_t dropped_ = 0;
  int cols_;
  int lines_;
};

}  // namespace vt
