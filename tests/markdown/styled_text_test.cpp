/*
 * Feeds text holding terminal escape sequences to the functions that measure, strip, sanitize and
 * wrap it, and compares exact results. No state passes between the tests. Measuring and stripping
 * must agree on where a sequence ends, so several odd inputs appear in both tests.
 */
#include "markdown/styled_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace markdown {
namespace {

using Lines = std::vector<std::string>;

TEST(DisplayWidth, CountsColumnsOutsideEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
  };
  // CopyLink counts only what stands between its two link sequences: space, sign, space, four
  // letters, space, which makes 8. BEL does not end an OSC sequence, so the text after it is
  // swallowed and the width is 0.
  const Case cases[] = {
      {"Empty", "", 0},
      {"Sgr", "\x1b[1;36mabc\x1b[0m", 3},
      {"CopyLink", "\x1b]8;;zelta-copy:0\x1b\\ \u29c9 copy \x1b]8;;\x1b\\", 8},
      {"OscEndedByBelSwallowsTheRest", "\x1b]8;;x\aabc", 0},
      {"CsiWithoutFinalSwallowsTheRest", "ab\x1b[12;", 2},
      {"EscAtEnd", "ab\x1b", 2},
      {"EscThenOtherCountsTheOther", "\x1bX", 1},
      {"TabCountsZero", "a\tb", 2},
      {"C1AndDelCountZero", "a\x7f\u0085b", 2},
      {"CombiningAccent", "e\u0301", 1},
      {"Cjk", "\u4e2d\u6587", 4},
      {"CopySign", "\u29c9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_width(c.text), c.width);
  }
}

TEST(StripAnsi, RemovesSequencesAndKeepsTheRest) {
  EXPECT_EQ(strip_ansi("\x1b]8;;x\aabc"), "");
  EXPECT_EQ(strip_ansi("ab\x1b[12;"), "ab");
  EXPECT_EQ(strip_ansi("ab\x1b["), "ab");
  EXPECT_EQ(strip_ansi("\x1bX"), "X");
  EXPECT_EQ(strip_ansi("\x1b[1ma\tb\x1b[0m"), "a\tb");
}

TEST(SanitizeText, ControlCharactersBecomeWhatCannotAct) {
  EXPECT_EQ(sanitize_text("a\tb\x1b[31m"), "a    b\u241b[31m");
  // A carriage return, a form feed, a NUL, DEL and a C1 CSI would act in the
  // pager's terminal; line breaks and other text stay.
  std::string in = "x\ry\fz";
  in += '\0';
  in += "\x7f\xc2\x9b" "2J\n\xc2\xa0\u00e9";
  // NUL is appended as a char because a literal would end the string there. C2 9B is one character
  // and gives one U+FFFD, while C2 A0 shares its first byte but must stay.
  EXPECT_EQ(sanitize_text(in), "x\u240dy\u240cz\u2400\u2421\uFFFD" "2J\n\u00a0\u00e9");
}

TEST(WrapStyled, Examples) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    bool word;
    Lines lines;
  };
  // Word mode drops the space at a break, hard mode carries it to the next line. Styles are closed
  // at a line's end and reopened on the next, but a link sequence is not repeated. A character
  // wider than the line still gets a line of its own.
  const Case cases[] = {
      {"Empty", "", 10, true, {""}},
      {"Fits", "abc", 10, true, {"abc"}},
      {"WordMode", "aaa bbb ccc", 7, true, {"aaa bbb", "ccc"}},
      {"HardMode", "aaa bbb ccc", 7, false, {"aaa bbb", " ccc"}},
      {"LeadingSpacesDropped", "  lead", 10, true, {"lead"}},
      {"SpaceAfterLineFeedDropped", "a\n b", 10, true, {"a", "b"}},
      {"FinalLineFeed", "a\n", 10, true, {"a"}},
      {"EmptyLineBetween", "a\n\nb", 10, true, {"a", "", "b"}},
      {"StylesReopened", "\x1b[1mhello world\x1b[0m", 5, true, {"\x1b[1mhello\x1b[0m", "\x1b[1mworld\x1b[0m"}},
      {"LastLineOnlyStyles", "\x1b[1mhello\n\x1b[0m", 10, true, {"\x1b[1mhello\x1b[0m"}},
      {"LongWordCutHard", "abcdefghij", 4, true, {"abcd", "efgh", "ij"}},
      {"BreakThenCut", "ab cdefgh", 4, true, {"ab", "cdef", "gh"}},
      {"ResetEndsStyles", "\x1b[31mred\x1b[0m plain", 5, true, {"\x1b[31mred\x1b[0m", "plain"}},
      {"WideCharAlone", "\u4e2d", 1, true, {"\u4e2d"}},
      {"WideCharsWrap", "\u4e2d\u6587\u5b57", 4, false, {"\u4e2d\u6587", "\u5b57"}},
      {"OscKeptWhereItStands", "\x1b]8;;u\x1b\\ab cd", 2, true, {"\x1b]8;;u\x1b\\ab", "cd"}},
      {"TrailingSpacesStay", "ab  ", 10, true, {"ab  "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrap_styled(c.text, c.width, c.word), c.lines);
  }
}

TEST(WrapCodeLines, EmptyLineYieldsOneRowAndLinesNeverJoin) {
  const std::vector<std::string> lines{"", "ab", "abcdefgh"};
  Lines rows;
  // Width 10 leaves 6 columns for code, so abcdefgh is split after f.
  wrap_code_lines(lines, 10, [&](std::string&& row) { rows.push_back(std::move(row)); });
  EXPECT_EQ(rows, (Lines{"", "ab", "abcdef", "gh"}));
}

}  // namespace
}  // namespace markdown
