// C0 control characters and escape sequences (ESC followed by a final byte).

#include <algorithm>

#include "vt/detail/ops.hpp"

namespace vt::detail {
namespace {

// A pending wrap stays pending: the next character still wraps first.
void horizontal_tab(TermState& st, int count) {
  Cursor& cur = st.cursor;
  const int cols = st.cols();
  while (count-- > 0 && cur.col < cols - 1) {
    do {
      ++cur.col;
    } while (cur.col < cols - 1 && !st.tabs[static_cast<std::size_t>(cur.col)]);
  }
}

Charset charset_for(std::uint8_t final) {
  switch (final) {
    case '0':
      return Charset::DecSpecialGraphics;
    case 'A':
      return Charset::Uk;
    default:
      return Charset::Ascii;  // 'B' and every set we do not draw differently
  }
}

void screen_alignment(TermState& st) {
  count_screen(st);
  st.region_top = 0;
  st.region_bottom = st.lines();
  st.set(Origin, false);
  Cell e;
  e.set_ch(U'E');
  for (int y = 0; y < st.lines(); ++y) {
    Row& row = st.grid().screen_row(y);
    row.reset(Cell{});
    std::fill(row.cells().begin(), row.cells().end(), e);
    row.mark_used(st.cols());
  }
  st.count_rows_worked(st.lines());
  goto_pos(st, 0, 0);
}

}  // namespace

void execute(TermState& st, std::uint8_t byte) {
  st.last_char = 0;
  switch (byte) {
    case 0x07:
      st.emit(Bell{});
      break;
    case 0x08:  // BS: from a pending wrap it still moves back one column
      st.cursor.pending_wrap = false;
      if (st.cursor.col > 0) --st.cursor.col;
      break;
    case 0x09:
      horizontal_tab(st, 1);
      break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      linefeed(st);
      break;
    case 0x0D:
      carriage_return(st);
      break;
    case 0x0E:  // SO: G1 into GL
      st.charsets.gl = 1;
      break;
    case 0x0F:  // SI: G0 into GL
      st.charsets.gl = 0;
      break;
    default:
      break;  // other C0 controls do nothing
  }
}

void esc_dispatch(TermState& st, const Sequence& seq) {
  st.last_char = 0;
  const std::uint8_t inter = seq.intermediate();
  if (seq.intermediate_count > 1) return;
  if (inter >= '(' && inter <= '+') {  // designate G0..G3
    st.charsets.g[static_cast<std::size_t>(inter - '(')] = charset_for(seq.final);
    return;
  }
  if (inter == '#') {
    if (seq.final == '8') screen_alignment(st);
    return;
  }
  if (inter != 0) return;
  switch (seq.final) {
    case '7':
      save_cursor(st);
      break;
    case '8':
      restore_cursor(st);
      break;
    case 'D':
      index(st);
      break;
    case 'E':
      index(st);
      carriage_return(st);
      break;
    case 'H':
      st.tabs[static_cast<std::size_t>(st.cursor.col)] = true;
      break;
    case 'M':
      reverse_index(st);
      break;
    case 'N':
      st.charsets.single_shift = 2;
      break;
    case 'O':
      st.charsets.single_shift = 3;
      break;
    case 'n':
      st.charsets.gl = 2;
      break;
    case 'o':
      st.charsets.gl = 3;
      break;
    case 'c':
      reset(st, true);
      break;
    case '=':
      st.set(AppKeypad, true);
      break;
    case '>':
      st.set(AppKeypad, false);
      break;
    default:
      break;  // ESC \ (string terminator) and unknown finals
  }
}

}  // namespace vt::detail
