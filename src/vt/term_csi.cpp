// CSI sequences: cursor motion, erasing, inserting and deleting, scrolling,
// tab stops, device reports and window operations.

#include <algorithm>
#include <string>
#include <utility>

#include "base/version.hpp"
#include "vt/detail/cell_writes.hpp"
#include "vt/detail/ops.hpp"
#include "vt/term.hpp"

namespace vt::detail {
namespace {

// The title stack holds at most this many entries and max_title_stack_bytes
// of titles; pushes beyond either drop the oldest, so a program pushing long
// titles in a loop cannot hold gigabytes.
constexpr std::size_t max_title_stack = 4096;

// A title copied onto or off the stack (see title_bytes_per_work).
void count_title_copy(TermState& st, const std::string& title) {
  st.work += title.size() / title_bytes_per_work;
}

bool in_region(const TermState& st) {
  return st.cursor.line >= st.region_top && st.cursor.line < st.region_bottom;
}

void cursor_up(TermState& st, int n) {
  const int top = st.cursor.line >= st.region_top ? st.region_top : 0;
  st.cursor.line = std::max(st.cursor.line - n, top);
  st.cursor.pending_wrap = false;
}

void cursor_down(TermState& st, int n) {
  const int bottom = st.cursor.line < st.region_bottom ? st.region_bottom - 1 : st.lines() - 1;
  st.cursor.line = std::min(st.cursor.line + n, bottom);
  st.cursor.pending_wrap = false;
}

void cursor_forward(TermState& st, int n) {
  st.cursor.col = std::min(st.cursor.col + n, st.cols() - 1);
  st.cursor.pending_wrap = false;
}

void cursor_back(TermState& st, int n) {
  st.cursor.col = std::max(st.cursor.col - n, 0);
  st.cursor.pending_wrap = false;
}

void erase_display(TermState& st, int how) {
  const Cursor& cur = st.cursor;
  count_screen(st);
  switch (how) {
    case 0:
      erase_cells(st, cur.line, cur.col, st.cols());
      st.grid().screen_row(cur.line).set_wrapped(false);
      for (int y = cur.line + 1; y < st.lines(); ++y) st.grid().screen_row(y).reset(blank_cell(st));
      st.count_rows_worked(st.lines() - cur.line - 1);
      break;
    case 1:
      for (int y = 0; y < cur.line; ++y) st.grid().screen_row(y).reset(blank_cell(st));
      st.count_rows_worked(cur.line);
      erase_cells(st, cur.line, 0, cur.col + 1);
      break;
    case 2:
      if (!st.alt_active) note_erased_screen(st);
      drop_selection_where(st, [](int line) { return line >= 0; });
      st.grid().clear_screen(blank_cell(st));
      st.count_rows_worked(st.lines());
      break;
    case 3:
      if (!st.alt_active) {
        note_erased_history(st);
        drop_selection_where(st, [](int line) { return line < 0; });
        st.primary.clear_history();
        st.display_offset = 0;
        clamp_vi_cursor(st);
      }
      break;
    default:
      break;
  }
  st.cursor.pending_wrap = false;
}

void erase_line(TermState& st, int how) {
  const Cursor& cur = st.cursor;
  switch (how) {
    case 0:
      erase_cells(st, cur.line, cur.col, st.cols());
      st.grid().screen_row(cur.line).set_wrapped(false);
      break;
    case 1:
      erase_cells(st, cur.line, 0, cur.col + 1);
      break;
    case 2:
      erase_cells(st, cur.line, 0, st.cols());
      st.grid().screen_row(cur.line).set_wrapped(false);
      break;
    default:
      break;
  }
  st.cursor.pending_wrap = false;
}

void insert_chars(TermState& st, int n) {
  Row& row = st.grid().screen_row(st.cursor.line);
  const int cols = st.cols();
  st.work += static_cast<std::uint64_t>(cols) + row.extra_count();
  const int at = st.cursor.col;
  n = std::min(n, cols - at);
  const bool extras = row.has_extras();
  if (extras) row.drop_extras(cols - n, cols);
  insert_blank_cells(row, at, n, blank_cell(st));
  if (extras) row.shift_extras(at, n);
  // Only pairs cut at the insertion point or pushed over the edge can break.
  fix_wide_pairs(row, {at - 1, at + n, cols - 1});
  st.count_rows_worked(1);
  st.cursor.pending_wrap = false;
}

void delete_chars(TermState& st, int n) {
  Row& row = st.grid().screen_row(st.cursor.line);
  const int cols = st.cols();
  st.work += static_cast<std::uint64_t>(cols) + row.extra_count();
  const int at = st.cursor.col;
  n = std::min(n, cols - at);
  auto cells = row.cells();
  const bool extras = row.has_extras();
  if (extras) row.drop_extras(at, at + n);
  const int end = std::max(at + n, row.used());  // default blanks from here on
  std::copy(cells.begin() + at + n, cells.begin() + end, cells.begin() + at);
  const Cell blank = blank_cell(st);
  if (blank.is_default_blank()) {
    // The cells past `end` are default blanks already.
    std::fill(cells.begin() + (end - n), cells.begin() + end, Cell{});
  } else {
    std::fill(cells.begin() + (end - n), cells.end() - n, Cell{});
    fill_cells(cells.data() + (cols - n), static_cast<std::size_t>(n), blank);
    row.mark_used(cols);
  }
  if (extras) row.shift_extras(at + n, -n);
  // Only pairs cut at the deletion point can break.
  fix_wide_pairs(row, {at - 1, at, cols - n - 1});
  st.count_rows_worked(1);
  st.cursor.pending_wrap = false;
}

void insert_lines(TermState& st, int n) {
  if (!in_region(st)) return;
  scroll_down(st, st.cursor.line, st.region_bottom, n);
  carriage_return(st);
}

void delete_lines(TermState& st, int n) {
  if (!in_region(st)) return;
  scroll_up(st, st.cursor.line, st.region_bottom, n);
  carriage_return(st);
}

void set_region(TermState& st, const Params& p) {
  const int top = p.at_least(0, 1) - 1;
  const int bottom = std::min(p.at_least(1, st.lines()), st.lines());
  if (top >= bottom - 1) return;  // a region needs at least two lines
  st.region_top = top;
  st.region_bottom = bottom;
  goto_origin_relative(st, 0, 0);
}

void clear_tabs(TermState& st, int how) {
  if (how == 0) {
    st.tabs[static_cast<std::size_t>(st.cursor.col)] = false;
  } else if (how == 3) {
    std::fill(st.tabs.begin(), st.tabs.end(), false);
  }
}

void tab_forward(TermState& st, int n) {
  // Like the backward tab, it leaves a pending wrap pending.
  const int cols = st.cols();
  while (n-- > 0 && st.cursor.col < cols - 1) {
    do {
      ++st.cursor.col;
    } while (st.cursor.col < cols - 1 && !st.tabs[static_cast<std::size_t>(st.cursor.col)]);
  }
}

void tab_back(TermState& st, int n) {
  // A pending wrap survives a backward tab, as in the reference terminal.
  while (n-- > 0 && st.cursor.col > 0) {
    do {
      --st.cursor.col;
    } while (st.cursor.col > 0 && !st.tabs[static_cast<std::size_t>(st.cursor.col)]);
  }
}

// Repeats the graphic character printed just before this sequence (any
// other control in between leaves nothing to repeat).
void repeat_last(TermState& st, char32_t c, int n) {
  if (c == 0) return;
  // Bounded by the screen: more repeats than cells only rewrite what is there.
  // Cells that carry a link cost more each, so a repeat also stops at six
  // rows of work per row it can reach: a screen of plain cells costs less
  // (in insert mode a row is opened, filled and scrolled, and its first cell
  // shifts it once more), and one more print stays under max_sequence_work.
  const std::uint64_t stop =
      st.work + 6 * static_cast<std::uint64_t>(st.cols()) * static_cast<std::uint64_t>(st.lines() + 2);
  print_repeated(st, c, std::min(n, st.cols() * st.lines()), stop);
}

void device_status(TermState& st, const Sequence& seq) {
  const int what = seq.params.get(0, 0);
  if (what == 5 && seq.private_marker == 0) {
    st.reply("\x1b[0n");
  } else if (what == 6) {
    int line = st.cursor.line;
    if (st.has(Origin)) line -= st.region_top;
    std::string r = "\x1b[";
    if (seq.private_marker == '?') r += '?';
    r += std::to_string(line + 1) + ";" + std::to_string(st.cursor.col + 1);
    // The private form also names the page, and there is one.
    if (seq.private_marker == '?') r += ";1";
    r += 'R';
    st.reply(std::move(r));
  }
}

void window_op(TermState& st, const Params& p) {
  switch (p.get(0, 0)) {
    case 14:
      st.emit(TextAreaSizeRequest{});
      break;
    case 18:
      st.reply("\x1b[8;" + std::to_string(st.lines()) + ";" + std::to_string(st.cols()) + "t");
      break;
    case 22:
      if (p.get(1, 0) == 0 || p.get(1, 0) == 2) {
        auto& stack = st.title_stack;
        // A title larger than the whole stack's room is kept as an empty
        // one: the pops that follow stay paired with their pushes, and the
        // titles below it stay.
        const bool fits = st.title.size() <= max_title_stack_bytes;
        const std::size_t size = fits ? st.title.size() : 0;
        std::size_t drop = 0;
        while (drop < stack.size() && (stack.size() - drop >= max_title_stack ||
                                       st.title_stack_bytes + size > max_title_stack_bytes)) {
          st.title_stack_bytes -= stack[drop].size();
          ++drop;
        }
        stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(drop));
        st.title_stack_bytes += size;
        stack.push_back(fits ? st.title : std::string());
        if (fits) count_title_copy(st, st.title);
      }
      break;
    case 23:
      if ((p.get(1, 0) == 0 || p.get(1, 0) == 2) && !st.title_stack.empty()) {
        st.title_stack_bytes -= st.title_stack.back().size();
        st.title = std::move(st.title_stack.back());
        st.title_stack.pop_back();
        if (st.title.empty()) {
          st.emit(TitleReset{});
        } else {
          count_title_copy(st, st.title);
          st.emit(TitleSet{st.title});
        }
      }
      break;
    default:
      break;  // window moves and title reports are not answered
  }
}

void set_cursor_style(TermState& st, int ps) {
  const bool was_blinking = (st.program_cursor_style
                                 ? *st.program_cursor_style
                                 : st.options.cursor_style).blinking;
  if (ps == 0) {
    st.program_cursor_style.reset();
  } else if (ps <= 6) {
    static constexpr CursorShape shapes[] = {CursorShape::Block, CursorShape::Underline,
                                             CursorShape::Beam};
    st.program_cursor_style = CursorStyle{shapes[(ps - 1) / 2], ps % 2 == 1};
  } else {
    return;
  }
  const bool blinking = (st.program_cursor_style
                             ? *st.program_cursor_style
                             : st.options.cursor_style).blinking;
  if (blinking != was_blinking) st.emit(CursorBlinkingChange{});
}

void soft_reset(TermState& st) { reset(st, false); }

}  // namespace

void csi_dispatch(TermState& st, const Sequence& seq) {
  const Params& p = seq.params;
  const std::uint8_t inter = seq.intermediate();
  if (seq.intermediate_count > 1) {
    st.last_char = 0;
    return;
  }

  if (inter == 0 && seq.private_marker == 0) return csi_dispatch_plain(st, seq);
  st.last_char = 0;
  if (inter == '$' && seq.final == 'p') return report_mode(st, seq);
  if (inter == ' ' && seq.final == 'q') return set_cursor_style(st, p.get(0, 0));
  if (inter == '!' && seq.final == 'p') return soft_reset(st);
  if (inter != 0) return;

  if (seq.private_marker == '?') {
    switch (seq.final) {
      case 'h':
        return set_mode(st, seq, true);
      case 'l':
        return set_mode(st, seq, false);
      case 'n':
        return device_status(st, seq);
      case 'J':
        return erase_display(st, p.get(0, 0));  // selective erase: no protected cells
      case 'K':
        return erase_line(st, p.get(0, 0));
      default:
        return;
    }
  }
  if (seq.private_marker == '>') {
    // Secondary device attributes: terminal type 0 (VT100), the version as
    // one number (0.8.2 is 802; programs compare it as an integer), and 1
    // in the last field, a ROM cartridge number on the hardware terminals
    // that means nothing here.
    if (seq.final == 'c' && p.get(0, 0) == 0)
      st.reply("\x1b[>0;" + std::to_string(base::version_number) + ";1c");
    return;  // XTVERSION and key modifier settings belong elsewhere
  }
}

void csi_dispatch_plain(TermState& st, const Sequence& seq) {
  const Params& p = seq.params;
  const char32_t last_char = std::exchange(st.last_char, 0);
  switch (seq.final) {
    case '@':
      return insert_chars(st, p.at_least(0, 1));
    case 'A':
      return cursor_up(st, p.at_least(0, 1));
    case 'B':
    case 'e':
      return cursor_down(st, p.at_least(0, 1));
    case 'C':
    case 'a':
      return cursor_forward(st, p.at_least(0, 1));
    case 'D':
      return cursor_back(st, p.at_least(0, 1));
    case 'E':
      cursor_down(st, p.at_least(0, 1));
      return carriage_return(st);
    case 'F':
      cursor_up(st, p.at_least(0, 1));
      return carriage_return(st);
    case 'G':
    case '`':
      st.cursor.col = std::min(p.at_least(0, 1), st.cols()) - 1;
      st.cursor.pending_wrap = false;
      return;
    case 'H':
    case 'f': {
      const int line = p.at_least(0, 1) - 1;
      const int col = p.at_least(1, 1) - 1;
      if (st.has(Origin)) return goto_origin_relative(st, line, col);
      // The usual case in place: cursor addressing is as frequent as text in
      // full-screen programs' output.
      st.cursor.line = std::min(line, st.lines() - 1);
      st.cursor.col = std::min(col, st.cols() - 1);
      st.cursor.pending_wrap = false;
      return;
    }
    case 'I':
      return tab_forward(st, p.at_least(0, 1));
    case 'J':
      return erase_display(st, p.get(0, 0));
    case 'K':
      return erase_line(st, p.get(0, 0));
    case 'L':
      return insert_lines(st, p.at_least(0, 1));
    case 'M':
      return delete_lines(st, p.at_least(0, 1));
    case 'P':
      return delete_chars(st, p.at_least(0, 1));
    case 'S':
      return scroll_up(st, st.region_top, st.region_bottom, p.at_least(0, 1));
    case 'T':
      // An explicit 0 scrolls nothing here, unlike SU; five parameters are
      // mouse highlight tracking, which is not supported.
      if (p.count == 0) scroll_down(st, st.region_top, st.region_bottom, 1);
      if (p.count == 1 && p.values[0] > 0) scroll_down(st, st.region_top, st.region_bottom, p.values[0]);
      return;
    case 'X': {
      const int n = std::min(p.at_least(0, 1), st.cols() - st.cursor.col);
      erase_cells(st, st.cursor.line, st.cursor.col, st.cursor.col + n);
      st.cursor.pending_wrap = false;
      return;
    }
    case 'Z':
      return tab_back(st, p.at_least(0, 1));
    case 'b':
      return repeat_last(st, last_char, p.at_least(0, 1));
    case 'c':
      if (p.get(0, 0) == 0) st.reply("\x1b[?6c");
      return;
    case 'd':
      return goto_origin_relative(st, p.at_least(0, 1) - 1, st.cursor.col);
    case 'g':
      return clear_tabs(st, p.get(0, 0));
    case 'h':
      return set_mode(st, seq, true);
    case 'l':
      return set_mode(st, seq, false);
    case 'm':
      return select_graphic_rendition(st, p);
    case 'n':
      return device_status(st, seq);
    case 'r':
      return set_region(st, p);
    case 's':
      return save_cursor(st);
    case 't':
      return window_op(st, p);
    case 'u':
      return restore_cursor(st);
    default:
      return;
  }
}

}  // namespace vt::detail
