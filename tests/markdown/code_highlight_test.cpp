#include "markdown/code_highlight.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "highlight/grammar.hpp"
#include "markdown/page.hpp"
#include "markdown/renderer.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {
namespace {

using highlight::Piece;
using highlight::Style;

TEST(CodeHighlight, SgrCodesOfAStyle) {
  struct Case {
    Style style;
    const char* codes;
  };
  const Case cases[] = {
      {{4, highlight::Bold | highlight::Italic}, "1;3;34"},
      {{16, highlight::Italic}, "3;2"},  // a comment
      {{4, highlight::Bold}, "1;34"},    // a heading
      {{9, 0}, "91"},
      {{15, 0}, "97"},
      {{255, highlight::Underline}, "4"},
      {{255, 0}, ""},
      {{17, 0}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sgr_codes(c.style), c.codes);
}

TEST(CodeHighlight, PiecesBecomeRuns) {
  const Style plain{}, magenta{5, 0}, comment{16, highlight::Italic};
  // Unstyled pieces and row 6's (no colour, no style) are plain and merged;
  // two magenta pieces are one run.
  const std::vector<Piece> pieces{{2, plain}, {3, plain}, {5, magenta}, {7, magenta}, {8, plain}};
  EXPECT_EQ(styled_line("ab+if()\n", pieces), "ab+\x1b[35mif()\x1b[0m");
  // The line feed's own piece with other codes is an empty run.
  EXPECT_EQ(styled_line("x\n", std::vector<Piece>{{1, plain}, {2, comment}}), "x\x1b[3;2m\x1b[0m");
  EXPECT_EQ(display_width(styled_line("x\n", std::vector<Piece>{{1, plain}, {2, comment}})), 1u);
}

TEST(CodeHighlight, ThemeRows) {
  const highlight::Theme& theme = code_theme();
  auto codes = [&](std::vector<std::string> scopes) { return sgr_codes(theme.style_for(scopes)); };
  EXPECT_EQ(codes({"source.c", "comment.block.c"}), "3;2");
  EXPECT_EQ(codes({"source.c", "comment.block.c", "punctuation.definition.comment.c"}), "3;2");
  EXPECT_EQ(codes({"source.x", "keyword.operator.x"}), "");
  EXPECT_EQ(codes({"source.x", "keyword.control.x"}), "35");
  EXPECT_EQ(codes({"source.yaml", "meta.mapping.key", "string.unquoted"}), "34");
  EXPECT_EQ(codes({"source.yaml", "string.unquoted"}), "32");
  EXPECT_EQ(codes({"text.md", "markup.heading.md"}), "1;34");
}

// The lines of a rendered block as the terminal shows them: codes kept.
std::vector<std::string> box_rows(const std::string& lang, const std::string& code, std::size_t width = 80) {
  const PagerText page = render_for_pager("```" + lang + "\n" + code + "```\n", width);
  std::vector<std::string> rows;
  std::size_t at = page.out.find('\n') + 1;
  for (std::size_t lf; (lf = page.out.find('\n', at)) != std::string::npos; at = lf + 1)
    rows.push_back(page.out.substr(at, lf - at));
  rows.pop_back();  // the bottom edge
  return rows;
}

TEST(CodeHighlight, RealGrammars) {
  // A C block comment over four lines is dim italic on all four.
  const std::vector<std::string> c = box_rows("c", "/* one\n two\n three\n four */\nint x;\n");
  ASSERT_EQ(c.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(c[i].find("\x1b[3;2m"), std::string::npos) << c[i];
  EXPECT_NE(c[4].find("\x1b[35mint\x1b[0m"), std::string::npos) << c[4];

  const std::vector<std::string> py = box_rows("python", "def f():\n    return 'str'\n");
  EXPECT_NE(py[0].find("\x1b[35mdef\x1b[0m"), std::string::npos) << py[0];
  EXPECT_NE(py[1].find("\x1b[32m'str'\x1b[0m"), std::string::npos) << py[1];

  const std::vector<std::string> diff = box_rows("diff", "+added\n-removed\n");
  EXPECT_NE(diff[0].find("\x1b[32m+added\x1b[0m"), std::string::npos) << diff[0];
  EXPECT_NE(diff[1].find("\x1b[31m-removed\x1b[0m"), std::string::npos) << diff[1];

  // Front matter: a yaml box whose keys are blue (row 11).
  const PagerText page = render_for_pager("---\ntitle: x\n---\n", 80);
  EXPECT_NE(page.out.find(" yaml "), std::string::npos);
  EXPECT_NE(page.out.find("\x1b[34mtitle\x1b[0m"), std::string::npos) << page.out;
  EXPECT_EQ(page.copy_blocks, std::vector<std::string>{"title: x"});
}

TEST(CodeHighlight, LookupFromTheInfoText) {
  // Extension in other case, a name in other case, only the first word.
  EXPECT_NE(box_rows("PY", "def f(): pass\n")[0].find("\x1b[35m"), std::string::npos);
  EXPECT_NE(box_rows("Python extra words", "def f(): pass\n")[0].find("\x1b[35m"), std::string::npos);
  // Unknown, empty and blank info texts leave the block plain.
  for (const char* lang : {"nosuchlanguage", "", "   "})
    EXPECT_EQ(box_rows(lang, "def f(): pass\n")[0].find("\x1b[3"), std::string::npos) << lang;
}

TEST(CodeHighlight, HighlighterErrorLeavesTheBlockPlain) {
  highlight::GrammarSet set;
  ASSERT_EQ(set.add(R"j({"scopeName": "source.bad", "patterns": [{"match": "(", "name": "keyword.x"}]})j"), "");
  ASSERT_EQ(set.add(R"j({"scopeName": "source.slow", "patterns": [{"match": "(a+)+$", "name": "keyword.x"}]})j"),
            "");
  const std::vector<std::string> lines{"x", std::string(40, 'a') + "b"};
  EXPECT_FALSE(highlight_code_block(lines, *set.by_scope("source.bad")).has_value());
  EXPECT_FALSE(highlight_code_block(lines, *set.by_scope("source.slow")).has_value());
}

// A preview of a 4 MB C block froze the window for seconds when it opened
// and at every width change: the whole block went through the highlighter.
// A page highlights its first max_highlighted_code_bytes of code (each line
// with its line feed); the lines after them, in that block and in the next
// ones, are drawn plain.
TEST(CodeHighlight, CodePastThePageBudgetIsPlain) {
  const std::string line = "int x = 42;";
  const std::size_t lit = max_highlighted_code_bytes / (line.size() + 1);
  std::string code;
  for (std::size_t i = 0; i < lit + 3; ++i) code += line + "\n";
  const PagerText page = render_for_pager("```c\n" + code + "```\n\n```c\nint y;\n```\n", 80);
  std::vector<bool> coloured;
  std::size_t at = 0;
  for (std::size_t lf; (lf = page.out.find('\n', at)) != std::string::npos; at = lf + 1) {
    const std::string_view row = std::string_view(page.out).substr(at, lf - at);
    if (row.find(" int ") != std::string_view::npos || row.find("int\x1b") != std::string_view::npos)
      coloured.push_back(row.find("\x1b[3") != std::string_view::npos);
  }
  ASSERT_EQ(coloured.size(), lit + 4);
  EXPECT_EQ(std::count(coloured.begin(), coloured.begin() + static_cast<std::ptrdiff_t>(lit), true),
            static_cast<std::ptrdiff_t>(lit));
  EXPECT_EQ(std::count(coloured.begin() + static_cast<std::ptrdiff_t>(lit), coloured.end(), true), 0);
  EXPECT_EQ(page.copy_blocks.front(), code.substr(0, code.size() - 1));
}

TEST(CodeHighlight, WrappedRowsReopenTheirCodes) {
  const std::vector<std::string> rows = box_rows("python", "'" + std::string(30, 's') + "'\n", 24);
  ASSERT_EQ(rows.size(), 2u);
  for (const std::string& row : rows) {
    EXPECT_NE(row.find("\x1b[32m"), std::string::npos) << row;
    EXPECT_EQ(display_width(row), 24u) << row;
  }
}

}  // namespace
}  // namespace markdown
