// The vi-mode cursor: its motions over the grid, keeping it visible, and the
// selection following it.

#include "vt/vi_mode.hpp"

#include <algorithm>
#include <string>

#include "vt/term.hpp"
#include "vt/term_text.hpp"

namespace vt {
namespace {

// Works out where each vi-mode motion puts the cursor, reading the grid and changing nothing.
// apply_vi_motion computes the simple moves from line and column limits and hands word and bracket
// moves to helpers, which walk the buffer through Walker::step and sort what Walker::at reads with
// classify. Lines run from minus the history size up to lines() - 1, so negative lines are
// scrollback.
enum class CharClass { Blank, Separator, Word };

CharClass classify(char32_t c, std::u32string_view separators) {
  // Tested before the separators, so a space listed among them still counts as blank.
  if (c == U' ' || c == U'\t' || c == 0) return CharClass::Blank;
  if (separators.find(c) != std::u32string_view::npos) return CharClass::Separator;
  return CharClass::Word;
}

struct Walker {
  const Term& term;
  int top() const { return -static_cast<int>(term.history_size()); }
  int bottom() const { return term.lines() - 1; }

  char32_t at(Point p) const {
    const Cell& c = term.row(p.line)[p.col];
    // Either half of a wide character reads as that character, so both halves get the same class.
    if (c.has(WideCharSpacer) && p.col > 0) return term.row(p.line)[p.col - 1].ch();
    return c.ch();
  }
  // One cell in reading order across every line; a hard line break reads as
  // a blank between the lines. False at the ends of the buffer.
  bool step(Point& p, int dir, bool& crossed_break) const {
    crossed_break = false;
    // Moves a copy, so p is untouched when the buffer ends.
    Point q = p;
    do {
      q.col += dir;
      if (q.col < 0) {
        if (q.line <= top()) return false;
        --q.line;
        q.col = term.cols() - 1;
        // The wrap flag belongs to the upper row of the two: it is read after moving up here, but
        // before moving down below.
        crossed_break = !term.row(q.line).wrapped();
      } else if (q.col >= term.cols()) {
        if (q.line >= bottom()) return false;
        crossed_break = !term.row(q.line).wrapped();
        ++q.line;
        q.col = 0;
      }
    } while (term.row(q.line)[q.col].has(WideCharSpacer));
    p = q;
    return true;
  }
  CharClass kind(Point p, std::u32string_view seps) const { return classify(at(p), seps); }
};

// Start of the next word (dir 1) or of the previous word (dir -1).
Point word_start_motion(const Walker& w, Point p, int dir, std::u32string_view seps) {
  bool brk = false;
  if (dir > 0) {
    const CharClass start = w.kind(p, seps);
    Point q = p;
    // Leave the current word (a run of one class), then skip blanks.
    while (w.step(q, 1, brk)) {
      const CharClass k = w.kind(q, seps);
      // A separator is a word alone, so any step leaves it; a hard break ends a run even when the
      // class stays the same.
      if (brk || k != start || start == CharClass::Separator) {
        if (k != CharClass::Blank) return q;
        break;
      }
    }
    // In "ab  cd" from column 0, q stops on the blank at 2 and r goes on to 4.
    if (w.kind(q, seps) == CharClass::Blank) {
      Point r = q;
      while (w.step(r, 1, brk)) {
        if (w.kind(r, seps) != CharClass::Blank) return r;
      }
      return p;
    }
    // Reached when the current word runs to the end of the buffer: the result is its last cell.
    return q;
  }
  // Backwards: skip blanks to the left, then go to the start of that word.
  Point q = p;
  // Stepping first makes a cursor already on a word's start go to the word before.
  if (!w.step(q, -1, brk)) return p;
  while (w.kind(q, seps) == CharClass::Blank) {
    if (!w.step(q, -1, brk)) return p;
  }
  const CharClass k = w.kind(q, seps);
  if (k == CharClass::Separator) return q;
  // r scouts one cell ahead; q stays on the last cell known to belong to the word.
  Point r = q;
  while (w.step(r, -1, brk) && !brk && w.kind(r, seps) == k) q = r;
  return q;
}

// End of the current or next word (dir 1), or of the previous word (dir -1).
Point word_end_motion(const Walker& w, Point p, int dir, std::u32string_view seps) {
  bool brk = false;
  if (dir > 0) {
    Point q = p;
    // Leaves the current cell first, so from a word's end the search goes on to the next word: in
    // "ab cd", column 1 leads to 4.
    if (!w.step(q, 1, brk)) return p;
    while (w.kind(q, seps) == CharClass::Blank) {
      if (!w.step(q, 1, brk)) return p;
    }
    const CharClass k = w.kind(q, seps);
    if (k == CharClass::Separator) return q;
    Point r = q;
    while (w.step(r, 1, brk) && !brk && w.kind(r, seps) == k) q = r;
    return q;
  }
  const CharClass start = w.kind(p, seps);
  Point q = p;
  while (w.step(q, -1, brk)) {
    const CharClass k = w.kind(q, seps);
    // The first cell outside the current run ends the previous word, unless it is blank; then the
    // blanks are skipped too.
    if (brk || k != start || start == CharClass::Separator) {
      if (k != CharClass::Blank) return q;
      Point r = q;
      while (w.step(r, -1, brk)) {
        if (w.kind(r, seps) != CharClass::Blank) return r;
      }
      return p;
    }
  }
  return p;
}

Point bracket_motion(const Walker& w, Point p) {
  // Paired by index: open[i] and close[i] must stay mates.
  static constexpr std::u32string_view open = U"([{<", close = U")]}>";
  const char32_t c = w.at(p);
  int dir = 0;
  char32_t mate = 0;
  if (auto i = open.find(c); i != std::u32string_view::npos) {
    dir = 1;
    mate = close[i];
  } else if (auto j = close.find(c); j != std::u32string_view::npos) {
    dir = -1;
    mate = open[j];
  } else {
    return p;
  }
  int depth = 0;
  bool brk = false;
  Point q = p;
  while (w.step(q, dir, brk)) {
    const char32_t d = w.at(q);
    if (d == c) ++depth;
    // Zero is tested before the decrement. In "(a(b)c)" from column 0, depth is 1 at column 4,
    // which closes the inner pair, and 0 at column 6, the match.
    if (d == mate && depth-- == 0) return q;
  }
  return p;
}

bool empty_line(const Term& term, int line) {
  const Row& row = term.row(line);
  // Cells from used() on are taken as blank without being read.
  for (int x = 0; x < row.used(); ++x)
    if (row[x].ch() != U' ') return false;
  return true;
}

// Offset of the first non-blank cell of the logical line holding `line`,
// counted in cells from its first row.
int first_occupied(const Term& term, int line) {
  const int first = logical_line_start(term, line);
  const int last = logical_line_end(term, line);
  for (int l = first; l <= last; ++l) {
    const Row& row = term.row(l);
    for (int x = 0; x < term.cols(); ++x)
      if (row[x].ch() != U' ' && !row[x].has(WideCharSpacer)) return (l - first) * term.cols() + x;
  }
  // A wholly blank logical line gives its very first cell.
  return 0;
}

// Looks at this row alone, whether or not it is wrapped; a blank row gives column 0.
int first_occupied_in_row(const Term& term, int line) {
  const Row& row = term.row(line);
  for (int x = 0; x < term.cols(); ++x)
    if (row[x].ch() != U' ' && !row[x].has(WideCharSpacer)) return x;
  return 0;
}

}  // namespace

Point apply_vi_motion(const Term& term, Point p, ViMotion motion) {
  const Walker w{term};
  // Owns the decoded text that the helpers view during this call.
  const std::u32string seps = decode_utf8(term.options().semantic_escape_chars);
  const int top = w.top();
  const int bottom = w.bottom();
  const int cols = term.cols();
  // With a display offset of 10 and 24 lines, the view spans lines -10 to 13.
  const int view_top = -static_cast<int>(term.display_offset());
  const int view_bottom = view_top + term.lines() - 1;
  switch (motion) {
    // Stops at the oldest history line, not at the view's top, so the result can lie outside the
    // view.
    case ViMotion::Up: return {std::max(p.line - 1, top), p.col};
    case ViMotion::Down: return {std::min(p.line + 1, bottom), p.col};
    case ViMotion::Left: return {p.line, std::max(p.col - 1, 0)};
    case ViMotion::Right: return {p.line, std::min(p.col + 1, cols - 1)};
    case ViMotion::First: return {logical_line_start(term, p.line), 0};
    case ViMotion::Last: return {logical_line_end(term, p.line), cols - 1};
    case ViMotion::FirstOccupied: {
      const int offset = first_occupied(term, p.line);
      // With 80 columns, offset 82 is column 2 of the second row.
      return {logical_line_start(term, p.line) + offset / cols, offset % cols};
    }
    case ViMotion::High: return {view_top, first_occupied_in_row(term, view_top)};
    case ViMotion::Middle: {
      const int line = view_top + (view_bottom - view_top) / 2;
      return {line, first_occupied_in_row(term, line)};
    }
    case ViMotion::Low: return {view_bottom, first_occupied_in_row(term, view_bottom)};
    case ViMotion::SemanticLeft: return word_start_motion(w, p, -1, seps);
    case ViMotion::SemanticRight: return word_start_motion(w, p, 1, seps);
    case ViMotion::SemanticLeftEnd: return word_end_motion(w, p, -1, seps);
    case ViMotion::SemanticRightEnd: return word_end_motion(w, p, 1, seps);
    // Without separators only blanks and hard breaks end words, so "a,b" is one word.
    case ViMotion::WordLeft: return word_start_motion(w, p, -1, U"");
    case ViMotion::WordRight: return word_start_motion(w, p, 1, U"");
    case ViMotion::WordLeftEnd: return word_end_motion(w, p, -1, U"");
    case ViMotion::WordRightEnd: return word_end_motion(w, p, 1, U"");
    case ViMotion::Bracket: return bracket_motion(w, p);
    case ViMotion::ParagraphUp: {
      // Leaves the run of empty lines the cursor may be on, then stops at the next empty line or
      // at the top line, empty or not.
      int line = p.line;
      while (line > top && empty_line(term, line)) --line;
      while (line > top && !empty_line(term, line)) --line;
      return {line, 0};
    }
    case ViMotion::ParagraphDown: {
      int line = p.line;
      while (line < bottom && empty_line(term, line)) ++line;
      while (line < bottom && !empty_line(term, line)) ++line;
      return {line, 0};
    }
  }
  // Every case above returns, so only a value outside the enumerators gets here.
  return p;
}

}  // namespace vt
