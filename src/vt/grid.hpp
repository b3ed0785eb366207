#pragma once
// The rows of one screen, in a ring so that scrolling moves no cells, and its
// scrollback as compact lines (see compact_line.hpp). Lines are numbered from
// the top of the screen: 0..lines-1 on the screen, -1..-history_size() in the
// scrollback.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vt/compact_line.hpp"
#include "vt/point.hpp"
#include "vt/row.hpp"

namespace vt {

// History rows kept as cells at once: more than a screen, so a view
// scrolled back is turned into cells once, not on every frame.
inline constexpr std::size_t history_cache_rows = 128;

class Grid {
 public:
  Grid(int cols, int lines, std::size_t max_scrollback);

  int cols() const { return cols_; }
  int lines() const { return lines_; }
  std::size_t history_size() const { return history_.size(); }
  std::size_t max_scrollback() const { return max_scrollback_; }
  // Lines that left the top of the buffer since creation (scrolled out of a
  // full scrollback, cleared history, shrunk limit). Absolute line numbers
  // (dropped + history + screen line) stay valid across those.
  std::uint64_t dropped_lines() const { return dropped_; }
  // Changes whenever a history line may have been rewritten or renumbered
  // (a resize or a reflow), and no two grids of the process share one.
  // While it stays, the history has only gained lines at its newest end and
  // lost them at its oldest, so what a reader learnt of a line by its
  // absolute number still holds.
  std::uint64_t history_generation() const { return generation_; }

  // A screen row, to change (0 <= line < lines()); the history is only read.
  Row& screen_row(int line) { return screen_[screen_index(line)]; }
  // Any row. A history row is turned back into cells in a cache of
  // history_cache_rows rows, one slot per line number modulo that count: the
  // reference stays valid while the rows read after it are fewer lines away
  // than that, and until the grid changes size or drops its history.
  const Row& row(int line) const {
    return line >= 0 ? screen_[screen_index(line)] : history_row(history_.size() - static_cast<std::size_t>(-line));
  }
  // Whether the text of any row goes on in the next one.
  bool wrapped(int line) const {
    return line >= 0 ? screen_[screen_index(line)].wrapped() : history_line(line).wrapped();
  }
  // The stored form of history line `line` (-history_size() <= line < 0).
  const CompactLine& history_line(int line) const {
    return history_[history_.size() - static_cast<std::size_t>(-line)];
  }

  // Heap memory the scrollback holds (the stored lines and the cache).
  std::size_t history_bytes() const;

  // Scrolls rows [top, bottom) up by n; the n new rows at the bottom are blank.
  // When the region is the whole screen, or starts at the top and `keep_top`
  // is set, the rows leaving the top go into the scrollback (or are dropped
  // when it is full or disabled); rows below such a region keep their place
  // on the screen, so their line numbers grow by n.
  void scroll_up(int top, int bottom, int n, Cell blank, bool keep_top = false);
  void scroll_down(int top, int bottom, int n, Cell blank);

  // Plain resize, no reflow: rows are cut or padded to the new width. A
  // shorter screen first cuts rows below `cursor_line`, then pushes rows from
  // the top into the scrollback so the cursor's row stays; a taller one pulls
  // rows back from the scrollback before adding blank rows at the bottom.
  // Returns how far the content moved down (negative: up), for the cursor.
  int resize(int cols, int lines, int cursor_line);

  // Lines [first, last] a line editor draws again after a resize (`last` on
  // the screen), with the first point of a reflow (the cursor) on them: the
  // editor moves up as many rows as the cursor was below `first` at the old
  // width, at most to the screen's top, and draws from there. The row above
  // `first` no longer runs on into them. A narrower screen cuts them when
  // `cut` (they are surely the editor's, and would otherwise leave a stale
  // copy above its new drawing); otherwise they re-wrap, and the rows of
  // that move up they no longer need above the cursor become blank rows at
  // their top, where the move ends, short of the text above; the line of
  // `first` maps there.
  struct RedrawnRows {
    int first = 0;
    int last = 0;
    bool cut = false;
  };

  // Resize to a new width re-wrapping logical lines (rows joined where they
  // wrap). `points` (grid lines and columns, e.g. the cursor) are moved to
  // where their cells went: a negative line is in the history, and one
  // below -history_size() was dropped past the scrollback limit. Returns, for each old line counted from the oldest
  // (history size + screen line), its new number counted the same way, or -1
  // when it no longer exists. Rows cut as `redrawn` says keep their rows as
  // they are, cut to the new width (a wide character cut in half goes);
  // points on them keep their columns, clamped to the new width.
  std::vector<int> reflow(int cols, int lines, std::span<Point> points,
                          std::optional<RedrawnRows> redrawn = std::nullopt);

  // Changing the limit keeps the newest lines; shrinking drops the oldest.
  void set_max_scrollback(std::size_t lines);
  void clear_history();
  // Clears the screen rows to `blank` (erase display).
  void clear_screen(Cell blank);

 private:
  std::size_t screen_index(int line) const {
    const std::size_t i = top_ + static_cast<std::size_t>(line);
    return i >= screen_.size() ? i - screen_.size() : i;
  }
  const Row& history_row(std::size_t index) const;
  // Scrolls rows [top, bottom) by n (up when positive) by turning the ring
  // when fewer rows lie outside the region than inside; false when it does
  // nothing (rows are then swapped). The rows entering the region are the
  // ones that left it, still to be cleared.
  bool turn_ring(int top, int bottom, int n);
  void linearize_screen();
  // Stores `row` as the newest history line (the oldest goes when full).
  void push_history(Row& row);
  void drop_oldest(std::size_t n);
  void forget_cache();
  void forget_cached_before(std::uint64_t line);

  std::vector<Row> screen_;  // a ring: screen line 0 is screen_[top_]
  std::size_t top_ = 0;
  // A ring, oldest first, that grows until it holds max_scrollback lines;
  // from then on the oldest line's slot takes the newest, so nothing moves.
  class History {
   public:
    std::size_t size() const { return lines_.size(); }
    CompactLine& operator[](std::size_t i) { return lines_[at(i)]; }
    const CompactLine& operator[](std::size_t i) const { return lines_[at(i)]; }
    // Stores `row` as the newest line; when `full`, the oldest line goes
    // and its slot takes the new one.
    void push(Row& row, bool full, std::vector<std::uint8_t>& scratch);
    // Takes a line stored elsewhere, at most `cols` cells long, as the
    // newest (the history is not full), its bytes copied into this
    // history's blocks.
    void adopt(CompactLine&& line, int cols, std::vector<std::uint8_t>& scratch);
    void drop_oldest(std::size_t n);
    void drop_newest(std::size_t n);
    void clear();
    // Cuts every line to `cols` as Row::resize does.
    void cut(int cols, std::vector<std::uint8_t>& scratch);
    // Heap memory of the lines, their bytes and side tables.
    std::size_t heap_bytes() const;

   private:
    std::size_t at(std::size_t i) const {
      const std::size_t j = start_ + i;
      return j >= lines_.size() ? j - lines_.size() : j;
    }
    void linearize();
    std::vector<CompactLine> lines_;
    std::size_t start_ = 0;
    LineBytes bytes_;  // the lines' bytes, oldest first
  };
  History history_;
  std::size_t max_scrollback_;
  std::uint64_t dropped_ = 0;
  std::uint64_t generation_;
  int cols_;
  int lines_;
  std::vector<std::uint8_t> scratch_;  // for storing lines

  // History rows read back into cells, direct-mapped by absolute line number
  // (dropped + index, which a line keeps until a resize). Only read under
  // the terminal's lock, like the rest of the grid.
  struct CacheSlot {
    std::uint64_t line = UINT64_MAX;
    Row row;
  };
  mutable std::vector<CacheSlot> cache_;
};

}  // namespace vt
