#include "ui/text/line_wrap.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "ui/text/text_fixture.hpp"

namespace ui {
namespace {

using text_test::builtin_font;
using text_test::make_text_system;
using text_test::run_of;

// Rows of a monospace line wrapped to a width counted in cells.
std::vector<std::string> rows(TextSystem& ts, const std::string& text, float cells,
                              std::span<const std::string> break_after = {}) {
  const TextRun runs[] = {run_of(text.size(), builtin_font())};
  auto line = ts.shape_line(text, 10, runs);  // 6 px cells
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t b : wrap_line(*line, cells * 6, break_after)) {
    out.push_back(text.substr(start, b - start));
    start = b;
  }
  out.push_back(text.substr(start));
  return out;
}

// A text wrapped at a width of `cells` cells gives these rows.
struct WrapCase {
  std::string_view name;
  std::string text;
  float cells;
  std::vector<std::string> rows;
};

TEST(LineWrap, BreaksAfterSpacesElseBetweenCharacters) {
  auto ts = make_text_system(false);
  const WrapCase cases[] = {
      {"Fits", "aaa bbb", 7, {"aaa bbb"}},
      {"BreaksAtLastSpace", "aaa bbb ccc", 8, {"aaa bbb ", "ccc"}},
      {"EachWordItsRow", "aaa bbb ccc", 5, {"aaa ", "bbb ", "ccc"}},
      {"TrailingSpacesHang", "aa     bb", 3, {"aa     ", "bb"}},
      {"LongWordBreaksByCharacter", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"LongWordAfterShortOne", "ab cdefghij", 4, {"ab ", "cdef", "ghij"}},
      {"LeadingSpacesAreNoBreak", "   abcdef", 4, {"   a", "bcde", "f"}},
      {"MultiByteCharactersStayWhole", "\xc3\xa9\xc3\xa9\xc3\xa9", 2, {"\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
      {"MarksStayWithTheirBase", "ae\xcc\x81" "b", 2, {"ae\xcc\x81", "b"}},
      {"WidthBelowACellGivesOnePerRow", "abc", 0.5f, {"a", "b", "c"}},
      {"Empty", "", 3, {""}},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows(*ts, c.text, c.cells), c.rows);
  }
}

// A line of key hints broke at its last space that fitted, leaving "esc"
// above and "cancel" alone below; after a separator each hint stays whole.
TEST(LineWrap, WithSeparatorsRowsEndAfterOneWhereTheRowHasOne) {
  auto ts = make_text_system(false);
  const std::string separators[] = {"\xc2\xb7", ","};
  const WrapCase cases[] = {
      {"Fits", "a b \xc2\xb7 esc cancel", 16, {"a b \xc2\xb7 esc cancel"}},
      {"HintStaysWhole", "a b \xc2\xb7 esc cancel", 12, {"a b \xc2\xb7 ", "esc cancel"}},
      {"Comma", "preview, apply, esc cancel", 20, {"preview, apply, ", "esc cancel"}},
      {"NoSeparatorOnTheRowBreaksAtASpace", "aaa bbb ccc \xc2\xb7 d", 8, {"aaa bbb ", "ccc \xc2\xb7 d"}},
      {"ALaterSpaceStillBreaksTheNextRow", "a \xc2\xb7 bbb ccc ddd", 8, {"a \xc2\xb7 ", "bbb ccc ", "ddd"}},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows(*ts, c.text, c.cells, separators), c.rows);
  }
}

// Cutting for an ellipsis one cell wide: what is kept plus the ellipsis fits.
TEST(LineTruncate, KeepsWhatFitsBeforeTheSuffix) {
  auto ts = make_text_system(false);
  struct Case {
    std::string_view name;
    std::string text;
    float cells;
    std::string kept;
  };
  const Case cases[] = {
      {"FitsWhole", "abcdef", 6, "abcdef"},
      {"CutBeforeSuffix", "abcdefgh", 6, "abcde"},
      {"SpacesBeforeTheCutAreDropped", "abc   defgh", 6, "abc"},
      {"MultiByteStaysWhole", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 3, "\xc3\xa9\xc3\xa9"},
      {"NoRoomForAnything", "abcdef", 0.5f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextRun runs[] = {run_of(c.text.size(), builtin_font())};
    auto line = ts->shape_line(c.text, 10, runs);  // 6 px cells
    EXPECT_EQ(c.text.substr(0, truncate_line(*line, c.cells * 6, 6)), c.kept);
  }
}

// A tab title "cat" showed as "c…" in a box laid out from its own width:
// the layout's float sums gave 21.599998 px for the line's 21.6.
TEST(LineTruncate, ALineInABoxAFloatRoundingNarrowerStaysWhole) {
  auto ts = make_text_system(false);
  const std::string text = "cat";
  const TextRun runs[] = {run_of(text.size(), builtin_font())};
  auto line = ts->shape_line(text, 12, runs);
  EXPECT_EQ(truncate_line(*line, line->width - 0.001f, line->width / 3), text.size());
  EXPECT_LT(truncate_line(*line, line->width - 0.5f, line->width / 3), text.size());
}

}  // namespace
}  // namespace ui
