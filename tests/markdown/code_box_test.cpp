#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/page.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {
namespace {

const std::string dim = "\x1b[2m";
const std::string reset = "\x1b[0m";

std::string dashes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "\u2500";
  return s;
}

std::string copy_link(std::size_t n) {
  return "\x1b]8;;zelta-copy:" + std::to_string(n) + "\x1b\\ \u29c9 copy \x1b]8;;\x1b\\";
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t lf; (lf = s.find('\n', at)) != std::string::npos; at = lf + 1) out.push_back(s.substr(at, lf - at));
  return out;
}

TEST(CodeBox, ShellBlockAtEightyColumnsByteForByte) {
  const PagerText page = render_for_pager("```sh\nls -la\n```\n", 80);
  const std::string expected = dim + "\u256d\u2500" + reset + " sh " + dim + reset + copy_link(0) + dim +
                               "\u2500\u256e" + reset + "\n" + dim + "\u2502" + reset + " ls -la       " + dim +
                               "\u2502" + reset + "\n" + dim + "\u2570" + dashes(14) + "\u256f" + reset + "\n";
  EXPECT_EQ(page.out, expected);
  EXPECT_EQ(page.copy_blocks, std::vector<std::string>{"ls -la"});
  for (const std::string& line : lines_of(page.out)) EXPECT_EQ(display_width(line), 16u) << line;
}

TEST(CodeBox, Shapes) {
  // An indented block has no label: "╭─", inner − 8 dashes, the link, "─╮".
  PagerText page = render_for_pager("    abcdefghijklmnop\n", 80);
  std::vector<std::string> lines = lines_of(page.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], dim + "\u256d\u2500" + reset + dim + dashes(8) + reset + copy_link(0) + dim + "\u2500\u256e" + reset);

  // An empty block: inner = head, top and bottom only, empty copy block.
  page = render_for_pager("```\n```\n", 80);
  lines = lines_of(page.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(display_width(lines[0]), 12u);
  EXPECT_EQ(display_width(lines[1]), 12u);
  EXPECT_EQ(page.copy_blocks, std::vector<std::string>{""});

  // A long line wraps inside the box; its copy block keeps it whole.
  const std::string long_line(100, 'x');
  page = render_for_pager("```\n" + long_line + "\n```\n", 40);
  lines = lines_of(page.out);
  ASSERT_EQ(lines.size(), 2u + 3u);  // 36 + 36 + 28
  for (const std::string& line : lines) EXPECT_EQ(display_width(line), 40u) << line;
  EXPECT_EQ(page.copy_blocks, std::vector<std::string>{long_line});

  // Only the first word of the info text is the label.
  page = render_for_pager("```python title=x\npass\n```\n", 80);
  EXPECT_NE(page.out.find(reset + " python " + dim), std::string::npos);
  EXPECT_EQ(page.out.find("title"), std::string::npos);
}

TEST(CodeBox, TabAndEscInTheBoxAndTheCopyBlock) {
  const PagerText page = render_for_pager("```\na\tb\x1b[31mc\n```\n", 80);
  EXPECT_NE(page.out.find("a    b\u241b[31mc"), std::string::npos);
  EXPECT_EQ(page.copy_blocks, std::vector<std::string>{"a    b\u241b[31mc"});
  // Other controls show as pictures in the box but are copied as they are:
  // the copy is the block's text (a form feed in C source stays one).
  const PagerText feed = render_for_pager("```\nx\fy\n```\n", 80);
  EXPECT_NE(feed.out.find("x\u240cy"), std::string::npos);
  EXPECT_EQ(feed.copy_blocks, std::vector<std::string>{"x\fy"});
}

// Issue 35: the language token went into the top edge as the document had
// it, so an ESC in the info text forged styles or a link on the page.
TEST(CodeBox, LanguageTokenIsSanitized) {
  const PagerText page = render_for_pager("```py\x1b[31m x\nprint()\n```\n", 80);
  EXPECT_NE(page.out.find(" py\u241b[31m "), std::string::npos);
  EXPECT_EQ(page.out.find("\x1b[31m"), std::string::npos);
}

TEST(CodeBox, CopyLinksNumberTheBlocksWithFrontMatterFirst) {
  const PagerText page = render_for_pager("---\nk: v\n---\n```\none\n```\n\n    two\n", 80);
  EXPECT_EQ(page.copy_blocks, (std::vector<std::string>{"k: v", "one", "two"}));
  EXPECT_NE(page.out.find(" yaml "), std::string::npos);
  for (std::size_t n = 0; n < 3; ++n) EXPECT_NE(page.out.find(copy_link(n)), std::string::npos) << n;
  // A blank line follows each box.
  EXPECT_NE(page.out.find("\u256f" + reset + "\n\n"), std::string::npos);
}

TEST(CodeBox, UnderQuoteAndListPrefixes) {
  const std::string bar = dim + "\u2502" + reset + " ";
  PagerText page = render_for_pager("> ```\n> x\n> ```\n", 80);
  for (const std::string& line : lines_of(page.out)) EXPECT_TRUE(line.starts_with(bar)) << line;
  page = render_for_pager("- a\n\n  ```\n  x\n  ```\n", 80);
  const std::vector<std::string> lines = lines_of(page.out);
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 2; i < 5; ++i) EXPECT_TRUE(lines[i].starts_with("    " + dim)) << lines[i];
}

TEST(CodeBox, LabelWiderThanTheBoxWidensOnlyTheTop) {
  const PagerText page = render_for_pager("```" + std::string(30, 'l') + "\nx\n```\n", 20);
  const std::vector<std::string> lines = lines_of(page.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(display_width(lines[0]), 2u + 32u + 8u + 2u);
  EXPECT_EQ(display_width(lines[1]), 20u);
  EXPECT_EQ(display_width(lines[2]), 20u);
}

}  // namespace
}  // namespace markdown
