// The only file that includes RE2.

#include "vt/search.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <climits>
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

namespace {

// Lines go to the quick miss check in chunks of whole lines of about this
// size, and a step cannot end inside one: a costly pattern (one whose
// automaton outgrows the regex engine's memory, so that it is rebuilt over
// and over or given up for a slow simulation) reads only a megabyte or so a
// second, so a chunk of it costs milliseconds. A fast pattern reads small
// chunks as fast as large ones.
constexpr std::size_t chunk_size = 4 * 1024;

// The number of screen line 0, counting from the first line ever written.
std::int64_t screen_top(const Term& term) {
  return static_cast<std::int64_t>(term.dropped_lines() + term.history_size());
}

}  // namespace

std::optional<Match> search(const Term& term, const SearchPattern& pattern, Point origin,
                            Direction direction) {
  Search s(term, pattern, origin, direction);
  if (s.step(term, {}) != Search::Status::Found) return std::nullopt;
  return s.match();
}

Search::Search(const Term& term, SearchPattern pattern, Point origin, Direction direction)
    : pattern_(std::move(pattern)), direction_(direction), generation_(term.grid().history_generation()) {
  const int top = -static_cast<int>(term.history_size());
  origin.line = std::clamp(origin.line, top, term.lines() - 1);
  origin.col = std::clamp(origin.col, 0, term.cols() - 1);
  const std::int64_t base = screen_top(term);
  origin_line_ = base + origin.line;
  origin_col_ = origin.col;
  end_ = base + term.lines() - 1;
  next_ = pattern_.any_line() ? base + top : base + logical_line_start(term, origin.line);
  if (!pattern_.any_line()) phase_ = Phase::Lines;
}

Search::Status Search::step(const Term& term, const Budget& budget) {
  if (phase_ == Phase::Done) return match_ ? Status::Found : Status::NotFound;
  // A resize or a reflow renumbers the lines even when it ends at the width
  // the search began with, and the other screen has lines of its own.
  if (term.grid().history_generation() != generation_) return Status::Outdated;
  const std::int64_t base = screen_top(term);
  const int top = -static_cast<int>(term.history_size());
  // Lines are numbers from `base` on; a line dropped since the last step
  // lies above `top`.
  const auto here = [base](std::int64_t line) {
    return static_cast<int>(std::clamp<std::int64_t>(line - base, INT_MIN / 2, INT_MAX / 2));
  };
  // The last line the search reads, fixed when it began: were it the
  // screen's bottom now, a program printing faster than the steps read would
  // keep moving the end away, and the search would go on (holding the lock
  // in every step) for as long as the program prints.
  const int last_line = std::min(here(end_), term.lines() - 1);
  const auto finish = [this](std::optional<Match> m) {
    phase_ = Phase::Done;
    match_ = m;
    return m ? Status::Found : Status::NotFound;
  };
  // Every line there was when it began has since been dropped.
  if (last_line < top) return finish(std::nullopt);
  std::size_t spent = 0;
  const auto spent_all = [&] {
    return spent >= budget.bytes ||
           (spent >= budget.min_bytes && std::chrono::steady_clock::now() >= budget.deadline);
  };
  LineText lt;
  if (phase_ == Phase::AnyLine) {
    // One pass over the whole buffer settles a miss, the common case of a
    // query being typed; a hit goes on line by line below. The text goes to
    // the regex in chunks of whole lines: a buffer of the whole scrollback
    // would be grown and faulted in afresh at every keystroke.
    const re2::RE2& any = *pattern_.any_line();
    std::string chunk;
    chunk.reserve(chunk_size + static_cast<std::size_t>(term.cols()) * 4 + 1);
    // A row the output has since joined to the one above is read from the
    // start of its logical line.
    int line = logical_line_start(term, std::max(here(next_), top));
    bool maybe = false;
    while (line <= last_line && !maybe) {
      const int last = logical_line_end(term, line);
      build_line(term, line, last, lt);
      chunk += lt.text;
      chunk += '\n';
      line = last + 1;
      // (Patterns that can match empty text always match here; the
      // line-wise search sorts those out.)
      if (chunk.size() >= chunk_size || line > last_line) {
        maybe = any.Match(chunk, 0, chunk.size(), re2::RE2::UNANCHORED, nullptr, 0);
        spent += chunk.size();
        chunk.clear();
        if (!maybe && line <= last_line && spent_all()) {
          next_ = base + line;
          return Status::Pending;
        }
      }
    }
    if (!maybe) return finish(std::nullopt);
    phase_ = Phase::Lines;
    // (An origin dropped meanwhile is read as the oldest line.)
    next_ = base + logical_line_start(term, std::max(here(origin_line_), top));
    if (spent_all()) return Status::Pending;
  }
  // Every logical line once, starting and ending with the origin's: the
  // first visit takes matches on the origin's side, the last the others.
  const bool forward = direction_ == Direction::Forward;
  for (;;) {
    const Point origin{here(origin_line_), origin_col_};
    int first = here(next_);
    if (first < top) {
      // The lines still to read going up were dropped meanwhile.
      if (!forward && crossed_) return finish(std::nullopt);
      if (!forward) {
        crossed_ = true;
        first = last_line;
      } else {
        first = top;
      }
    }
    first = logical_line_start(term, std::min(first, last_line));
    const int last = logical_line_end(term, first);
    const bool at_origin = first <= origin.line && origin.line <= last;
    // Past the origin from the other side: every line was read.
    if (crossed_ && (forward ? first > origin.line : last < origin.line)) return finish(std::nullopt);
    const bool opening = first_visit_ && at_origin;
    const bool closing = crossed_ && at_origin;
    first_visit_ = false;
    build_line(term, first, last, lt);
    spent += lt.text.size();
    std::optional<Match> found;
    if (forward) {
      each_match(term, lt, pattern_.regex(), [&](const Match& m) {
        if (opening && before(m.start, origin)) return true;
        if (closing && !before(m.start, origin)) return false;
        found = m;
        return false;
      });
    } else {
      each_match(term, lt, pattern_.regex(), [&](const Match& m) {
        if (opening && before(origin, m.start)) return false;
        if (closing && !before(origin, m.start)) return true;
        found = m;
        return true;
      });
    }
    if (found || closing) return finish(found);
    int following;
    if (forward) {
      following = last + 1;
      if (following > last_line) {
        if (crossed_) return finish(std::nullopt);
        crossed_ = true;
        following = top;
      }
    } else if (first - 1 < top) {
      if (crossed_) return finish(std::nullopt);
      crossed_ = true;
      following = logical_line_start(term, last_line);
    } else {
      following = logical_line_start(term, first - 1);
    }
    next_ = base + following;
    if (spent_all()) return Status::Pending;
  }
}

}  // namespace vt
