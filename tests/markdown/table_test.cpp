/*
 * Renders Markdown tables to pages and checks borders, padding, alignment, wrapping and how
 * columns share a limited width. One test compares the page with its styles; the others strip them
 * and compare line by line, with border lines built from the expected column widths. Those widths
 * count cell text alone: in a grid, each column takes three more columns of the page and the frame
 * one more.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "markdown/pages.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {
namespace {

// The page's lines without their styles.
std::vector<std::string> plain_lines(std::string_view md, std::size_t width) {
  std::vector<std::string> out;
  std::istringstream in(strip_ansi(test::page(md, width)));
  // The line feed is taken away here, so the page's last one adds no empty entry, while blank
  // lines inside the page stay as empty strings.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string rule(std::string_view left, std::string_view junction, std::string_view right,
                 std::initializer_list<std::size_t> widths) {
  std::string line(left);
  bool first = true;
  for (std::size_t w : widths) {
    if (!first) line += junction;
    first = false;
    // The 2 is the space on either side of a cell: width 12 draws 14 dashes.
    for (std::size_t i = 0; i < w + 2; ++i) line += "\u2500";
  }
  return line + std::string(right);
}

TEST(Tables, GridWithBoldHeaderAndAlignedCells) {
  // The second column is 2 wide, so the centred b has one column to spare, which goes to its
  // right.
  test::check_pages({{"TwoColumnsCentredSecond", "| a | b |\n|---|:-:|\n| 1 | 22 |\n",
                      "\\e[2m\u250c\u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2500\u2510\\e[0m\n"
                      "\\e[2m\u2502\\e[0m \\e[1ma\\e[0m \\e[2m\u2502\\e[0m \\e[1mb\\e[0m  \\e[2m\u2502\\e[0m\n"
                      "\\e[2m\u251c\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2500\u2524\\e[0m\n"
                      "\\e[2m\u2502\\e[0m 1\\e[0m \\e[2m\u2502\\e[0m 22\\e[0m \\e[2m\u2502\\e[0m\n"
                      "\\e[2m\u2514\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2500\u2518\\e[0m\n"}});
}

TEST(Tables, LayoutCases) {
  struct Case {
    const char* name;
    const char* markdown;
    std::size_t width;
    std::vector<std::string> lines;
  };
  // At width 20 two columns leave 20 - 7 = 13 for text, shared as 12 and 1, so the 13-column cell
  // wraps after its second word. Four columns would leave only 7, and that table is written
  // without a frame.
  const Case cases[] = {
      {"RightAlignedPadsOnTheLeft", "| abc |\n|--:|\n| 7 |\n", 80,
       {rule("\u250c", "", "\u2510", {3}), "\u2502 abc \u2502", rule("\u251c", "", "\u2524", {3}), "\u2502   7 \u2502",
        rule("\u2514", "", "\u2518", {3})}},
      {"WrappedCellKeepsItsBars", "| h | i |\n|---|---|\n| one two three | x |\n", 20,
       {rule("\u250c", "\u252c", "\u2510", {12, 1}), "\u2502 h            \u2502 i \u2502",
        rule("\u251c", "\u253c", "\u2524", {12, 1}), "\u2502 one two      \u2502 x \u2502",
        "\u2502 three        \u2502   \u2502", rule("\u2514", "\u2534", "\u2518", {12, 1})}},
      {"FourColumnsAtTwentyAreNarrow", "|x|y|z|w|\n|-|-|-|-|\n|1|2|3|4|\n", 20,
       {"x \u2502 y \u2502 z \u2502 w", "1 \u2502 2 \u2502 3 \u2502 4"}},
      {"ShortRowPaddedLongRowCut", "| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |\n", 80,
       {rule("\u250c", "\u252c", "\u2510", {1, 1}), "\u2502 a \u2502 b \u2502",
        rule("\u251c", "\u253c", "\u2524", {1, 1}),
        "\u2502 1 \u2502   \u2502", "\u2502 1 \u2502 2 \u2502", rule("\u2514", "\u2534", "\u2518", {1, 1})}},
      {"HeaderOnlyHasNoSeparator", "| a |\n|---|\n", 80,
       {rule("\u250c", "", "\u2510", {1}), "\u2502 a \u2502", rule("\u2514", "", "\u2518", {1})}},
      {"InsideAQuoteThenABlankLine", "> | a |\n> |---|\n> | 1 |\n\nafter\n", 80,
       {"\u2502 " + rule("\u250c", "", "\u2510", {1}), "\u2502 \u2502 a \u2502",
        "\u2502 " + rule("\u251c", "", "\u2524", {1}),
        "\u2502 \u2502 1 \u2502", "\u2502 " + rule("\u2514", "", "\u2518", {1}), "", "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plain_lines(c.markdown, c.width), c.lines);
  }
}

TEST(Tables, WidestColumnsGiveUpColumnsLastFirst) {
  // Widths 10, 30 and 30 with 60 columns of space (70 - 3 x 3 - 1).
  const std::string md = "| " + std::string(10, 'a') + " | " + std::string(30, 'b') + " | " + std::string(30, 'c') +
                         " |\n|---|---|---|\n";
  const std::vector<std::string> lines = plain_lines(md, 70);
  ASSERT_FALSE(lines.empty());
  // The cells are 70 wide together, 10 too many, so the two wide columns give up 5 each and the
  // narrow one keeps its 10.
  EXPECT_EQ(lines.front(), rule("\u250c", "\u252c", "\u2510", {10, 25, 25}));
  // Cells of 10 + 25 + 25 and 10 for the frame make 70. Columns are counted, not bytes, since a
  // box character takes three bytes in UTF-8.
  for (const std::string& line : lines) EXPECT_EQ(display_width(line), 70u) << line;
}

}  // namespace
}  // namespace markdown
