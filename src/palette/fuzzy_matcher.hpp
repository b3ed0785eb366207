#pragma once
// FuzzyMatcher: ranks a candidate text against a query. The candidate
// matches when the query's characters appear in it in order, without regard
// to case; the score rewards matches at word starts and consecutive runs and
// punishes gaps and long candidates. The matched character positions come
// back for highlighting.
//
// Both sides fold case by one per-character rule (ASCII capitals to small
// letters, U+00C0 and up through the simple lower-case mapping), so every
// text matches itself. White space in the query is dropped: "git st" matches
// like "gitst".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::palette {

// The best alignment is found over a pattern × candidate matrix. Past this
// many cells (4 MB of back-pointers) a candidate is scored on its earliest
// match instead, in one walk that stores nothing, so a long pasted query or
// a huge candidate costs time linear in the candidate and the scratch never
// grows past a few times the cap.
inline constexpr std::size_t max_scored_cells = std::size_t{1} << 20;

struct FuzzyMatch {
  std::int32_t score = 0;
  // One candidate character index per pattern character, increasing.
  std::vector<std::size_t> positions;
  friend bool operator==(const FuzzyMatch&, const FuzzyMatch&) = default;
};

class FuzzyMatcher {
 public:
  explicit FuzzyMatcher(std::string_view query);

  // Nothing when the candidate does not match. An empty query matches every
  // candidate with score 0 and no positions. Not const: the scratch storage
  // is reused from call to call and only grows.
  std::optional<FuzzyMatch> score(std::string_view candidate);

  // The folded query characters, white space removed.
  const std::u32string& pattern() const { return pattern_; }

 private:
  std::u32string pattern_;
  // Per candidate character: its folded form and its bonus; per pattern
  // character: the earliest and the latest column it can match in.
  std::u32string low_;
  std::vector<std::int32_t> bonus_;
  std::vector<std::size_t> first_, last_;
  // The previous and the current row of scores, and every row's back-pointers.
  std::vector<std::int32_t> previous_, current_;
  std::vector<std::uint32_t> back_;
};

}  // namespace zelta::palette
