#include "palette/highlight.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace zelta::palette {
namespace {

const ui::Hsla accent{0.6f, 0.5f, 0.5f, 1};

struct Span {
  std::size_t begin, end;
  friend bool operator==(const Span&, const Span&) = default;
};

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
    const StyledText s = highlight_matches(c.text, c.positions, accent);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(spans(s), c.runs);
    for (const HighlightRun& r : s.highlights) EXPECT_EQ(r.style, (HighlightStyle{accent, 700}));
  }
}

TEST(HighlightMatches, TextRunsCoverTheTextWithBoldHighlights) {
  ui::TextStyle base;
  base.color = {0, 0, 0.9f, 1};
  const StyledText s = highlight_matches("Split Right", std::vector<std::size_t>{0, 6, 7}, accent);
  const std::vector<ui::TextRun> runs = s.text_runs(base);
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
  EXPECT_TRUE(highlight_matches("", {}, accent).text_runs(base).empty());
  EXPECT_EQ(highlight_matches("ab", {}, accent).text_runs(base).size(), 1u);
}

}  // namespace
}  // namespace zelta::palette
