#pragma once
// Reading text off the grid: words, logical (wrapped) lines, ranges of
// cells as UTF-8, and the selection as the copy commands want it.

#include <cstddef>
#include <string>
#include <string_view>

#include "unicode/utf8.hpp"
#include "vt/point.hpp"
#include "vt/selection.hpp"

namespace vt {

class Term;

std::u32string decode_utf8(std::string_view text);
using unicode::append_utf8;

// First and last line of the logical line (rows joined by wrapping) holding `line`.
int logical_line_start(const Term& term, int line);
int logical_line_end(const Term& term, int line);

// The ends of the word around `p`; words are broken by `separators` and by
// blank cells, and continue across wrapped rows. A separator is a word alone.
Point word_start(const Term& term, Point p, std::u32string_view separators);
Point word_end(const Term& term, Point p, std::u32string_view separators);

// Cells c0..c1 of one row as UTF-8 (wide characters once, combining
// characters after their base), trailing whitespace removed.
std::string row_text(const Term& term, int line, int c0, int c1);
// A text read off the grid up to a cap (cut at a character boundary): a
// whole long history would otherwise be built in full under the terminal's
// lock. `cut` says that there was more.
struct CutText {
  std::string text;
  bool cut = false;
};

// The text from start to end (inclusive): rows joined by "\n" unless a row
// wraps onto the next; trailing blanks of rows that do not wrap removed.
std::string bounds_to_string(const Term& term, Point start, Point end);
CutText bounds_to_string(const Term& term, Point start, Point end, std::size_t max_bytes);
// The selection as copied: block selections row by row, line selections with
// a final "\n"; empty when there is no selection or it covers nothing.
std::string selection_to_string(const Term& term);
CutText selection_to_string(const Term& term, std::size_t max_bytes);

}  // namespace vt
