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

// Characters in a text: its length when it is all ASCII.
std::size_t character_count(std::string_view text) {
  unsigned char any_high = 0;
  for (const char c : text) any_high |= static_cast<unsigned char>(c);
  if (any_high < 0x80) [[likely]]
    return text.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += unicode::decode_utf8(text, i).length;
  return n;
}

// The fast path of a one-character pattern: one walk that stores nothing,
// keeping the best bonus (the earliest on ties). It stops comparing at the
// first word-start match, which no later match can beat, and only counts
// the remaining characters for the length penalty.
std::optional<FuzzyMatch> score_single(char32_t want, std::string_view candidate) {
  std::size_t n = 0, end = 0;
  std::int32_t best = 0;
  bool after_alphanumeric = false;
  std::size_t i = 0;
  while (i < candidate.size() && best < word_start_bonus) {
    const unicode::Decoded d = next_character(candidate, i);
    if (fold(d.ch) == want) {
      const std::int32_t bonus = after_alphanumeric ? inner_bonus : word_start_bonus;
      if (bonus > best) best = bonus, end = n;
    }
    after_alphanumeric = is_alphanumeric(d.ch);
    i += d.length;
    ++n;
  }
  if (best == 0) return std::nullopt;
  n += character_count(candidate.substr(i));
  return FuzzyMatch{best - static_cast<std::int32_t>(n / length_divisor), {end}};
}

// The score of the earliest match, by the same rules as the matrix, in one
// walk that stores nothing: for candidates too long to align in full.
FuzzyMatch score_earliest(std::u32string_view pattern, std::string_view candidate, std::size_t n) {
  FuzzyMatch match;
  match.positions.reserve(pattern.size());
  bool after_alphanumeric = false;
  for (std::size_t i = 0, k = 0; match.positions.size() < pattern.size(); ++k) {
    const unicode::Decoded d = next_character(candidate, i);
    if (fold(d.ch) == pattern[match.positions.size()]) {
      std::int32_t step = after_alphanumeric ? inner_bonus : word_start_bonus;
      if (!match.positions.empty()) {
        const std::size_t last = match.positions.back();
        step += k == last + 1 ? consecutive_bonus : -static_cast<std::int32_t>(k - 1 - last);
      }
      match.score += step;
      match.positions.push_back(k);
    }
    after_alphanumeric = is_alphanumeric(d.ch);
    i += d.length;
  }
  match.score -= static_cast<std::int32_t>(n / length_divisor);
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
  if (m == 1) return score_single(pattern_[0], candidate);
  if (!is_subsequence(pattern_, candidate)) return std::nullopt;
  // Past the cap nothing is stored, so the scratch stays within it too.
  if (m * candidate.size() > max_scored_cells) {
    const std::size_t characters = character_count(candidate);
    if (m * characters > max_scored_cells) return score_earliest(pattern_, candidate, characters);
  }

  // One walk: each character's folded form and bonus, and the earliest
  // column each pattern character can match in (the greedy match).
  if (low_.size() < candidate.size()) {
    low_.resize(candidate.size());
    bonus_.resize(candidate.size());
  }
  first_.resize(m);
  last_.resize(m);
  std::size_t n = 0;
  std::size_t p = 0;
  bool after_alphanumeric = false;
  for (std::size_t i = 0; i < candidate.size(); ++n) {
    const unicode::Decoded d = next_character(candidate, i);
    low_[n] = fold(d.ch);
    bonus_[n] = after_alphanumeric ? inner_bonus : word_start_bonus;
    after_alphanumeric = is_alphanumeric(d.ch);
    if (p < m && low_[n] == pattern_[p]) first_[p++] = n;
    i += d.length;
  }
  const auto length_penalty = static_cast<std::int32_t>(n / length_divisor);

  // And the latest column each can match in, leaving room for the rest:
  // row i is filled only between first_[i] and last_[i].
  for (std::size_t k = n, q = m; q > 0;)
    if (low_[--k] == pattern_[q - 1]) last_[--q] = k;

  previous_.resize(std::max(previous_.size(), n));
  current_.resize(std::max(current_.size(), n));
  back_.resize(std::max(back_.size(), m * n));
  for (std::size_t k = first_[0]; k <= last_[0]; ++k)
    previous_[k] = low_[k] == pattern_[0] ? bonus_[k] : unreachable;

  for (std::size_t i = 1; i < m; ++i) {
    const char32_t want = pattern_[i];
    const std::size_t from = first_[i - 1], to = last_[i - 1];  // the previous row's columns
    // The gap candidate's best predecessor j ≤ k−2, kept as a running
    // maximum of score + j so that a row costs O(n); the first j to reach
    // a value keeps it.
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::min();
    std::int64_t best = none;
    std::size_t best_j = 0;
    std::size_t next_j = from;
    std::uint32_t* back = back_.data() + i * n;
    for (std::size_t k = first_[i]; k <= last_[i]; ++k) {
      for (; next_j + 2 <= k && next_j <= to; ++next_j) {
        const std::int32_t s = previous_[next_j];
        if (s != unreachable && s + static_cast<std::int64_t>(next_j) > best) {
          best = s + static_cast<std::int64_t>(next_j);
          best_j = next_j;
        }
      }
      current_[k] = unreachable;
      if (low_[k] != want) continue;
      const std::int32_t gap = best == none ? 0 : static_cast<std::int32_t>(best - static_cast<std::int64_t>(k - 1)) + bonus_[k];
      if (k - 1 <= to && previous_[k - 1] != unreachable) {
        const std::int32_t consecutive = previous_[k - 1] + bonus_[k] + consecutive_bonus;
        if (best == none || consecutive > gap) {  // on equal scores the gap wins
          current_[k] = consecutive;
          back[k] = static_cast<std::uint32_t>(k - 1);
          continue;
        }
      }
      if (best != none) {
        current_[k] = gap;
        back[k] = static_cast<std::uint32_t>(best_j);
      }
    }
    std::swap(previous_, current_);
  }

  std::size_t end = first_[m - 1];
  for (std::size_t k = end + 1; k <= last_[m - 1]; ++k)
    if (previous_[k] != unreachable && (previous_[end] == unreachable || previous_[k] > previous_[end])) end = k;

  FuzzyMatch match;
  match.score = previous_[end] - length_penalty;
  match.positions.resize(m);
  match.positions[m - 1] = end;
  for (std::size_t i = m - 1; i > 0; --i) match.positions[i - 1] = back_[i * n + match.positions[i]];
  return match;
}

}  // namespace zelta::palette
