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

// The text of one logical line; which cell a byte belongs to is worked out
// again only for matches, so a search that misses builds no map.
struct LineText {
  int first_line = 0;
  int last_line = 0;
  std::string text;
};

int end_of(const Row& row, int line, int last) { return line == last ? row.used() : row.cols(); }

void build_line(const Term& term, int first, int last, LineText& out) {
  out.first_line = first;
  out.last_line = last;
  out.text.clear();
  for (int line = first; line <= last; ++line) {
    if (line < 0) {
      // History lines are read in their stored form, without the cells.
      const CompactLine& stored = term.grid().history_line(line);
      stored.append_text(out.text);
      if (line != last) out.text.append(static_cast<std::size_t>(std::max(term.cols() - stored.used(), 0)), ' ');
      continue;
    }
    const Row& row = term.row(line);
    const int end = end_of(row, line, last);
    // Plain ASCII cells, by far the most common, go straight into the text.
    std::size_t base = out.text.size();
    out.text.resize(base + static_cast<std::size_t>(end));
    char* p = out.text.data() + base;
    int x = 0;
    for (; x < end; ++x) {
      const Cell& c = row[x];
      const char32_t ch = c.ch();
      if (ch >= 0x80 || c.has_extra() || c.is_wide_filler()) break;
      *p++ = static_cast<char>(ch == 0 ? ' ' : ch);
    }
    out.text.resize(base + static_cast<std::size_t>(x));
    for (; x < end; ++x) row.append_text(out.text, x);
  }
}

// Byte offsets of a line's text turned into its cells, walking on from the
// last offset asked for: a line's matches come in order, and a walk from the
// line's start for each made a search of a long line cost its matches times
// its length.
class CellCursor {
 public:
  CellCursor(const Term& term, const LineText& lt) : term_(term), lt_(lt), line_(lt.first_line) {}

  // The cell whose text holds `byte`, else the line's last cell; `byte` never
  // less than the one asked before.
  Point at(std::size_t byte) {
    while (line_ <= lt_.last_line) {
      const Row& row = term_.row(line_);
      const int end = end_of(row, line_, lt_.last_line);
      for (; x_ < end; ++x_) {
        if (row[x_].has(WideCharSpacer)) continue;
        scratch_.clear();
        row.append_text(scratch_, x_);
        last_ = {line_, x_};
        if (byte < start_ + scratch_.size()) return last_;
        start_ += scratch_.size();
      }
      if (line_ == lt_.last_line) break;
      ++line_;
      x_ = 0;
    }
    return last_;
  }

 private:
  const Term& term_;
  const LineText& lt_;
  int line_;
  int x_ = 0;
  std::size_t start_ = 0;  // where the text of cell (line_, x_) starts
  Point last_{lt_.first_line, 0};
  std::string scratch_;
};

bool before(Point a, Point b) { return a.line < b.line || (a.line == b.line && a.col < b.col); }

// All non-empty, non-overlapping matches of the line, in order, each passed
// to `take` until it returns false.
template <class F>
void each_match(const Term& term, const LineText& lt, const re2::RE2& re, F&& take) {
  const re2::StringPiece text(lt.text);
  CellCursor cells(term, lt);
  std::size_t pos = 0;
  re2::StringPiece m;
  while (pos <= text.size() && re.Match(text, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) {
    const auto begin = static_cast<std::size_t>(m.data() - text.data());
    if (m.empty()) {
      pos = begin + 1;
      continue;
    }
    const Point start = cells.at(begin);
    const Match match{start, cells.at(begin + m.size() - 1)};
    if (!take(match)) return;
    pos = begin + m.size();
  }
}

}  // namespace

base::Result<SearchPattern, std::string> SearchPattern::compile(std::string_view pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto regex = std::make_shared<re2::RE2>(translate(pattern), options);
  if (!regex->ok()) return regex->error();
  re2::RE2::Options joined = options;
  joined.set_never_nl(true);
  auto any_line = std::make_shared<re2::RE2>("(?m)" + translate(pattern), joined);
  if (!any_line->ok()) any_line.reset();
  return SearchPattern(std::move(regex), std::move(any_line));
}

std::optional<Match> search(const Term& term, const SearchPattern& pattern, Point origin,
                            Direction direction) {
  const int top = -static_cast<int>(term.history_size());
  const int bottom = term.lines() - 1;
  origin.line = std::clamp(origin.line, top, bottom);
  origin.col = std::clamp(origin.col, 0, term.cols() - 1);
  const re2::RE2& re = pattern.regex();
  LineText lt;
  if (const re2::RE2* any = pattern.any_line()) {
    // One pass over the whole buffer settles a miss, the common case of a
    // query being typed; a hit goes on line by line below. The text goes to
    // the regex in chunks of whole lines: a buffer of the whole scrollback
    // would be grown and faulted in afresh at every keystroke.
    constexpr std::size_t chunk_size = 64 * 1024;
    std::string chunk;
    chunk.reserve(chunk_size + static_cast<std::size_t>(term.cols()) * 4 + 1);
    bool maybe = false;
    for (int line = top; line <= bottom && !maybe;) {
      const int last = logical_line_end(term, line);
      build_line(term, line, last, lt);
      chunk += lt.text;
      chunk += '\n';
      line = last + 1;
      // (Patterns that can match empty text always match here; the
      // line-wise search sorts those out.)
      if (chunk.size() >= chunk_size || line > bottom) {
        maybe = any->Match(chunk, 0, chunk.size(), re2::RE2::UNANCHORED, nullptr, 0);
        chunk.clear();
      }
    }
    if (!maybe) return std::nullopt;
  }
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
      each_match(term, lt, re, [&](const Match& m) {
        if (at_origin && !wrapped && before(m.start, origin)) return true;
        if (at_origin && wrapped && !before(m.start, origin)) return false;
        found = m;
        return false;
      });
    } else {
      each_match(term, lt, re, [&](const Match& m) {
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
