#include "palette/fuzzy_matcher.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "unicode/utf8.hpp"

namespace zelta::palette {

void PrintTo(const FuzzyMatch& m, std::ostream* os) {
  *os << "score " << m.score << " at";
  for (const std::size_t p : m.positions) *os << ' ' << p;
}

namespace {

FuzzyMatch match(std::int32_t score, std::vector<std::size_t> positions) {
  return {score, std::move(positions)};
}

std::optional<FuzzyMatch> score(std::string_view query, std::string_view candidate) {
  FuzzyMatcher m(query);
  return m.score(candidate);
}

TEST(FuzzyMatcherScore, TableOfScores) {
  struct Case {
    std::string_view query, candidate;
    std::optional<FuzzyMatch> expected;
  };
  const Case cases[] = {
      {"fb", "foo_bar", match(29, {0, 4})},      // 16, then 16 after "_" minus a gap of 3
      {"fb", "foobar", match(24, {0, 3})},       // 16, then 10 after "o" minus a gap of 2
      {"abc", "abc", match(52, {0, 1, 2})},      // 16, then 10 + 8 twice
      {"abc", "a_b_c", match(46, {0, 2, 4})},    // 16 after "_", minus 1 for each "_"
      {"ab", "xaxb", match(19, {1, 3})},
      {"FB", "foo_bar", match(29, {0, 4})},      // capitals in the query
      {"f b", "foo_bar", match(29, {0, 4})},     // blanks in the query
      {"f\u3000\tb", "foo_bar", match(29, {0, 4})},
      {"fb", "FOO_BAR", match(29, {0, 4})},      // capitals in the candidate
      {"x", "abc", std::nullopt},
      {"ba", "ab", std::nullopt},                // order matters
      {"", "anything", match(0, {})},
      {"  ", "anything", match(0, {})},          // blanks only: the empty query
      {"", "", match(0, {})},
      {"a", "", std::nullopt},
      // Length penalty: 16 characters cost 2.
      {"abc", "abc_____________", match(50, {0, 1, 2})},
      // Letters outside ASCII are word characters; é after "x" is inner.
      {"é", "xé", match(10, {1})},
      {"ü", "x.Ü", match(16, {2})},
      // Digits of any script are word characters too.
      {"b", "٣b", match(10, {1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + std::string(c.candidate));
    EXPECT_EQ(score(c.query, c.candidate), c.expected);
  }
}

TEST(FuzzyMatcherScore, TiesGoToTheEarlierEnd) {
  EXPECT_EQ(score("ab", "ab ab"), match(34, {0, 1}));
  EXPECT_EQ(score("a", "xaxa"), match(10, {1}));
}

TEST(FuzzyMatcherScore, ShorterCandidateWinsOnTheSameAlignment) {
  const auto short_one = score("fb", "fb");
  const auto long_one = score("fb", "fbxxxxxx");
  ASSERT_TRUE(short_one && long_one);
  EXPECT_EQ(short_one->score, 34);
  EXPECT_EQ(long_one->score, 33);
}

// Issue 27: the query was folded with the full lower-case mapping and
// candidates with the simple one, so a text could miss itself: "İ" became
// i + U+0307 in the query against "i" in the candidate, and the final Σ of
// "ΟΔΟΣ" became ς in the query against σ in the candidate.
TEST(FuzzyMatcherFold, EveryTextMatchesItself) {
  const std::string_view texts[] = {"İ", "ΟΔΟΣ", "İstanbul", "Straße", "ǅ", "ΣΑΣ", "ﬁle"};
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    const auto m = score(text, text);
    if (!m) {
      ADD_FAILURE() << "no match";
      continue;
    }
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < m->positions.size(); ++i) all.push_back(i);
    EXPECT_EQ(m->positions, all);
  }
  EXPECT_EQ(score("i", "İ"), match(16, {0}));
  EXPECT_EQ(score("οδοσ", "ΟΔΟΣ"), match(70, {0, 1, 2, 3}));
}

TEST(FuzzyMatcherFold, PatternIsOneFoldedCharacterPerQueryCharacter) {
  EXPECT_EQ(FuzzyMatcher("İ Σ\u00a0A").pattern(), U"iσa");
  // Below U+00C0 only ASCII capitals change.
  EXPECT_EQ(FuzzyMatcher("Aª").pattern(), U"aª");
}

TEST(FuzzyMatcherScore, MalformedCandidateBytesAreCharactersOfTheirOwn) {
  // A stray byte decodes as U+FFFD and counts as one position.
  EXPECT_EQ(score("b", std::string("a\xff" "b", 3)), match(16, {2}));
}

TEST(FuzzyMatcherScratch, ScoresDoNotDependOnEarlierCandidates) {
  FuzzyMatcher m("fb");
  const std::string long_one(300, 'f');
  ASSERT_TRUE(m.score(long_one + "b"));
  EXPECT_EQ(m.score("foo_bar"), match(29, {0, 4}));
  EXPECT_EQ(m.score("xyz"), std::nullopt);
  EXPECT_EQ(m.score("foobar"), match(24, {0, 3}));
}

TEST(FuzzyMatcherLimits, PastTheCellCapTheEarliestMatchIsScored) {
  // "ab" against a, 600,000 x, then ab: the best alignment is the final
  // "ab"; past the cap the earliest one is scored by the same rules.
  const std::string candidate = "a" + std::string(600'000, 'x') + "ab";
  const std::size_t n = candidate.size();
  ASSERT_GT(2 * n, max_scored_cells);
  const std::int32_t gap = static_cast<std::int32_t>(n - 2);
  EXPECT_EQ(score("ab", candidate),
            match(16 + 10 - gap - static_cast<std::int32_t>(n / 8), {0, n - 1}));
}

TEST(FuzzyMatcherLimits, TheCapCountsCharactersNotBytes) {
  // a, 300,000 two-byte characters, then ab: 600,003 bytes but only
  // 600,006 cells, under the cap, so the best alignment (the final "ab")
  // is found rather than the earliest.
  std::string candidate = "a";
  for (int i = 0; i < 300'000; ++i) candidate += "é";
  candidate += "ab";
  ASSERT_GT(2 * candidate.size(), max_scored_cells);
  EXPECT_EQ(score("ab", candidate), match(10 + 10 + 8 - 300'003 / 8, {300'001, 300'002}));
}

// The matrix as the rules state it, O(m·n²): every gap predecessor tried.
std::optional<FuzzyMatch> reference(const std::u32string& p, const std::u32string& orig,
                                    const std::u32string& low) {
  const std::size_t m = p.size(), n = low.size();
  if (m == 0) return FuzzyMatch{};
  constexpr std::int64_t none = INT64_MIN;
  auto alnum = [](char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == U'é' || c == U'É' || c == '1'; };
  auto bonus = [&](std::size_t k) { return k == 0 || !alnum(orig[k - 1]) ? 16 : 10; };
  std::vector<std::vector<std::int64_t>> s(m, std::vector<std::int64_t>(n, none));
  std::vector<std::vector<std::size_t>> b(m, std::vector<std::size_t>(n, 0));
  for (std::size_t k = 0; k < n; ++k)
    if (low[k] == p[0]) s[0][k] = bonus(k);
  for (std::size_t i = 1; i < m; ++i) {
    for (std::size_t k = i; k < n; ++k) {
      if (low[k] != p[i]) continue;
      std::int64_t f = none, e = none;
      std::size_t ej = 0;
      if (s[i - 1][k - 1] != none) f = s[i - 1][k - 1] + bonus(k) + 8;
      for (std::size_t j = 0; j + 2 <= k; ++j) {
        if (s[i - 1][j] == none) continue;
        const std::int64_t v = s[i - 1][j] + bonus(k) - static_cast<std::int64_t>(k - 1 - j);
        if (e == none || v > e) e = v, ej = j;
      }
      if (f != none && (e == none || f > e)) {
        s[i][k] = f, b[i][k] = k - 1;
      } else if (e != none) {
        s[i][k] = e, b[i][k] = ej;
      }
    }
  }
  std::optional<std::size_t> end;
  for (std::size_t k = 0; k < n; ++k)
    if (s[m - 1][k] != none && (!end || s[m - 1][k] > s[m - 1][*end])) end = k;
  if (!end) return std::nullopt;
  FuzzyMatch r;
  r.score = static_cast<std::int32_t>(s[m - 1][*end] - static_cast<std::int64_t>(n / 8));
  r.positions.assign(m, 0);
  r.positions[m - 1] = *end;
  for (std::size_t i = m - 1; i > 0; --i) r.positions[i - 1] = b[i][r.positions[i]];
  return r;
}

TEST(FuzzyMatcherScore, RunningMaximumAgreesWithEveryGapTried) {
  // The gap predecessor is kept as a running maximum; ties in it, between
  // the consecutive and the gap candidate, and at the end must all come out
  // as trying every predecessor does.
  const std::u32string alphabet = U"aAb_ 1éÉ";
  std::mt19937 rng(27);
  for (int round = 0; round < 20'000; ++round) {
    std::u32string orig, low, query;
    const std::size_t n = rng() % 40, m = 1 + rng() % 6;
    for (std::size_t k = 0; k < n; ++k) orig += alphabet[rng() % alphabet.size()];
    for (std::size_t k = 0; k < m; ++k) query += alphabet[rng() % 3];  // a, A, b
    std::string candidate, query_text;
    for (char32_t c : orig) unicode::append_utf8(candidate, c);
    for (char32_t c : query) unicode::append_utf8(query_text, c);
    for (char32_t c : orig) low += c == U'A' ? U'a' : c == U'É' ? U'é' : c;
    FuzzyMatcher matcher(query_text);
    SCOPED_TRACE(query_text + " / " + candidate);
    ASSERT_EQ(matcher.score(candidate), reference(matcher.pattern(), orig, low));
  }
}

}  // namespace
}  // namespace zelta::palette
