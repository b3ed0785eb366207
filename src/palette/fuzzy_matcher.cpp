#include "palette/fuzzy_matcher.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace zelta::palette {
namespace {

constexpr std::int32_t word_start_bonus = 16;  // first character, or after a separator
constexpr std::int32_t inner_bonus = 10;       // after a letter or digit
constexpr std::int32_t consecutive_bonus = 8;  // right after the previous match
// One point per skipped character between matches; one per 8 characters of
// candidate length, subtracted at the end.
constexpr std::int32_t length_divisor = 8;
constexpr std::int32_t unreachable = std::numeric_limits<std::int32_t>::min();

// The one folding rule of both sides. The query used to take the full
// lower-case mapping while candidates took the simple one, so "İ" became
// i + U+0307 in the query and missed the "i" it folds to in the candidate.
char32_t fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  if (c < 0xC0) return c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0;
}

// The next character of a candidate and its byte length: ASCII bytes
// directly, the rest decoded.
unicode::Decoded next_character(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) [[likely]]
    return {b, 1};
  return unicode::decode_utf8(text, i);
}

// Whether the pattern is a subsequence of the candidate, by the greedy walk:
// the cheap rejection every non-matching candidate stops at.
bool is_subsequence(std::u32string_view pattern, std::string_view candidate) {
  std::size_t p = 0;
  for (std::size_t i = 0; i < candidate.size() && p < pattern.size();) {
    const auto b = static_cast<unsigned char>(candidate[i]);
    if (b < 0x80) [[likely]] {
      if (fold(b) == pattern[p]) ++p;
      ++i;
    } else {
      const unicode::Decoded d = unicode::decode_utf8(candidate, i);
      if (fold(d.ch) == pattern[p]) ++p;
      i += d.length;
    }
  }
  return p == pattern.size();
}

// The score of the earliest match, by the same rules as the matrix: for
// candidates too long to align in full.
FuzzyMatch score_earliest(std::u32string_view pattern, const std::vector<char32_t>& low,
                          const std::vector<std::int32_t>& bonus) {
  FuzzyMatch match;
  match.positions.reserve(pattern.size());
  for (std::size_t k = 0, p = 0; p < pattern.size(); ++k) {
    if (low[k] != pattern[p]) continue;
    std::int32_t step = bonus[k];
    if (p > 0) {
      const std::size_t last = match.positions.back();
      step += k == last + 1 ? consecutive_bonus : -static_cast<std::int32_t>(k - 1 - last);
    }
    match.score += step;
    match.positions.push_back(k);
    ++p;
  }
  match.score -= static_cast<std::int32_t>(low.size() / length_divisor);
  return match;
}

}  // namespace

FuzzyMatcher::FuzzyMatcher(std::string_view query) {
  for (std::size_t i = 0; i < query.size();) {
    const unicode::Decoded d = next_character(query, i);
    if (!unicode::is_white_space(d.ch)) pattern_.push_back(fold(d.ch));
    i += d.length;
  }
}

std::optional<FuzzyMatch> FuzzyMatcher::score(std::string_view candidate) {
  const std::size_t m = pattern_.size();
  if (m == 0) return FuzzyMatch{};
  if (!is_subsequence(pattern_, candidate)) return std::nullopt;

  low_.clear();
  bonus_.clear();
  bool after_alphanumeric = false;
  for (std::size_t i = 0; i < candidate.size();) {
    const unicode::Decoded d = next_character(candidate, i);
    low_.push_back(fold(d.ch));
    bonus_.push_back(after_alphanumeric ? inner_bonus : word_start_bonus);
    after_alphanumeric = is_alphanumeric(d.ch);
    i += d.length;
  }
  const std::size_t n = low_.size();
  if (m * n > max_scored_cells) return score_earliest(pattern_, low_, bonus_);

  // Row i can only hold a match in columns i … n−m+i: earlier ones leave no
  // room for the characters before, later ones none for those after.
  previous_.resize(n);
  current_.resize(n);
  back_.resize(std::max(back_.size(), m * n));
  for (std::size_t k = 0; k + m <= n; ++k)
    previous_[k] = low_[k] == pattern_[0] ? bonus_[k] : unreachable;

  for (std::size_t i = 1; i < m; ++i) {
    const char32_t want = pattern_[i];
    // The gap candidate's best predecessor j ≤ k−2, kept as a running
    // maximum of score + j so that a row costs O(n); the first j to reach
    // a value keeps it.
    std::int64_t best = std::numeric_limits<std::int64_t>::min();
    std::size_t best_j = 0;
    const std::size_t last = n - m + i;
    for (std::size_t k = i; k <= last; ++k) {
      if (k >= i + 1) {  // j = k−2 lies in the previous row's columns
        const std::size_t j = k - 2;
        if (previous_[j] != unreachable && previous_[j] + static_cast<std::int64_t>(j) > best) {
          best = previous_[j] + static_cast<std::int64_t>(j);
          best_j = j;
        }
      }
      current_[k] = unreachable;
      if (low_[k] != want) continue;
      const bool has_gap = best != std::numeric_limits<std::int64_t>::min();
      const std::int32_t gap =
          has_gap ? static_cast<std::int32_t>(best - static_cast<std::int64_t>(k - 1)) + bonus_[k] : 0;
      if (previous_[k - 1] != unreachable) {
        const std::int32_t consecutive = previous_[k - 1] + bonus_[k] + consecutive_bonus;
        if (!has_gap || consecutive > gap) {
          current_[k] = consecutive;
          back_[i * n + k] = static_cast<std::uint32_t>(k - 1);
          continue;
        }
      }
      if (has_gap) {
        current_[k] = gap;
        back_[i * n + k] = static_cast<std::uint32_t>(best_j);
      }
    }
    std::swap(previous_, current_);
  }

  std::size_t end = n;
  for (std::size_t k = m - 1; k < n; ++k)
    if (previous_[k] != unreachable && (end == n || previous_[k] > previous_[end])) end = k;

  FuzzyMatch match;
  match.score = previous_[end] - static_cast<std::int32_t>(n / length_divisor);
  match.positions.resize(m);
  match.positions[m - 1] = end;
  for (std::size_t i = m - 1; i > 0; --i) match.positions[i - 1] = back_[i * n + match.positions[i]];
  return match;
}

}  // namespace zelta::palette
