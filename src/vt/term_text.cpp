/*
 * Finds word and logical-line bounds on the terminal grid and turns cell ranges into UTF-8 text.
 * Both rest on the wrap flag of a row, which says that its text goes on in the row below. The word
 * functions walk cell by cell through step and char_at, while the text functions gather rows
 * through append_bounds or row_text. The capped versions collect slightly more than allowed, then
 * finish_cut trims the result and records whether anything was lost.
 */
#include "vt/term_text.hpp"

#include <algorithm>
#include <limits>

#include "unicode/utf8.hpp"
#include "vt/term.hpp"

namespace vt {
namespace {

// A cell holding character 0 counts as blank, so it ends a word even when the separator list is
// empty.
bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == 0; }

bool is_separator(char32_t c, std::u32string_view separators) {
  return is_blank(c) || separators.find(c) != std::u32string_view::npos;
}

void rtrim(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// Steps one cell left or right in reading order, over wide-character spacers
// and the blank a wide character left where it wrapped, crossing into the
// neighbouring row only where the rows are wrapped.
bool step(const Term& term, Point& p, int dir) {
  const int cols = term.cols();
  // History rows have negative numbers: with 100 of them the oldest is -100, and row 0 is the
  // first below the history.
  const int top = -static_cast<int>(term.history_size());
  // The walk uses a copy, so p is unchanged when the step fails.
  Point q = p;
  for (;;) {
    q.col += dir;
    if (q.col < 0) {
      // The flag sits on the upper row of a pair: going left asks the row above, going right asks
      // the current one.
      if (q.line - 1 < top || !term.row(q.line - 1).wrapped()) return false;
      --q.line;
      q.col = cols - 1;
    } else if (q.col >= cols) {
      if (!term.row(q.line).wrapped() || q.line + 1 >= term.lines()) return false;
      ++q.line;
      q.col = 0;
    }
    if (!term.row(q.line)[q.col].is_wide_filler()) break;
  }
  p = q;
  return true;
}

char32_t char_at(const Term& term, Point p) {
  const Cell& c = term.row(p.line)[p.col];
  return c.has(WideCharSpacer) && p.col > 0 ? term.row(p.line)[p.col - 1].ch() : c.ch();
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode_utf8(text, i);
    out.push_back(d.ch);
    i += d.length;
  }
  return out;
}


// The wrap flags are read off the grid, which keeps them for history lines
// without turning those back into cells.
int logical_line_start(const Term& term, int line) {
  const int top = -static_cast<int>(term.history_size());
  while (line > top && term.grid().wrapped(line - 1)) --line;
  return line;
}

int logical_line_end(const Term& term, int line) {
  while (line + 1 < term.lines() && term.grid().wrapped(line)) ++line;
  return line;
}

Point word_start(const Term& term, Point p, std::u32string_view separators) {
  if (term.row(p.line)[p.col].has(WideCharSpacer) && p.col > 0) --p.col;
  if (is_separator(char_at(term, p), separators)) return p;
  Point q = p;
  while (step(term, q, -1) && !is_separator(char_at(term, q), separators)) p = q;
  return p;
}

Point word_end(const Term& term, Point p, std::u32string_view separators) {
  const Row& row = term.row(p.line);
  if (row[p.col].has(WideChar) && p.col + 1 < term.cols()) ++p.col;
  if (is_separator(char_at(term, p), separators)) return p;
  Point q = p;
  while (step(term, q, 1) && !is_separator(char_at(term, q), separators)) {
    p = q;
    // p moves onto the spacer so the range covers both halves of a wide character; q stays on the
    // first half, and its next step passes over the spacer.
    if (term.row(p.line)[p.col].has(WideChar) && p.col + 1 < term.cols()) ++p.col;
  }
  return p;
}

std::string row_text(const Term& term, int line, int c0, int c1) {
  const Row& row = term.row(line);
  std::string out;
  // Columns outside the row are clamped; a range left empty by this gives an empty string.
  c0 = std::max(c0, 0);
  c1 = std::min(c1, term.cols() - 1);
  for (int x = c0; x <= c1; ++x) row.append_text(out, x);
  rtrim(out);
  return out;
}

namespace {

// bounds_to_string that stops once `max_bytes` are written.
void append_bounds(const Term& term, Point start, Point end, std::size_t max_bytes, std::string& out) {
  const int cols = term.cols();
  // The size is checked between rows only, so the text can overshoot the limit by the rest of a
  // row.
  for (int line = start.line; line <= end.line && out.size() < max_bytes; ++line) {
    const int c0 = line == start.line ? start.col : 0;
    const int c1 = line == end.line ? end.col : cols - 1;
    const Row& row = term.row(line);
    const bool continues = row.wrapped() && c1 == cols - 1 && line < end.line;
    if (continues) {
      // A wrapped row keeps its trailing blanks: they are part of the text.
      for (int x = c0; x <= c1; ++x) row.append_text(out, x);
    } else {
      out += row_text(term, line, c0, c1);
      if (line < end.line) out += '\n';
    }
  }
}

// One byte past the cap tells a text that only just fits from a longer one.
std::size_t read_limit(std::size_t max_bytes) {
  // Adding one to the largest value would wrap to 0 and stop the loop before its first row.
  return max_bytes == std::numeric_limits<std::size_t>::max() ? max_bytes : max_bytes + 1;
}

void finish_cut(CutText& result, std::size_t max_bytes) {
  // Must be read before the resize. With a cap of 10, collection goes on until 11 bytes: a text of
  // exactly 10 is not cut, one of 11 is.
  result.cut = result.text.size() > max_bytes;
  result.text.resize(unicode::whole_characters_prefix(result.text, max_bytes));
}

}  // namespace

std::string bounds_to_string(const Term& term, Point start, Point end) {
  std::string out;
  append_bounds(term, start, end, std::numeric_limits<std::size_t>::max(), out);
  return out;
}

CutText bounds_to_string(const Term& term, Point start, Point end, std::size_t max_bytes) {
  CutText result;
  append_bounds(term, start, end, read_limit(max_bytes), result.text);
  finish_cut(result, max_bytes);
  return result;
}

std::string selection_to_string(const Term& term) {
  return selection_to_string(term, std::numeric_limits<std::size_t>::max()).text;
}

CutText selection_to_string(const Term& term, std::size_t max_bytes) {
  CutText result;
  std::string& out = result.text;
  const auto& selection = term.selection();
  if (!selection) return result;
  const auto range = selection->to_range(term);
  if (!range) return result;
  const std::size_t limit = read_limit(max_bytes);
  switch (selection->kind()) {
    case SelectionKind::Block:
      // Each row gives the same columns, trimmed, and wrapped rows are still split by a newline.
      for (int line = range->start.line; line <= range->end.line && out.size() < limit; ++line) {
        out += row_text(term, line, range->start.col, range->end.col);
        if (line < range->end.line) out += '\n';
      }
      break;
    case SelectionKind::Lines:
      append_bounds(term, range->start, range->end, limit, out);
      // This newline counts towards the cap: 10 bytes of text under a cap of 10 become 11 and are
      // reported as cut.
      out += '\n';
      break;
    default:
      append_bounds(term, range->start, range->end, limit, out);
      break;
  }
  finish_cut(result, max_bytes);
  return result;
}

}  // namespace vt
