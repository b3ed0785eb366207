// The only file that includes RE2.

#include "vt/search.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vt/term.hpp"
#include "vt/term_text.hpp"

namespace vt {
namespace {

std::string translate(std::string_view pattern) {
  std::string out(pattern);
  // RE2 has no 'u' flag; its \b and \B are ASCII-only already.
  for (auto [from, to] : {std::pair{"(?-u:\\b)", "\\b"}, std::pair{"(?-u:\\B)", "\\B"}}) {
    const std::string_view f = from;
    for (std::size_t at = out.find(f); at != std::string::npos; at = out.find(f, at + 2))
      out.replace(at, f.size(), to);
  }
  return out;
}

// The text of one logical line and where each cell's bytes begin.
struct LineText {
  int first_line = 0;
  int last_line = 0;
  std::string text;
  std::vector<Point> cells;            // the cell of each entry in `offsets`
  std::vector<std::uint32_t> offsets;  // byte offset where that cell starts
};

void build_line(const Term& term, int first, int last, LineText& out) {
  out.first_line = first;
  out.last_line = last;
  out.text.clear();
  out.cells.clear();
  out.offsets.clear();
  for (int line = first; line <= last; ++line) {
    const Row& row = term.row(line);
    // The last row stops at its last written cell: trailing blanks of a
    // hard line end are not text.
    const int end = line == last ? row.used() : row.cols();
    for (int x = 0; x < end; ++x) {
      const Cell& c = row[x];
      if (c.has(WideCharSpacer)) continue;
      out.cells.push_back({line, x});
      out.offsets.push_back(static_cast<std::uint32_t>(out.text.size()));
      const char32_t ch = c.ch();
      if (ch < 0x80) {
        out.text += static_cast<char>(ch == 0 ? ' ' : ch);
      } else {
        append_utf8(out.text, ch);
      }
      if (c.has_extra())
        if (const CellExtra* e = row.extra(x))
          for (char32_t z : e->zerowidth) append_utf8(out.text, z);
    }
  }
}

Point cell_at(const LineText& lt, std::size_t byte) {
  auto it = std::upper_bound(lt.offsets.begin(), lt.offsets.end(), static_cast<std::uint32_t>(byte));
  const auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - lt.offsets.begin() - 1, 0));
  return lt.cells[i];
}

bool before(Point a, Point b) { return a.line < b.line || (a.line == b.line && a.col < b.col); }

// All non-empty, non-overlapping matches of the line, in order, each passed
// to `take` until it returns false.
template <class F>
void each_match(const LineText& lt, const re2::RE2& re, F&& take) {
  const re2::StringPiece text(lt.text);
  std::size_t pos = 0;
  re2::StringPiece m;
  while (pos <= text.size() && re.Match(text, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) {
    const auto begin = static_cast<std::size_t>(m.data() - text.data());
    if (m.empty()) {
      pos = begin + 1;
      continue;
    }
    const Match match{cell_at(lt, begin), cell_at(lt, begin + m.size() - 1)};
    if (!take(match)) return;
    pos = begin + m.size();
  }
}

}  // namespace

std::optional<SearchPattern> SearchPattern::compile(std::string_view pattern, std::string* error) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto regex = std::make_shared<re2::RE2>(translate(pattern), options);
  if (!regex->ok()) {
    if (error) *error = regex->error();
    return std::nullopt;
  }
  return SearchPattern(std::move(regex));
}

std::optional<Match> search(const Term& term, const SearchPattern& pattern, Point origin,
                            Direction direction) {
  const int top = -static_cast<int>(term.history_size());
  const int bottom = term.lines() - 1;
  origin.line = std::clamp(origin.line, top, bottom);
  origin.col = std::clamp(origin.col, 0, term.cols() - 1);
  const re2::RE2& re = pattern.regex();
  LineText lt;
  const int origin_first = logical_line_start(term, origin.line);
  int first = origin_first;
  // One pass over every logical line, starting and ending with the origin's:
  // the first visit takes matches on the origin's side, the last the others.
  for (bool wrapped = false;;) {
    const int last = logical_line_end(term, first);
    build_line(term, first, last, lt);
    const bool at_origin = first == origin_first;
    std::optional<Match> found;
    if (direction == Direction::Forward) {
      each_match(lt, re, [&](const Match& m) {
        if (at_origin && !wrapped && before(m.start, origin)) return true;
        if (at_origin && wrapped && !before(m.start, origin)) return false;
        found = m;
        return false;
      });
    } else {
      each_match(lt, re, [&](const Match& m) {
        if (at_origin && !wrapped && before(origin, m.start)) return false;
        if (at_origin && wrapped && !before(origin, m.start)) return true;
        found = m;
        return true;
      });
    }
    if (found) return found;
    if (at_origin && wrapped) return std::nullopt;
    if (direction == Direction::Forward) {
      first = last + 1;
      if (first > bottom) first = top;
    } else {
      first = first - 1 < top ? bottom : first - 1;
      first = logical_line_start(term, first);
    }
    if (first == origin_first) wrapped = true;
  }
}

}  // namespace vt
