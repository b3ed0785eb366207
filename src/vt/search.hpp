#pragma once
// Regular-expression search over the scrollback and the screen. One logical
// line (rows joined where they wrap) is searched at a time, so no match
// crosses a hard line break.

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

}  // namespace vt
