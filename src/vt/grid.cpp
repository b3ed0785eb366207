#include "vt/grid.hpp"

#include <algorithm>

#include "base/check.hpp"

namespace vt {

Grid::Grid(int cols, int lines, std::size_t max_scrollback)
    : max_scrollback_(max_scrollback), cols_(cols), lines_(lines) {
  base::check(cols > 0 && lines > 0, "grid size must be positive");
  ring_.reserve(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; ++i) ring_.emplace_back(cols);
}

void Grid::prefetch_for_write(const Row& row) {
  const auto cells = row.cells();
  const char* p = reinterpret_cast<const char*>(cells.data());
  const std::size_t bytes = static_cast<std::size_t>(std::max(row.used(), 1)) * sizeof(Cell);
  for (std::size_t off = 0; off < bytes; off += 64) __builtin_prefetch(p + off, 1, 3);
}

void Grid::linearize() {
  if (start_ == 0) return;
  std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(start_), ring_.end());
  start_ = 0;
}

void Grid::drop_oldest(std::size_t n) {
  n = std::min(n, history_);
  if (n == 0) return;
  linearize();
  ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(n));
  history_ -= n;
  dropped_ += n;
}

void Grid::scroll_up(int top, int bottom, int n, Cell blank) {
  top = std::max(top, 0);
  bottom = std::min(bottom, lines_);
  n = std::min(n, bottom - top);
  if (n <= 0) return;
  if (top == 0 && bottom == lines_) {
    for (int i = 0; i < n; ++i) {
      if (history_ < max_scrollback_) {
        // Grow on demand: the ring is never allocated ahead of use.
        linearize();
        ring_.emplace_back(cols_);
        ++history_;
        if (!blank.is_default_blank()) ring_.back().reset(blank);
      } else {
        // The oldest row becomes the new bottom row.
        Row& recycled = ring_[start_];
        start_ = start_ + 1 == ring_.size() ? 0 : start_ + 1;
        recycled.reset(blank);
        ++dropped_;
        // The next row to recycle was last touched a whole scrollback ago and
        // is cold; fetching it now hides the misses that would otherwise stall
        // the next line's clearing and writing.
        prefetch_for_write(ring_[start_]);
      }
    }
    return;
  }
  for (int y = top; y + n < bottom; ++y) swap(row(y), row(y + n));
  for (int y = bottom - n; y < bottom; ++y) row(y).reset(blank);
}

void Grid::scroll_down(int top, int bottom, int n, Cell blank) {
  top = std::max(top, 0);
  bottom = std::min(bottom, lines_);
  n = std::min(n, bottom - top);
  if (n <= 0) return;
  for (int y = bottom - 1; y - n >= top; --y) swap(row(y), row(y - n));
  for (int y = top; y < top + n; ++y) row(y).reset(blank);
}

int Grid::resize(int cols, int lines, int cursor_line) {
  base::check(cols > 0 && lines > 0, "grid size must be positive");
  int moved = 0;
  if (cols != cols_) {
    for (auto& r : ring_) r.resize(cols);
    cols_ = cols;
  }
  linearize();
  if (lines < lines_) {
    const int shrink = lines_ - lines;
    const int push = std::clamp(cursor_line - (lines - 1), 0, shrink);
    const int cut = shrink - push;
    ring_.erase(ring_.end() - cut, ring_.end());
    history_ += static_cast<std::size_t>(push);
    lines_ = lines;
    if (history_ > max_scrollback_) drop_oldest(history_ - max_scrollback_);
    moved = -push;
  } else if (lines > lines_) {
    const int grow = lines - lines_;
    const int pull = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(grow), history_));
    history_ -= static_cast<std::size_t>(pull);
    for (int i = pull; i < grow; ++i) ring_.emplace_back(cols_);
    lines_ = lines;
    moved = pull;
  }
  return moved;
}

void Grid::set_max_scrollback(std::size_t lines) {
  max_scrollback_ = lines;
  if (history_ > max_scrollback_) drop_oldest(history_ - max_scrollback_);
}

void Grid::clear_history() { drop_oldest(history_); }

void Grid::clear_screen(Cell blank) {
  for (int y = 0; y < lines_; ++y) row(y).reset(blank);
}

}  // namespace vt
