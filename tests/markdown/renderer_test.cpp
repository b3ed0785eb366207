#include "markdown/renderer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markdown/page.hpp"

namespace markdown {
namespace {

// Expected pages are written with "\e" for ESC, so a table row reads as the
// page does in `cat -v`.
std::string esc(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'e') {
      out += '\x1b';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string page(std::string_view md, std::size_t width = 80) { return render_for_pager(md, width).out; }

struct Case {
  const char* name;
  const char* markdown;
  const char* page;  // "\e" for ESC
  std::size_t width = 80;
};

void check_pages(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page(c.markdown, c.width), esc(c.page));
  }
}

TEST(BlockLayout, Examples) {
  check_pages({
      {"EmptyDocument", "", ""},
      {"HeadingThenText", "# Title\n\nSome text.\n", "\\e[1m\\e[4mTitle\\e[0m\n\nSome text.\n"},
      {"HeadingLevels", "## Two\n### Three\n#### Four\n",
       "\\e[1m\\e[36mTwo\\e[0m\n\n\\e[1m\\e[33mThree\\e[0m\n\n\\e[1mFour\\e[0m\n"},
      {"TightNestedList", "- a\n- b\n  - c\n- d\n\nafter\n",
       "  \u2022 a\n  \u2022 b\n    \u2022 c\n  \u2022 d\n\nafter\n"},
      {"LooseList", "- a\n\n- b\n", "  \u2022 a\n\n  \u2022 b\n"},
      {"OrderedFromSeven", "7. x\n8. y\n", "  7. x\n  8. y\n"},
      {"OrderedContinuationIndent", "7. aaaa bbbb cccc dddd\n", "  7. aaaa bbbb cccc\n     dddd\n", 20},
      {"TaskBoxes", "- [ ] milk\n- [x] eggs\n", "  \u2610 milk\n  \u2611 eggs\n"},
      {"TaskInOrderedItem", "1. [x] done\n", "  1. done\n"},
      {"QuoteOfTwoParagraphs", "> p1\n>\n> p2\n",
       "\\e[2m\u2502\\e[0m p1\n\\e[2m\u2502\\e[0m\n\\e[2m\u2502\\e[0m p2\n"},
      {"Alert", "> [!WARNING]\n> careful\n",
       "\\e[2m\u2502\\e[0m \\e[1m\\e[33mWarning\\e[0m\n\\e[2m\u2502\\e[0m careful\n"},
      {"AlertLowerCase", "> [!warning]\n> careful\n",
       "\\e[2m\u2502\\e[0m \\e[1m\\e[33mWarning\\e[0m\n\\e[2m\u2502\\e[0m careful\n"},
      {"AlertAlone", "> [!NOTE]\n", "\\e[2m\u2502\\e[0m \\e[1m\\e[34mNote\\e[0m\n"},
      {"AlertKinds", "> [!tip]\n\n> [!Important]\n\n> [!CAUTION]\n",
       "\\e[2m\u2502\\e[0m \\e[1m\\e[32mTip\\e[0m\n\n\\e[2m\u2502\\e[0m \\e[1m\\e[35mImportant\\e[0m\n\n"
       "\\e[2m\u2502\\e[0m \\e[1m\\e[31mCaution\\e[0m\n"},
      {"NotAnAlert", "> [!OTHER]\n> x\n", "\\e[2m\u2502\\e[0m [!OTHER] x\n"},
      {"DefinitionList", "Term\n: Def\n", "\\e[1mTerm\\e[0m\n    Def\n"},
      {"DefinitionListTwoDefs", "Term\n: one\n: two\nmore\n", "\\e[1mTerm\\e[0m\n    one\n\n    two more\n"},
      {"Footnote", "[^1]: The note.\n\nx[^1]\n", "\\e[2m[1]\\e[0m The note.\n\nx\\e[2m[1]\\e[0m\n"},
      {"FootnoteContinuationIndent", "x[^1]\n\n[^1]: aaaa bbbb cccc dddd\n",
       "x\\e[2m[1]\\e[0m\n\n\\e[2m[1]\\e[0m aaaa bbbb cccc\n    dddd\n", 20},
      {"EmptyItemShowsMarker", "- \n- b\n", "  \u2022 \n  \u2022 b\n"},
      {"NoBlankLineAtTopOrEnd", "\n\n# T\n\n\n", "\\e[1m\\e[4mT\\e[0m\n"},
  });
}

std::string rule(std::size_t n) {
  std::string s = "\x1b[2m";
  for (std::size_t i = 0; i < n; ++i) s += "\u2500";
  return s + "\x1b[0m\n";
}

TEST(BlockLayout, RuleLength) {
  EXPECT_EQ(page("---\n", 100), rule(40));
  // Width 20 inside two list levels (rest widths 4 and 2): 14 columns.
  EXPECT_EQ(page("- a\n  - b\n\n    ---\n", 20), "  \u2022 a\n    \u2022 b\n\n      " + rule(14));
  // Below 10 columns left, the rule is 10.
  EXPECT_EQ(page("- > > > > > > > ---\n", 20).ends_with(rule(10)), true);
}

}  // namespace
}  // namespace markdown
