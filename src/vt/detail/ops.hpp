#pragma once
// The terminal's behaviour as free functions over TermState: what the parser
// dispatches to and what Term's public calls forward to.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "vt/detail/sequence.hpp"
#include "vt/detail/term_state.hpp"

namespace vt::detail {

// Printing (term_print.cpp).
void print(TermState& st, char32_t c);
// `c` printed n times (REP), stopping once st.work reaches `stop_work`; in
// insert mode each row's room is opened once, so the repeats cost about a
// screen of cells, not a row per character.
void print_repeated(TermState& st, char32_t c, int n, std::uint64_t stop_work);
// Fast path for a run of printable ASCII. Stops at a non-printable byte, a
// non-ASCII charset, insert mode, a template that needs the side table, a
// pending wrap or the right margin; returns the bytes consumed, 0 meaning
// "let the state machine have it".
std::size_t print_ascii_run(TermState& st, std::span<const std::uint8_t> bytes);
// Prints each character as print() would, taking runs that fit the cursor's
// row in one pass (see print_char_run in term_print.cpp).
void print_chars(TermState& st, std::span<const char32_t> chars);
// Fast path for UTF-8 text that fits the cursor's row: decodes and writes
// characters of width 1 and 2 in one pass, as print() would. Stops where
// print_ascii_run does, and at a byte that does not start a well-formed
// character, a C1 control, a zero-width character, one that does not fit
// before the margin, or the last three bytes of the input; returns the bytes
// consumed, 0 meaning "let the other paths have it".
std::size_t print_utf8_cells(TermState& st, std::span<const std::uint8_t> bytes);

// Cursor and scrolling primitives (term_ops.cpp).
void linefeed(TermState& st);  // index, plus CR in LNM mode when `newline_mode` applies
void index(TermState& st);
void reverse_index(TermState& st);
void carriage_return(TermState& st);
void scroll_up(TermState& st, int top, int bottom, int n);
void scroll_down(TermState& st, int top, int bottom, int n);
void goto_pos(TermState& st, int line, int col);  // absolute screen position, clamped
void goto_origin_relative(TermState& st, int line, int col);  // honours origin mode
// Erased cells take the current background. Inline: erasing and inserting
// call it per sequence, and a call returning the twelve-byte cell cost more
// than the sequence's own work.
inline Cell blank_cell(const TermState& st) { return st.cursor.tmpl.cell.blank_with_bg(); }
// Counts the work of touching every cell of the screen once (see TermState::work).
inline void count_screen(TermState& st) {
  st.work += static_cast<std::uint64_t>(st.cols()) * static_cast<std::uint64_t>(st.lines());
}
void erase_cells(TermState& st, int line, int from, int to);
// Blanks the half of a wide character at column x when it lost its other
// half (nothing when x is out of range).
void fix_wide_pair_at(Row& row, int x);
// The same at the given columns only: the callers know where a shift can cut
// a pair. Inline for the usual case, where none of the cells is half of a
// wide character: one predicted branch per insert or delete.
inline void fix_wide_pairs(Row& row, std::initializer_list<int> columns) {
  std::uint16_t flags = 0;
  for (const int x : columns)
    if (x >= 0 && x < row.cols()) flags |= row[x].flags();
  if ((flags & (WideChar | WideCharSpacer)) == 0) return;
  for (const int x : columns) fix_wide_pair_at(row, x);
}
// Lines of the primary screen erased whole (see Term::take_erased_lines):
// its screen, or its history.
void note_erased_screen(TermState& st);
void note_erased_history(TermState& st);
// Drops the selection when an end of it lies on a line `erased(line)` says
// an erasure takes (screen lines, negative in the history): a copy would
// give whatever is printed there next.
template <class Erased>
void drop_selection_where(TermState& st, Erased erased) {
  if (st.selection && (erased(st.selection->start().point.line) || erased(st.selection->end().point.line)))
    st.selection.reset();
}
void save_cursor(TermState& st);
void restore_cursor(TermState& st);
void swap_screen(TermState& st, bool to_alt, bool clear_alt, bool save_restore);
void reset(TermState& st, bool hard);
// Brings the vi cursor back into the buffer after the history or the screen
// shrank under it (clearing, resizing, a screen switch, a lower limit):
// every motion reads the rows at the cursor.
void clamp_vi_cursor(TermState& st);

// Dispatch targets of the parser (term_control.cpp, term_csi.cpp, term_osc.cpp).
void execute(TermState& st, std::uint8_t byte);
void esc_dispatch(TermState& st, const Sequence& seq);
void csi_dispatch(TermState& st, const Sequence& seq);
// csi_dispatch for a sequence without intermediates or a private marker (the
// parser's fast path knows it has neither): only the final byte is looked at.
void csi_dispatch_plain(TermState& st, const Sequence& seq);
// `bel_terminated` picks the terminator of any reply (BEL or ST).
void osc_dispatch(TermState& st, std::string_view payload, bool bel_terminated);
void dcs_dispatch(TermState& st, const Sequence& seq, std::string_view data);

// Modes (term_modes.cpp).
void set_mode(TermState& st, const Sequence& seq, bool on);
void report_mode(TermState& st, const Sequence& seq);

// SGR (term_sgr.cpp).
void select_graphic_rendition(TermState& st, const Params& params);
// The same for a list read straight from a sequence's bytes: `list` is the
// byte after the '[', and bit k of `ends` is set where a parameter ends at
// byte k (a ';' or the final byte); none has more than four digits. Takes
// the usual lists (no underline colour set or changed, extended colours in
// their whole forms) and returns false, having changed nothing, for others.
// Lists of at most SgrMemo::key_bytes bytes are kept in the terminal's SGR
// memo. Eight bytes from `list` on may be read.
bool select_graphic_rendition_list(TermState& st, const std::uint8_t* list, std::uint32_t ends);
std::string current_sgr(const TermState& st);  // for DECRQSS

}  // namespace vt::detail
