#pragma once
// Regular-expression search over the scrollback and the screen. One logical
// line (rows joined where they wrap) is searched at a time, so no match
// crosses a hard line break.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "vt/point.hpp"

namespace re2 {
class RE2;
}

namespace vt {

class Term;

// Inclusive cells of a match.
struct Match {
  Point start;
  Point end;
  friend bool operator==(const Match&, const Match&) = default;
};

enum class Direction : std::uint8_t { Forward, Backward };

class SearchPattern {
 public:
  // The pattern in RE2 syntax, plus "(?-u:\b)" and "(?-u:\B)", which mean
  // RE2's own (ASCII) word boundaries. A pattern that does not compile or is
  // too large fails with RE2's reason.
  static base::Result<SearchPattern, std::string> compile(std::string_view pattern);

  const re2::RE2& regex() const { return *regex_; }
  // The same pattern over many lines joined by "\n", never matching across
  // one: a quick test of whether any line matches at all.
  const re2::RE2* any_line() const { return any_line_.get(); }

 private:
  SearchPattern(std::shared_ptr<const re2::RE2> regex, std::shared_ptr<const re2::RE2> any_line)
      : regex_(std::move(regex)), any_line_(std::move(any_line)) {}
  std::shared_ptr<const re2::RE2> regex_;
  std::shared_ptr<const re2::RE2> any_line_;
};

// The first match at or after `origin` (Forward), or the last match starting
// at or before it (Backward), over the whole buffer; past either end the
// search wraps around to the other. Empty matches are never returned.
std::optional<Match> search(const Term& term, const SearchPattern& pattern, Point origin,
                            Direction direction);

// The same search done a share at a time, so that a costly pattern over a
// long history need not hold the terminal's lock, nor the caller's thread,
// until it ends: each step works through at most its budget and the caller
// may let the lock go between steps. Lines are followed by their number
// counted from the first line ever written (dropped plus history lines), so
// output that scrolls or drops lines between steps moves nothing under the
// search, but for rows below a scroll region at the top, which stay put
// while the region's lines go into the history: the search may read a
// region row where such a row was. It reads the lines there were when it began and no others: a
// forward search wraps to the top at what was then the last line, and what
// is printed after it began waits for the next search. A resize or reflow
// (even one back to the same width) or a switch of screen renumbers every
// line, and the search then reports itself outdated.
class Search {
 public:
  enum class Status : std::uint8_t { Found, NotFound, Pending, Outdated };
  struct Budget {
    // Text handed to the regex; a step ends at the first line or chunk
    // that reaches it, so it is overrun by at most one of those.
    std::size_t bytes = std::numeric_limits<std::size_t>::max();
    // Looked at only once `min_bytes` went through, so a small buffer is
    // always searched in one step however slow the machine is right now.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::size_t min_bytes = 0;
  };

  Search(const Term& term, SearchPattern pattern, Point origin, Direction direction);
  // Goes on from where the last step stopped, over the terminal as it is now.
  Status step(const Term& term, const Budget& budget);
  // The match of a step that returned Found, in the line numbers of the
  // terminal that step saw.
  const std::optional<Match>& match() const { return match_; }

 private:
  enum class Phase : std::uint8_t { AnyLine, Lines, Done };
  SearchPattern pattern_;
  Direction direction_;
  Phase phase_ = Phase::AnyLine;
  std::uint64_t generation_;  // the grid's history generation it began with
  std::int64_t origin_line_;  // counted from the first line ever written
  int origin_col_;
  std::int64_t end_;   // the screen's last line when it began, in the same count
  std::int64_t next_;  // the next line to read, in the same count
  bool first_visit_ = true;  // the origin's own line, read first
  bool crossed_ = false;     // went past one end and on from the other
  std::optional<Match> match_;
};

}  // namespace vt
