// Cursor movement, scrolling, erasing, saved cursors, screens and resets: the
// primitives the control functions are built from.

#include <algorithm>

#include "vt/detail/ops.hpp"

namespace vt::detail {

TermState::TermState(int cols, int lines, Options opts, Listener l)
    : options(std::move(opts)),
      listener(std::move(l)),
      primary(cols, lines, options.scrollback),
      alt(cols, lines, 0),
      region_bottom(lines) {
  tabs.resize(static_cast<std::size_t>(cols));
  for (int c = 0; c < cols; c += 8) tabs[static_cast<std::size_t>(c)] = true;
}

namespace {

void note_erased(TermState& st, LineSpan span);

// The work of scrolling [top, bottom) by n lines: each row it clears costs a
// sixteenth of its width (a memset, measured against writing cells one by
// one), and each row it moves costs two, unless the whole screen scrolls up
// (the ring turns, no row moves). Callers pass n >= 1 and a region inside
// the screen.
void count_scroll(TermState& st, int top, int bottom, int n, bool ring) {
  const auto rows = static_cast<std::uint64_t>(bottom - top);
  const auto cleared = std::min(static_cast<std::uint64_t>(n), rows);
  const auto row_work = (static_cast<std::uint64_t>(st.cols()) >> 4) + 1;
  st.work += cleared * row_work + (ring ? 0 : 2 * (rows - cleared));
}

}  // namespace

void scroll_up(TermState& st, int top, int bottom, int n) {
  count_scroll(st, top, bottom, n, top == 0 && bottom == st.lines());
  Grid& g = st.grid();
  const std::size_t history_before = g.history_size();
  const std::uint64_t dropped_before = g.dropped_lines();
  g.scroll_up(top, bottom, n, blank_cell(st), !st.alt_active);
  st.count_rows_worked(std::max(0, std::min(n, bottom - top)));
  const std::size_t pushed =
      (g.history_size() - history_before) + (g.dropped_lines() - dropped_before);
  if (pushed == 0 || st.alt_active) return;
  if (bottom < st.lines()) {
    // The rows below the region stayed on the screen while the history grew
    // under them: their line numbers grew by `pushed`. A prompt start there
    // follows its row, and the pane forgets the marks it kept there, which
    // now name lines of the region.
    const std::uint64_t below = dropped_before + history_before + static_cast<std::uint64_t>(bottom);
    if (st.prompt_start && *st.prompt_start >= below) *st.prompt_start += pushed;
    note_erased(st, {below, below + static_cast<std::uint64_t>(st.lines() - bottom)});
  }
  // Keep a scrolled-back view and a selection on the same content while
  // output arrives.
  if (st.display_offset > 0) st.display_offset = std::min(st.display_offset + pushed, g.history_size());
  if (st.selection) {
    st.selection->shift_lines(-static_cast<int>(pushed), bottom);
    // Once all it held has left the history, a selection would select
    // nothing yet still count as one (copy mode's "-- VISUAL --", a copy
    // that copies nothing).
    if (st.selection->above(-static_cast<int>(g.history_size()))) st.selection.reset();
  }
  if (st.has(ViMode) && st.vi_cursor.line < bottom) {
    st.vi_cursor.line = std::max(st.vi_cursor.line - static_cast<int>(pushed),
                                 -static_cast<int>(g.history_size()));
  }
}

void scroll_down(TermState& st, int top, int bottom, int n) {
  count_scroll(st, top, bottom, n, false);
  st.grid().scroll_down(top, bottom, n, blank_cell(st));
  st.count_rows_worked(std::max(0, std::min(n, bottom - top)));
}

void index(TermState& st) {
  Cursor& c = st.cursor;
  c.pending_wrap = false;
  if (c.line == st.region_bottom - 1) {
    scroll_up(st, st.region_top, st.region_bottom, 1);
  } else if (c.line < st.lines() - 1) {
    ++c.line;
  }
}

void linefeed(TermState& st) {
  index(st);
  if (st.has(LineFeedNewLine)) st.cursor.col = 0;
}

void reverse_index(TermState& st) {
  Cursor& c = st.cursor;
  c.pending_wrap = false;
  if (c.line == st.region_top) {
    scroll_down(st, st.region_top, st.region_bottom, 1);
  } else if (c.line > 0) {
    --c.line;
  }
}

void carriage_return(TermState& st) {
  st.cursor.col = 0;
  st.cursor.pending_wrap = false;
}

void goto_pos(TermState& st, int line, int col) {
  st.cursor.line = std::clamp(line, 0, st.lines() - 1);
  st.cursor.col = std::clamp(col, 0, st.cols() - 1);
  st.cursor.pending_wrap = false;
}

void goto_origin_relative(TermState& st, int line, int col) {
  if (st.has(Origin)) {
    st.cursor.line = std::clamp(line + st.region_top, st.region_top, st.region_bottom - 1);
    st.cursor.col = std::clamp(col, 0, st.cols() - 1);
    st.cursor.pending_wrap = false;
  } else {
    goto_pos(st, line, col);
  }
}

void fix_wide_pair_at(Row& row, int x) {
  const int cols = row.cols();
  if (x < 0 || x >= cols) return;
  Cell& cell = row[x];
  if (cell.has(WideChar) && (x + 1 >= cols || !row[x + 1].has(WideCharSpacer))) {
    cell = cell.blank_with_bg();
    row.drop_extras(x, x + 1);
  } else if (cell.has(WideCharSpacer) && (x == 0 || !row[x - 1].has(WideChar))) {
    cell = cell.blank_with_bg();
  }
}

void erase_cells(TermState& st, int line, int from, int to) {
  Row& row = st.grid().screen_row(line);
  from = std::max(from, 0);
  to = std::min(to, st.cols());
  if (from >= to) return;
  // Erasing half of a wide character erases all of it.
  if (row[from].has(WideCharSpacer) && from > 0) --from;
  if (to < st.cols() && row[to].has(WideCharSpacer)) ++to;
  st.work += static_cast<std::uint64_t>(to - from) + row.extra_count();
  row.erase(from, to, blank_cell(st));
  st.work += static_cast<std::uint64_t>(to - from);
}

void save_cursor(TermState& st) {
  SavedCursor& s = st.alt_active ? st.saved_alt : st.saved_primary;
  s.cursor = st.cursor;
  s.charsets = st.charsets;
  s.origin = st.has(Origin);
}

void restore_cursor(TermState& st) {
  const SavedCursor& s = st.alt_active ? st.saved_alt : st.saved_primary;
  st.cursor = s.cursor;
  st.cursor.line = std::clamp(st.cursor.line, 0, st.lines() - 1);
  st.cursor.col = std::clamp(st.cursor.col, 0, st.cols() - 1);
  st.charsets = s.charsets;
  st.set(Origin, s.origin);
}

// Switching to the alternate screen while already on it still saves and
// clears as asked, and leaving it while on the primary still restores: both
// as the reference terminal does.
void swap_screen(TermState& st, bool to_alt, bool clear_alt, bool save_restore) {
  if (clear_alt) count_screen(st);
  if (to_alt) {
    if (save_restore) save_cursor(st);
    if (!st.alt_active) {
      st.primary_under_alt = st.cursor;
      // A selection names cells of the screen it was made on: over the other
      // one it would show, and copy, text it never held.
      st.selection.reset();
      st.alt_active = true;
      st.set(AltScreen, true);
      st.display_offset = 0;
      st.cursor.pending_wrap = false;
    }
    if (clear_alt) {
      st.alt.clear_screen(blank_cell(st));
      st.count_rows_worked(st.lines());
    }
  } else {
    if (st.alt_active) {
      if (clear_alt) {
        st.alt.clear_screen(blank_cell(st));
        st.count_rows_worked(st.lines());
      }
      st.selection.reset();
      st.alt_active = false;
      st.set(AltScreen, false);
      st.display_offset = 0;
      st.cursor.pending_wrap = false;
    }
    if (save_restore) restore_cursor(st);
  }
  clamp_vi_cursor(st);
}

void clamp_vi_cursor(TermState& st) {
  st.vi_cursor.line = std::clamp(st.vi_cursor.line, -static_cast<int>(st.grid().history_size()), st.lines() - 1);
  st.vi_cursor.col = std::clamp(st.vi_cursor.col, 0, st.cols() - 1);
}

namespace {

void note_erased(TermState& st, LineSpan span) {
  if (span.first == span.end) return;
  st.erased_lines = st.erased_lines ? joined(*st.erased_lines, span) : span;
}

}  // namespace

void note_erased_screen(TermState& st) {
  const std::uint64_t top = st.primary.dropped_lines() + st.primary.history_size();
  note_erased(st, {top, top + static_cast<std::uint64_t>(st.lines())});
}

void note_erased_history(TermState& st) {
  // The lines the scrollback limit dropped before are as gone as the ones
  // erased now: nothing above the screen is left.
  note_erased(st, {0, st.primary.dropped_lines() + st.primary.history_size()});
}

void reset(TermState& st, bool hard) {
  st.cursor.tmpl = CellTemplate{};
  st.cursor.pending_wrap = false;
  st.charsets = Charsets{};
  st.region_top = 0;
  st.region_bottom = st.lines();
  if (hard) {
    // Vi mode is the user's copy mode, not a program's: a reset under it
    // left copy mode on with a cursor that no longer moved or showed.
    st.modes = default_modes | (st.modes & ViMode);
  } else {
    // A soft reset keeps the screen, mouse and paste modes; autowrap returns
    // to its default (on), as the reference terminal does it.
    st.modes &= ~static_cast<std::uint32_t>(Insert | Origin | AppCursor | AppKeypad | LineFeedNewLine);
    st.modes |= ShowCursor | LineWrap;
  }
  st.saved_primary = SavedCursor{};
  st.saved_alt = SavedCursor{};
  if (!hard) return;
  swap_screen(st, false, false, false);
  count_screen(st);
  count_screen(st);
  note_erased_screen(st);
  st.primary.clear_screen(Cell{});
  st.alt.clear_screen(Cell{});
  st.count_rows_worked(2 * st.lines());
  st.cursor.line = 0;
  st.cursor.col = 0;
  std::fill(st.tabs.begin(), st.tabs.end(), false);
  for (std::size_t c = 0; c < st.tabs.size(); c += 8) st.tabs[c] = true;
  st.colors.fill(std::nullopt);
  st.program_cursor_style.reset();
  st.title_stack.clear();
  st.title_stack_bytes = 0;
  st.display_offset = 0;
  st.prompt_start.reset();
  st.selection.reset();
  st.emit(MouseCursorDirty{});
}

}  // namespace vt::detail
