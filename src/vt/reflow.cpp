// Re-wrapping the primary screen and its history to a new width.

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "vt/detail/ops.hpp"
#include "vt/grid.hpp"

namespace vt {
namespace {

// One logical line of at least this many cells (12 MB of them) is a long
// line to re-wrap, after which free memory is given back.
constexpr std::size_t large_line_cells = 1 << 20;

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace

std::vector<int> Grid::reflow(int cols, int lines, std::span<Point> points, std::optional<RedrawnRows> redrawn) {
  forget_cache();
  const int old_total = static_cast<int>(history_.size() + static_cast<std::size_t>(lines_));
  const int old_history = static_cast<int>(history_.size());
  // Old row indexes of the rows a line editor draws again; an empty range
  // when none. Cut to a narrower width, they are kept as laid out.
  int redrawn_first = old_total;
  int redrawn_last = old_total - 1;
  if (redrawn && redrawn->first >= -old_history && redrawn->first <= redrawn->last && redrawn->last < lines_) {
    redrawn_first = redrawn->first + old_history;
    redrawn_last = redrawn->last + old_history;
  }
  const bool cut = redrawn && redrawn->cut && cols < cols_;
  const int laid_first = cut ? redrawn_first : old_total;
  const int laid_last = cut ? redrawn_last : old_total - 1;
  // Rows oldest first: history lines are read back one at a time into
  // `scratch` as the sweep reaches them (their wrap flags without reading
  // them back), so no second copy of the whole history is made.
  linearize_screen();
  Row scratch;
  auto wrapped = [&](int k) {
    return k < old_history ? history_[static_cast<std::size_t>(k)].wrapped()
                           : screen_[static_cast<std::size_t>(k - old_history)].wrapped();
  };
  auto source = [&](int k) -> const Row& {
    if (k >= old_history) return screen_[static_cast<std::size_t>(k - old_history)];
    history_[static_cast<std::size_t>(k)].load(scratch, cols_);
    return scratch;
  };
  std::vector<int> map(static_cast<std::size_t>(old_total), -1);

  // Tracked points as (old row index, column), sorted by row for the sweep.
  struct Tracked {
    int row;
    int col;
    int new_row = 0;
    int new_col = 0;
  };
  std::vector<Tracked> tracked;
  for (const Point& p : points) tracked.push_back({p.line + old_history, p.col});

  std::vector<Row> out;
  out.reserve(static_cast<std::size_t>(old_total));
  // For each row of `out`, the history line it keeps as stored, or -1. A
  // history line that is a logical line of its own and fits the new width
  // stays as it is: it is moved over in its stored form, not read back,
  // re-wrapped and stored again, and its row in `out` stays empty.
  std::vector<int> kept;
  kept.reserve(static_cast<std::size_t>(old_total));
  auto keeps_as_stored = [&](int k) {
    // Shorter than the width, so no wide character can reach the last
    // column, from where it would move on to a row of its own.
    if (k >= old_history || history_[static_cast<std::size_t>(k)].used() >= cols) return false;
    // Stored, it would keep its wrap flag and run on into the rows drawn
    // again at the next resize, selection or copy.
    if (k + 1 == redrawn_first && wrapped(k)) return false;
    return std::none_of(tracked.begin(), tracked.end(), [&](const auto& t) { return t.row == k; });
  };
  // The last old row of the logical line that starts at row k: a row kept
  // as laid out stands alone; other rows run on while wrapped, up to the
  // rows drawn again.
  auto line_end = [&](int k) {
    if (k >= laid_first && k <= laid_last) return k;
    while (k < old_total - 1 && wrapped(k) && k + 1 != redrawn_first) ++k;
    return k;
  };
  // Rows of `out` already stored in the new history, oldest first. A row
  // goes there as soon as the rows after it are enough to fill the new
  // screen, since nothing later can make it a screen row. Kept as cells to
  // the end, a full scrollback re-wrapped to a narrower width held tens of
  // MB of rows at once, which the allocator then kept.
  History fresh;
  std::size_t flushed = 0;
  const std::size_t tail = static_cast<std::size_t>(lines) + 1;
  // Rows before `surely_dropped` fall past the scrollback limit whatever
  // the re-wrap gives: they are not stored at all. From a count of the
  // rows each logical line takes at least (a wrapped row gives at least
  // cols_ - 1 cells, and from two columns on a wide character only adds
  // rows; one column turns it into one blank), less the blank rows after
  // the cursor, which may be left out below.
  std::size_t surely_dropped = 0;
  if (!tracked.empty() && cols >= 2) {
    std::size_t least_rows = 0;
    for (int first = 0; first < old_total;) {
      const int last = line_end(first);
      std::size_t rows = 1;  // a row kept as laid out is cut to the width
      if (first < laid_first || first > laid_last) {
        const int used = last < old_history ? history_[static_cast<std::size_t>(last)].used()
                                            : screen_[static_cast<std::size_t>(last - old_history)].used();
        const std::size_t cells_least = static_cast<std::size_t>(last - first) * static_cast<std::size_t>(cols_ - 1) +
                                        static_cast<std::size_t>(used);
        rows = std::max<std::size_t>(1, (cells_least + static_cast<std::size_t>(cols) - 1) / static_cast<std::size_t>(cols));
      }
      least_rows += rows;
      first = last + 1;
    }
    const std::size_t after_cursor = static_cast<std::size_t>(old_total - 1 - tracked[0].row);
    const std::size_t kept_rows = after_cursor + static_cast<std::size_t>(lines) + max_scrollback_;
    if (least_rows > kept_rows) surely_dropped = least_rows - kept_rows;
  }
  auto flush_to = [&](std::size_t end) {
    for (; flushed < end; ++flushed) {
      if (flushed < surely_dropped) {
        out[flushed] = Row();
      } else if (kept[flushed] >= 0) {
        fresh.adopt(std::move(history_[static_cast<std::size_t>(kept[flushed])]), cols, scratch_);
      } else {
        fresh.push(out[flushed], false, scratch_);
        out[flushed] = Row();
      }
    }
  };
  // After a logical line that ended in the history: the cursor, and so the
  // blank rows after it that are dropped below and the new screen's top,
  // all lie at least `tail` rows further on.
  auto flush_line = [&](int last) {
    if (!tracked.empty() && last < old_history && out.size() > flushed + tail) flush_to(out.size() - tail);
  };
  // For the logical line being re-wrapped: the new place (row - first_new)
  // * cols + col of each source row's first cell, of each cell of the source
  // row being read, and the places still to be learnt.
  std::vector<int> row_start;
  std::vector<int> cell_place;
  struct Wanted {
    std::size_t offset;
    int* place;
  };
  std::vector<Wanted> wanted;
  std::size_t largest_line = 0;  // cells of the longest logical line re-wrapped

  int redrawn_out = 0;  // the first new row of the rows drawn again
  int r = 0;
  while (r < old_total) {
    if (r == redrawn_first) redrawn_out = static_cast<int>(out.size());
    if (r >= laid_first && r <= laid_last) {
      Row row = source(r);
      row.resize(cols);
      detail::fix_wide_pair_at(row, cols - 1);  // a wide character whose right half was cut off
      row.set_wrapped(r < laid_last && wrapped(r));
      map[static_cast<std::size_t>(r)] = static_cast<int>(out.size());
      for (Tracked& t : tracked) {
        if (t.row != r) continue;
        t.new_row = static_cast<int>(out.size());
        t.new_col = std::min(t.col, cols - 1);
      }
      out.push_back(std::move(row));
      kept.push_back(-1);
      ++r;
      continue;
    }
    const int first = r;
    const int last = line_end(first);
    r = last + 1;
    if (first == last && keeps_as_stored(first)) {
      map[static_cast<std::size_t>(first)] = static_cast<int>(out.size());
      out.emplace_back();
      kept.push_back(first);
      flush_line(last);
      continue;
    }
    // Re-wrap, one source row at a time: the cells go straight to their new
    // rows, so a line of millions of cells needs no copy of them all. New
    // rows before `bare_before` fall past the scrollback limit (flush_to
    // drops them): they are counted and placed but get no cells, so one
    // long line re-wrapped narrower does not hold all its new rows at once.
    // The rows drawn again around the cursor may yet be moved down by blank
    // rows (below), so their line keeps every row.
    const bool may_move = !tracked.empty() && tracked[0].row >= first && tracked[0].row <= last &&
                          tracked[0].row >= redrawn_first && tracked[0].row <= redrawn_last;
    const std::size_t bare_before = may_move ? 0 : surely_dropped;
    const int first_new = static_cast<int>(out.size());
    const auto fresh_row = [&] { return out.size() < bare_before ? Row() : Row(cols); };
    Row nr = fresh_row();
    int c = 0;
    int row_index = 0;
    // Cells of the line read so far; a cell's new place is row_index * cols + c.
    std::size_t pos = 0;
    // New places still to be learnt, of the cell at a given offset of the
    // line: each source row's first cell (for `map`) and the tracked points'.
    // Offsets past the line's end are placed after it once it ends.
    wanted.clear();
    std::size_t next_due = SIZE_MAX;
    const auto want = [&](std::size_t offset, int* place) {
      wanted.push_back({offset, place});
      next_due = std::min(next_due, offset);
    };
    const auto learn = [&](std::size_t offset, int place) {
      if (offset != next_due) return;
      next_due = SIZE_MAX;
      std::erase_if(wanted, [&](const Wanted& w) {
        if (w.offset == offset) *w.place = place;
        return w.offset == offset;
      });
      for (const Wanted& w : wanted) next_due = std::min(next_due, w.offset);
    };
    // Starts the next new row once the current one is full.
    const auto make_room = [&] {
      if (c < cols) return;
      if (nr.cols() > 0) nr.mark_used(c);
      nr.set_wrapped(true);
      out.push_back(std::move(nr));
      kept.push_back(-1);
      ++row_index;
      nr = fresh_row();
      c = 0;
    };
    const auto put = [&](Cell cell) {
      if (nr.cols() > 0) nr[c] = cell;
      ++c;
    };
    row_start.assign(static_cast<std::size_t>(last - first + 1), 0);
    for (int k = first; k <= last; ++k) {
      const Row& row = source(k);
      int n = k == last ? row.used() : cols_;
      if (k != last && n > 0 && row[n - 1].has(LeadingWideSpacer)) --n;
      want(pos, &row_start[static_cast<std::size_t>(k - first)]);
      for (Tracked& t : tracked)
        if (t.row == k) want(pos + static_cast<std::size_t>(std::max(t.col, 0)), &t.new_row);
      cell_place.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
      for (int x = 0; x < n;) {
        Cell cell = row[x];
        cell.set_has_extra(false);
        if (cell.has(WideChar)) {
          if (cols < 2) {  // cannot be shown at all: keep a blank in its place
            make_room();
            const int place = row_index * cols + c;
            learn(pos, place);
            cell_place[static_cast<std::size_t>(x)] = place;
            put(cell.blank_with_bg());
            // Its spacer goes with it; anything wanting its place is put at
            // the line's first cell.
            const int skip = x + 1 < n && row[x + 1].has(WideCharSpacer) ? 2 : 1;
            if (skip == 2) learn(pos + 1, 0);
            x += skip;
            pos += static_cast<std::size_t>(skip);
            continue;
          }
          make_room();
          if (c == cols - 1) {
            Cell filler = cell.blank_with_bg();
            filler.add_flags(LeadingWideSpacer);
            put(filler);
            make_room();
          }
        }
        make_room();
        const int place = row_index * cols + c;
        learn(pos, place);
        cell_place[static_cast<std::size_t>(x)] = place;
        put(cell);
        ++x;
        ++pos;
      }
      row.for_each_extra([&](int col, const CellExtra& e) {
        if (col >= n) return;
        const int at = cell_place[static_cast<std::size_t>(col)];
        const std::size_t target = static_cast<std::size_t>(first_new + at / cols);
        if (target < bare_before) return;
        (target < out.size() ? out[target] : nr).extra_for(at % cols) = e;
      });
    }
    if (nr.cols() > 0) nr.mark_used(c);
    out.push_back(std::move(nr));
    kept.push_back(-1);
    largest_line = std::max(largest_line, pos);
    // Where text after the end would go; offsets past the end keep their
    // distance from it.
    const int end = row_index * cols + c;
    for (const Wanted& w : wanted) *w.place = end + static_cast<int>(w.offset - pos);
    for (int k = first; k <= last; ++k)
      map[static_cast<std::size_t>(k)] = first_new + row_start[static_cast<std::size_t>(k - first)] / cols;
    for (Tracked& t : tracked) {
      if (t.row < first || t.row > last) continue;
      // A point past the text (a cursor after the prompt) keeps its distance
      // from the text's end, on the text's last row.
      const int at = t.new_row;
      const int end_row = end / cols;
      t.new_row = first_new + std::min(at / cols, end_row);
      t.new_col = at / cols > end_row ? cols - 1 : at % cols;
      if (t.new_row >= static_cast<int>(out.size())) {  // just past a full last row
        t.new_row = static_cast<int>(out.size()) - 1;
        t.new_col = cols - 1;
      }
    }
    // Re-joined, the rows drawn again need fewer rows above the cursor than
    // the line editor counts on moving up: blank rows make up for them at
    // their top. Its move up ends at the screen's top, so rows of theirs in
    // the history are out of its reach and need none: a long line of output
    // the cursor's line began with got a blank row for each row it lost. The
    // rows above are flushed already only when they end in the history,
    // before these screen rows: fewer than `tail` rows from the cursor,
    // as no move up on the new screen goes past lines - 1.
    if (!tracked.empty() && tracked[0].row >= first && tracked[0].row <= last && tracked[0].row >= redrawn_first &&
        tracked[0].row <= redrawn_last) {
      const int reach = std::min({tracked[0].row - redrawn_first, tracked[0].row - old_history, lines - 1});
      const int gap = reach - (tracked[0].new_row - redrawn_out);
      if (gap > 0) {
        out.insert(out.begin() + redrawn_out, static_cast<std::size_t>(gap), Row(cols));
        kept.insert(kept.begin() + redrawn_out, static_cast<std::size_t>(gap), -1);
        for (int& m : map)
          if (m >= redrawn_out) m += gap;
        for (Tracked& t : tracked)
          if (t.row >= redrawn_first && t.row <= last) t.new_row += gap;
        // The editor draws its first row again at the blank rows' top.
        map[static_cast<std::size_t>(redrawn_first)] = redrawn_out;
      }
    }
    flush_line(last);
  }

  // Blank rows below the last tracked point (the cursor) are not kept: they
  // would push text into the history for nothing.
  int keep_to = 0;
  for (const Tracked& t : tracked) keep_to = std::max(keep_to, t.new_row);
  while (static_cast<int>(out.size()) > keep_to + 1 && out.size() > flushed && kept.back() < 0 &&
         out.back().used() == 0 && !out.back().wrapped()) {
    out.pop_back();
    kept.pop_back();
  }
  // The screen keeps its place: its top stays on the text it showed (rows
  // freed by joined lines pull the history down so the cursor keeps its
  // row), and only a taller screen pulls more history back. Taking the last
  // rows instead refilled a cleared screen from the history and moved the
  // prompt from the top to the bottom whenever the width changed.
  std::size_t start = out.size() > static_cast<std::size_t>(lines) ? out.size() - static_cast<std::size_t>(lines) : 0;
  if (!tracked.empty()) {
    const int cursor_row = tracked[0].row - old_history;
    const int wanted = std::min(map[static_cast<std::size_t>(old_history)], tracked[0].new_row - cursor_row) -
                       std::max(lines - lines_, 0);
    if (wanted > 0) start = std::max(start, static_cast<std::size_t>(wanted));
  }
  while (out.size() < start + static_cast<std::size_t>(lines)) {
    out.emplace_back(cols);
    kept.push_back(-1);
  }

  // Rows before `start` make the history, less the oldest past the limit.
  const std::size_t screen_top = out.size() - static_cast<std::size_t>(lines);
  const std::size_t drop = screen_top > max_scrollback_ ? screen_top - max_scrollback_ : 0;
  if (drop <= flushed) {
    fresh.drop_oldest(drop - std::min(surely_dropped, flushed));
  } else {
    fresh.clear();
    flushed = drop;  // the rest of them were never stored
  }
  flush_to(screen_top);
  const std::size_t history = screen_top - drop;
  dropped_ += drop;
  for (int& m : map) m = m - static_cast<int>(drop) >= 0 ? m - static_cast<int>(drop) : -1;

  // Kept lines the screen now shows are read back into cells.
  for (std::size_t i = screen_top; i < out.size(); ++i)
    if (kept[i] >= 0) history_[static_cast<std::size_t>(kept[i])].load(out[i], cols);
  history_ = std::move(fresh);
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(screen_top));
  screen_ = std::move(out);
  top_ = 0;
  cols_ = cols;
  lines_ = lines;
  for (std::size_t i = 0; i < tracked.size(); ++i) {
    points[i].line = tracked[i].new_row - static_cast<int>(drop) - static_cast<int>(history);
    points[i].col = std::min(tracked[i].new_col, cols - 1);
  }
  // The rows of a very long line, made and freed a few kilobytes at a time,
  // leave hundreds of megabytes of free heap that the allocator keeps for
  // good; they go back to the system here. Trimming takes a few
  // milliseconds, nothing beside re-wrapping a line this long.
  if (largest_line >= large_line_cells) {
    std::vector<int>().swap(row_start);
    release_free_memory();
  }
  return map;
}

}  // namespace vt
