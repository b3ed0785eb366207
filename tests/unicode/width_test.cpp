#include "unicode/width.hpp"
#include "unicode/emoji.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WidthTable, RangesAreSortedDisjointCompleteAndMatchTheLookup) {
  const auto ranges = unicode::width_ranges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(static_cast<std::uint32_t>(ranges.front().first), 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(ranges.back().last), 0x10FFFFu);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto& r = ranges[i];
    const auto first = static_cast<std::uint32_t>(r.first);
    const auto last = static_cast<std::uint32_t>(r.last);
    ASSERT_LE(first, last);
    ASSERT_LE(r.width, 2);
    if (i > 0) {
      ASSERT_EQ(static_cast<std::uint32_t>(ranges[i - 1].last) + 1, first)
          << "gap or overlap at " << std::hex << first;
      ASSERT_NE(ranges[i - 1].width, r.width) << "adjacent ranges not merged";
    }
    for (std::uint32_t cp = first; cp <= last; ++cp)
      ASSERT_EQ(unicode::char_width(static_cast<char32_t>(cp)), r.width) << std::hex << cp;
  }
}

TEST(WidthTable, KnownCharacters) {
  struct Case {
    char32_t cp;
    int width;
  };
  constexpr Case cases[] = {
      {U'a', 1},      {U'\u00e9', 1},  {U'\u00ad', 1},      // soft hyphen stays visible
      {U'\u0301', 0}, {U'\u200b', 0},  {U'\u200d', 0},      // combining, ZWSP, ZWJ
      {U'\u4e2d', 2}, {U'\uff21', 2},  {U'\uac00', 2},      // CJK, fullwidth A, Hangul
      {U'\u1160', 0}, {U'\U0001F600', 2}, {U'\u2764', 1},   // jamo vowel, emoji, text-default heart
      {U'\u2502', 1}, {U'\U0010EEEE', 1}, {U'\U000E0001', 0},  // box line, private use, tag
      {U'\U00020000', 2},                                   // CJK extension B
      // Regional indicators, A and Z: one column each, so a flag takes two,
      // as the C library counts for line editors.
      {U'\U0001F1E6', 1}, {U'\U0001F1FF', 1}, {U'\U0001F1E5', 1}, {U'\U0001F200', 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    EXPECT_EQ(unicode::char_width(c.cp), c.width);
  }
}

}  // namespace

namespace {

TEST(EmojiPresentation, DefaultEmojiAgainstTextByDefault) {
  struct Case {
    char32_t cp;
    bool emoji;
  };
  const Case cases[] = {
      {U'a', false},          {U'\u00a9', false},      // copyright: text unless U+FE0F
      {U'\u2319', false},     {U'\u231a', true},       // the first default emoji, the watch
      {U'\u231b', true},      {U'\u231c', false},
      {U'\u263a', false},     {U'\U0001f600', true},   // smiling face (text), grinning face
      {U'\U0001f1e6', true},  {U'\u6f22', false},      // regional indicator A; CJK
      {U'\U0010ffff', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(unicode::has_emoji_presentation(c.cp), c.emoji);
  }
}

}  // namespace
