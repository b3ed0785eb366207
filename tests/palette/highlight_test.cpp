/*
 * Feeds tables of text and match positions to highlight_matches, then checks the text it gives
 * back, the ranges to highlight and their styles. Positions count characters of the input, while
 * ranges count bytes of the shown text, so the two drift apart once a character takes several
 * bytes or is written out. The last test passes the result on to text_runs, which fills the gaps
 * between highlights with the base style.
 */
#include "palette/highlight.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace zelta::palette {
namespace {

const ui::Hsla accent{0.6f, 0.5f, 0.5f, 1};
const ui::Hsla muted{0, 0, 0.5f, 1};

// A half-open byte range: {1, 3} covers bytes 1 and 2. The defaulted comparison lets whole vectors
// of ranges be compared in one check.
struct Span {
  std::size_t begin, end;
  friend bool operator==(const Span&, const Span&) = default;
};

// Drops the styles, so that a wrong range and a wrong style fail in separate checks.
std::vector<Span> spans(const StyledText& s) {
  std::vector<Span> out;
  for (const HighlightRun& r : s.highlights) out.push_back({r.begin, r.end});
  return out;
}

TEST(HighlightMatches, TableOfRuns) {
  struct Case {
    std::string_view name, text;
    std::vector<std::size_t> positions;
    std::vector<Span> runs;
  };
  // In "ü€x" the characters 0 and 1 take two and three bytes, so their ranges 0-2 and 2-5 touch
  // and join into {0, 5}. Position 99 has no character and must add no run.
  const Case cases[] = {
      {"AdjacentPositionsShareOneRun", "Split Right", {0, 1, 2}, {{0, 3}}},
      {"ApartPositionsMakeTwoRuns", "Split Right", {0, 6}, {{0, 1}, {6, 7}}},
      {"AMultiByteCharacterIsHighlightedWhole", "aüb", {1}, {{1, 3}}},
      {"MultiByteNeighboursJoin", "ü€x", {0, 1}, {{0, 5}}},
      {"PositionsPastTheEndAreIgnored", "ab", {1, 2, 99}, {{1, 2}}},
      {"NoPositionsNoRuns", "ab", {}, {}},
      {"EmptyText", "", {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StyledText s = highlight_matches(c.text, c.positions, accent, muted);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(spans(s), c.runs);
    for (const HighlightRun& r : s.highlights) EXPECT_EQ(r.style, (HighlightStyle{accent, 700}));
  }
}

// A command line or file name holding a right-to-left override showed as
// its neighbours reordered with no sign of the character, and was typed as
// it was: the row picked was not the text typed. Characters that draw
// nothing, or draw as a blank, are written out instead.
TEST(HighlightMatches, InvisibleAndControlCharactersShowAsDimStandIns) {
  struct Case {
    std::string_view name, text;
    std::vector<std::size_t> positions;
    std::string_view shown;
    std::vector<std::pair<Span, bool>> runs;  // true: matched
  };
  // Sixteen characters written out at eight bytes apiece give the 128. In the C0 case the
  // three-byte picture of the tab covers 1-4 and "b" sits at 4; the next two pictures touch and
  // join as 5-11. The lone byte 0x85 is no character in UTF-8, where U+0085 takes two bytes, so it
  // stays.
  const Case cases[] = {
      {"RightToLeftOverride", "a\u202eb", {}, "a<U+202E>b", {{{1, 9}, false}}},
      {"EveryListedFormatCharacter",
       "\u061c\u200b\u200c\u200d\u200e\u200f\u202a\u202b\u202c\u202d\u2060\u2066\u2067\u2068\u2069\ufeff",
       {},
       "<U+061C><U+200B><U+200C><U+200D><U+200E><U+200F><U+202A><U+202B><U+202C><U+202D><U+2060><U+2066><U+2067>"
       "<U+2068><U+2069><U+FEFF>",
       {{{0, 128}, false}}},
      {"C0AndDelShowTheirPictures", "a\tb\x1b\x7f", {}, "a\u2409b\u241b\u2421", {{{1, 4}, false}, {{5, 11}, false}}},
      {"C1ShowsAsAnEscape", "a\u0085", {}, "a<U+0085>", {{{1, 9}, false}}},
      {"AMatchedStandInTakesTheMatchStyle", "a\u202eb", {0, 1}, "a<U+202E>b", {{{0, 9}, true}}},
      {"MatchesAfterAStandInLandOnTheirCharacters", "\u200bab", {2}, "<U+200B>ab", {{{0, 8}, false}, {{9, 10}, true}}},
      {"NeighboursThatShowThemselvesStay", "\u00e9\u00a0\u05d0\u200a", {}, "\u00e9\u00a0\u05d0\u200a", {}},
      {"InvalidBytesStay", "a\xff\x85", {}, "a\xff\x85", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StyledText s = highlight_matches(c.text, c.positions, accent, muted);
    EXPECT_EQ(s.text, c.shown);
    std::vector<std::pair<Span, bool>> runs;
    for (const HighlightRun& r : s.highlights) {
      // The colour picks which style is expected, so a run that is neither accent nor muted fails
      // here, as does a right colour with the wrong weight.
      EXPECT_EQ(r.style, r.style.color == accent ? (HighlightStyle{accent, 700}) : (HighlightStyle{muted, 400}));
      runs.push_back({{r.begin, r.end}, r.style.color == accent});
    }
    EXPECT_EQ(runs, c.runs);
  }
}

TEST(HighlightMatches, TextRunsCoverTheTextWithBoldHighlights) {
  ui::TextStyle base;
  base.color = {0, 0, 0.9f, 1};
  // Positions 0, 6 and 7 cut the eleven bytes into "S", "plit ", "Ri" and "ght": lengths 1, 5, 2
  // and 3, starting lit.
  const StyledText s = highlight_matches("Split Right", std::vector<std::size_t>{0, 6, 7}, accent, muted);
  const std::vector<ui::TextRun> runs = s.text_runs(base);
  // Must stop the test on a mismatch: the loop below indexes two four-entry arrays by the number
  // of runs.
  ASSERT_EQ(runs.size(), 4u);
  const std::size_t lengths[] = {1, 5, 2, 3};
  const bool lit[] = {true, false, true, false};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].length, lengths[i]);
    EXPECT_EQ(runs[i].color, lit[i] ? accent : base.color);
    EXPECT_EQ(runs[i].font.weight, lit[i] ? 700 : 400);
    EXPECT_EQ(runs[i].font.family, base.family);
  }
  // Empty text needs no run at all, but text without a match still needs one to be drawn.
  EXPECT_TRUE(highlight_matches("", {}, accent, muted).text_runs(base).empty());
  EXPECT_EQ(highlight_matches("ab", {}, accent, muted).text_runs(base).size(), 1u);
}

}  // namespace
}  // namespace zelta::palette
