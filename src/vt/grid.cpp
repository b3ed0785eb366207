#include "vt/grid.hpp"

#include <algorithm>
#include <atomic>

#include "base/check.hpp"

namespace vt {

namespace {

// Process-wide, so that a reader following one grid's history notices when
// it is handed another grid (a shell started again) as surely as a resize.
std::uint64_t next_history_generation() {
  static std::atomic<std::uint64_t> generations{0};
  return generations.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

Grid::Grid(int cols, int lines, std::size_t max_scrollback)
    : max_scrollback_(max_scrollback), generation_(next_history_generation()), cols_(cols), lines_(lines) {
  base::check(cols > 0 && lines > 0, "grid size must be positive");
  screen_.reserve(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; ++i) screen_.emplace_back(cols);
}

const Row& Grid::history_row(std::size_t index) const {
  if (cache_.empty()) cache_.resize(history_cache_rows);
  const std::uint64_t line = dropped_ + index;
  CacheSlot& slot = cache_[line % history_cache_rows];
  if (slot.line != line) {
    history_[index].load(slot.row, cols_);
    slot.line = line;
  }
  return slot.row;
}

void Grid::forget_cache() {
  // Line numbers are reused after a resize pulls lines back or a reflow.
  for (CacheSlot& slot : cache_) slot = CacheSlot{};
  generation_ = next_history_generation();
}

void Grid::forget_cached_before(std::uint64_t line) {
  // A copy of a line that is gone would keep its hyperlinks alive.
  for (CacheSlot& slot : cache_)
    if (slot.line < line) slot = CacheSlot{};
}

std::size_t Grid::history_bytes() const {
  std::size_t n = history_.heap_bytes();
  for (const CacheSlot& slot : cache_) n += sizeof(CacheSlot) + static_cast<std::size_t>(slot.row.cols()) * sizeof(Cell);
  return n;
}

void Grid::linearize_screen() {
  if (top_ == 0) return;
  std::rotate(screen_.begin(), screen_.begin() + static_cast<std::ptrdiff_t>(top_), screen_.end());
  top_ = 0;
}

void Grid::History::push(Row& row, bool full, std::vector<std::uint8_t>& scratch) {
  if (!full) {
    lines_.emplace_back().store(row, scratch, bytes_);
    return;
  }
  CompactLine& slot = lines_[start_];
  if (slot.has_bytes()) bytes_.pop_front();
  slot.store(row, scratch, bytes_);
  start_ = start_ + 1 == lines_.size() ? 0 : start_ + 1;
}

void Grid::History::adopt(CompactLine&& line, int cols, std::vector<std::uint8_t>& scratch) {
  lines_.push_back(std::move(line));
  lines_.back().cut(cols, scratch, bytes_);
}

void Grid::History::linearize() {
  if (start_ == 0) return;
  std::rotate(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(start_), lines_.end());
  start_ = 0;
}

void Grid::History::drop_oldest(std::size_t n) {
  linearize();
  for (std::size_t i = 0; i < n; ++i)
    if (lines_[i].has_bytes()) bytes_.pop_front();
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
}

void Grid::History::drop_newest(std::size_t n) {
  linearize();
  for (std::size_t i = 0; i < n; ++i) {
    const CompactLine& line = lines_[lines_.size() - 1 - i];
    if (line.has_bytes()) bytes_.pop_back(line.bytes());
  }
  lines_.erase(lines_.end() - static_cast<std::ptrdiff_t>(n), lines_.end());
}

void Grid::History::clear() {
  lines_.clear();
  lines_.shrink_to_fit();
  start_ = 0;
  bytes_.clear();
}

void Grid::History::cut(int cols, std::vector<std::uint8_t>& scratch) {
  // Into new blocks, oldest line first, so their order stays the lines'.
  LineBytes cut_bytes;
  for (std::size_t i = 0; i < lines_.size(); ++i) (*this)[i].cut(cols, scratch, cut_bytes);
  bytes_ = std::move(cut_bytes);
}

std::size_t Grid::History::heap_bytes() const {
  std::size_t n = bytes_.heap_bytes() + lines_.size() * sizeof(CompactLine);
  for (const CompactLine& line : lines_) n += line.heap_bytes();
  return n;
}

void Grid::push_history(Row& row) {
  if (max_scrollback_ == 0) {
    ++dropped_;
    return;
  }
  const bool full = history_.size() >= max_scrollback_;
  if (full) {
    if (!cache_.empty()) {
      CacheSlot& slot = cache_[dropped_ % history_cache_rows];
      if (slot.line == dropped_) slot = CacheSlot{};
    }
    ++dropped_;
  }
  // Once full, the oldest line's slot takes the new line.
  history_.push(row, full, scratch_);
}

void Grid::drop_oldest(std::size_t n) {
  n = std::min(n, history_.size());
  if (n == 0) return;
  history_.drop_oldest(n);
  dropped_ += n;
  forget_cached_before(dropped_);
}

bool Grid::turn_ring(int top, int bottom, int n) {
  // Scrolling a region moves its rows one swap each. When the rows outside
  // it are fewer, the ring turns instead (every row moves by n at once) and
  // only the outside rows and the n rows that change sides are put back:
  // the usual region leaves a few status lines out.
  const int k = n > 0 ? n : -n;
  const int outside = lines_ - (bottom - top);
  if (outside + k >= bottom - top - k) return false;
  const auto rows = screen_.size();
  // The rows to put back, in the ring's order: from the first row below
  // the region's part that stays, round to the last row above it. Scrolling
  // up, they hold the rows below the region, those above it and then the n
  // that left the region's top, which must come first (the region's new
  // blank rows, at its bottom); scrolling down, the n that left its bottom
  // come first and must go last (its new blank rows, at its top).
  const int first = n > 0 ? bottom - k : bottom;
  const int m = outside + k;
  top_ = n > 0 ? (top_ + static_cast<std::size_t>(k)) % rows
               : (top_ + rows - static_cast<std::size_t>(k) % rows) % rows;
  auto at = [&](int i) -> Row& {
    const int line = first + i;  // less than twice the screen's lines
    return screen_row(line >= lines_ ? line - lines_ : line);
  };
  auto reverse = [&](int from, int to) {
    for (--to; from < to; ++from, --to) swap(at(from), at(to));
  };
  // A rotation of the m rows by k, right (up) or left (down), as three
  // reversals.
  const int split = n > 0 ? m - k : k;
  reverse(0, split);
  reverse(split, m);
  reverse(0, m);
  return true;
}

void Grid::scroll_up(int top, int bottom, int n, Cell blank, bool keep_top) {
  top = std::max(top, 0);
  bottom = std::min(bottom, lines_);
  n = std::min(n, bottom - top);
  if (n <= 0) return;
  if (top == 0 && bottom == lines_) {
    for (int i = 0; i < n; ++i) {
      // The top row goes into the history and comes back as the bottom row.
      Row& leaving = screen_[top_];
      push_history(leaving);
      leaving.reset(blank);
      top_ = top_ + 1 == screen_.size() ? 0 : top_ + 1;
    }
    return;
  }
  // A region that starts at the first line (a log above a status line that
  // stays) loses its top lines to the history as the whole screen would.
  if (top == 0 && keep_top) {
    for (int y = 0; y < n; ++y) push_history(screen_row(y));
  }
  if (!turn_ring(top, bottom, n)) {
    for (int y = top; y + n < bottom; ++y) swap(screen_row(y), screen_row(y + n));
  }
  for (int y = bottom - n; y < bottom; ++y) screen_row(y).reset(blank);
}

void Grid::scroll_down(int top, int bottom, int n, Cell blank) {
  top = std::max(top, 0);
  bottom = std::min(bottom, lines_);
  n = std::min(n, bottom - top);
  if (n <= 0) return;
  if (!turn_ring(top, bottom, -n)) {
    for (int y = bottom - 1; y - n >= top; --y) swap(screen_row(y), screen_row(y - n));
  }
  for (int y = top; y < top + n; ++y) screen_row(y).reset(blank);
}

int Grid::resize(int cols, int lines, int cursor_line) {
  base::check(cols > 0 && lines > 0, "grid size must be positive");
  forget_cache();
  int moved = 0;
  if (cols != cols_) {
    for (auto& r : screen_) r.resize(cols);
    history_.cut(cols, scratch_);
    cols_ = cols;
  }
  linearize_screen();
  if (lines < lines_) {
    const int shrink = lines_ - lines;
    const int push = std::clamp(cursor_line - (lines - 1), 0, shrink);
    const int cut = shrink - push;
    screen_.erase(screen_.end() - cut, screen_.end());
    for (int i = 0; i < push; ++i) push_history(screen_[static_cast<std::size_t>(i)]);
    screen_.erase(screen_.begin(), screen_.begin() + push);
    lines_ = lines;
    moved = -push;
  } else if (lines > lines_) {
    const int grow = lines - lines_;
    const int pull = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(grow), history_.size()));
    std::vector<Row> pulled(static_cast<std::size_t>(pull));
    for (int i = 0; i < pull; ++i)
      history_[history_.size() - static_cast<std::size_t>(pull - i)].load(pulled[static_cast<std::size_t>(i)], cols_);
    history_.drop_newest(static_cast<std::size_t>(pull));
    screen_.insert(screen_.begin(), std::make_move_iterator(pulled.begin()), std::make_move_iterator(pulled.end()));
    for (int i = pull; i < grow; ++i) screen_.emplace_back(cols_);
    lines_ = lines;
    moved = pull;
  }
  return moved;
}

void Grid::set_max_scrollback(std::size_t lines) {
  max_scrollback_ = lines;
  history_.drop_oldest(0);  // in order again, so a larger limit grows at the end
  if (history_.size() > max_scrollback_) drop_oldest(history_.size() - max_scrollback_);
}

void Grid::clear_history() {
  dropped_ += history_.size();
  history_.clear();
  cache_.clear();
}

void Grid::clear_screen(Cell blank) {
  for (int y = 0; y < lines_; ++y) screen_row(y).reset(blank);
}

}  // namespace vt
