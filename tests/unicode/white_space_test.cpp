/*
 * Compares the white-space predicate with ICU's property data over the whole code point range,
 * then checks trimming and blankness on UTF-8 text, where bytes that form no well-formed character
 * must stay.
 */
#include "unicode/white_space.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string_view>

namespace {

TEST(WhiteSpace, MatchesTheUnicodeDataForEveryCodePoint) {
  int count = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const bool want = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
    // An ASSERT ends the loop at the first mismatch, so a wrong table does not print a failure for
    // each of a million code points.
    ASSERT_EQ(unicode::is_white_space(static_cast<char32_t>(c)), want) << std::hex << c;
    count += want ? 1 : 0;
  }
  // Pins ICU's own total, so a data change is noticed even where both sides agree.
  EXPECT_EQ(count, 25);
}

}  // namespace

namespace {

TEST(TrimWhiteSpace, StripsOnlyWellFormedWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view name, input, want;
  };
  const Case cases[] = {
      {"Empty", "", ""},
      {"OnlyBlanks", " \t\n", ""},
      {"AsciiAround", "  ls -l \t", "ls -l"},
      {"InnerKept", "a  b", "a  b"},
      {"NoBreakAndIdeographic", "\u00A0x\u3000", "x"},
      {"LineSeparatorAtEnd", "x\u2028", "x"},
      {"NextLineC2", "\xC2\x85x\xC2\x85", "x"},
      // The copy config once had decoded any 2-byte form, so "\xC0\xA0" (an
      // overlong space) was trimmed as if it were U+0020.
      {"OverlongSpaceStays", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
      {"StrayContinuationStays", "x\xA0", "x\xA0"},
      {"TruncatedSequenceStays", "\xE3\x80", "\xE3\x80"},
      {"NonSpaceMultibyte", " \u00E9 ", "\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unicode::trim_white_space(c.input), c.want);
  }
  EXPECT_TRUE(unicode::is_blank(" \u2003 "));
  EXPECT_FALSE(unicode::is_blank("\xC0\xA0"));
}

}  // namespace
