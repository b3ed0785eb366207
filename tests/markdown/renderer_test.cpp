#include "markdown/renderer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "markdown/page.hpp"
#include "markdown/pages.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {
namespace {

using test::check_pages;
using test::esc;
using test::page;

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

namespace markdown {
namespace {

TEST(InlineStyles, Examples) {
  check_pages({
      {"EmphasisStrongStrike", "*a* **b** ~~c~~\n", "\\e[3ma\\e[0m \\e[1mb\\e[0m \\e[9mc\\e[0m\n"},
      {"SingleTildeStrikes", "~a~\n", "\\e[9ma\\e[0m\n"},
      {"ItalicInHeadingReopensHeading", "# a *b* c\n", "\\e[1m\\e[4ma \\e[3mb\\e[0m\\e[1m\\e[4m c\\e[0m\n"},
      {"InlineCode", "`x`\n", "\\e[36mx\\e[0m\n"},
      {"InlineCodeEsc", "`a\x1b[31mb`\n", "\\e[36ma\u241b[31mb\\e[0m\n"},
      {"Link", "[guide](docs/guide.md)\n", "\\e[4mguide\\e[0m \\e[2m(docs/guide.md)\\e[0m\n"},
      {"LinkInBold", "**[g](t)**\n", "\\e[1m\\e[4mg\\e[0m\\e[1m \\e[2m(t)\\e[0m\\e[1m\\e[0m\n"},
      {"LinkTextIsTarget", "[t](t)\n", "\\e[4mt\\e[0m\n"},
      {"LinkWithinPage", "[usage](#usage)\n", "\\e[4musage\\e[0m\n"},
      {"MailLinkTextIsAddress", "[someone](mailto:someone)\n", "\\e[4msomeone\\e[0m\n"},
      {"AutolinkShowsText", "<https://a.b>\n", "\\e[4mhttps://a.b\\e[0m\n"},
      {"MailAutolinkShowsText", "<a@b.c>\n", "\\e[4ma@b.c\\e[0m\n"},
      {"StyledLinkTextCompared", "[**b**](t)\n", "\\e[4m\\e[1mb\\e[0m\\e[4m\\e[0m \\e[2m(t)\\e[0m\n"},
      {"LinkTargetSanitized", "[a](<x\x1b[31m>)\n", "\\e[4ma\\e[0m \\e[2m(x\u241b[31m)\\e[0m\n"},
      {"Image", "![logo](img.png)\n", "\\e[3m[image: logo]\\e[0m\n"},
      {"ImageWithoutAlt", "![](img.png)\n", "\\e[3m[image]\\e[0m\n"},
      {"ImageStyledAlt", "![*lo*go](i)\n", "\\e[3m[image: logo]\\e[0m\n"},
      {"FootnoteReference", "x[^1]\n\n[^1]: n\n", "x\\e[2m[1]\\e[0m\n\n\\e[2m[1]\\e[0m n\n"},
      {"SoftBreakJoins", "a\nb\n", "a b\n"},
      {"HardBreakBreaks", "> a  \n> b\\\n> c\n",
       "\\e[2m\u2502\\e[0m a\n\\e[2m\u2502\\e[0m b\n\\e[2m\u2502\\e[0m c\n"},
      {"TextSanitized", "a\x1b[31mb\tc\n", "a\u241b[31mb    c\n"},
  });
}

TEST(AdapterCases, ParserOutputReshaped) {
  check_pages({
      {"FootnoteLabelShownWhereDefinitionStands", "a[^note]\n\n[^note]: The note.\n\nb\n",
       "a\\e[2m[note]\\e[0m\n\n\\e[2m[note]\\e[0m The note.\n\nb\n"},
      {"FootnoteDefinitionsInSourceOrder", "[^b]: B\n\n[^a]: A\n\nx[^a][^b]\n",
       "\\e[2m[b]\\e[0m B\n\n\\e[2m[a]\\e[0m A\n\nx\\e[2m[a]\\e[0m\\e[2m[b]\\e[0m\n"},
      {"UnreferencedFootnoteKept", "x\n\n[^u]: kept\n\ny\n", "x\n\n\\e[2m[u]\\e[0m kept\n\ny\n"},
      {"WwwStaysText", "www.x.com\n", "www.x.com\n"},
      {"DashesUnchanged", "a -- b \"q\"\n", "a -- b \"q\"\n"},
      {"TaskInLooseList", "- [x] a\n\n- [ ] b\n", "  \u2611 a\n\n  \u2610 b\n"},
      {"DefinitionWithInlineStyle", "Term\n: *Def*\n", "\\e[1mTerm\\e[0m\n    \\e[3mDef\\e[0m\n"},
      {"ColonOnFirstLineIsNoDefinition", ": a\nb\n", ": a b\n"},
      // A blank line before a definition made it a paragraph of its own,
      // shown with its colon.
      {"LooseDefinitionList", "apple\n\n:   red fruit\n", "\\e[1mapple\\e[0m\n    red fruit\n"},
      {"LooseDefinitionsInARow", "apple\n: red\n\n: green\n\nafter\n",
       "\\e[1mapple\\e[0m\n    red\n\n    green\n\nafter\n"},
      {"ColonParagraphsWithoutTermStayText", ": a\n\n: b\n", ": a\n\n: b\n"},
      // One mark for each maximal subpart of a bad sequence, not one per byte.
      {"InvalidUtf8", "a\xE2\x82" "b \xF0\x9F\x98 c\xFF\n", "a\uFFFDb \uFFFD c\uFFFD\n"},
  });
  // Front matter ended by "..." is a yaml block; the parser gets blank lines
  // in its place, so source lines (footnote labels) stay true.
  PagerText front = render_for_pager("---\ntitle: x\n...\nbody\n", 80);
  EXPECT_EQ(front.copy_blocks, std::vector<std::string>{"title: x"});
  EXPECT_NE(front.out.find(" yaml "), std::string::npos);
  EXPECT_TRUE(front.out.ends_with("\n\nbody\n"));
  front = render_for_pager("---\na: 1\n---\nx[^n]\n\n[^n]: note\n", 80);
  EXPECT_TRUE(front.out.ends_with(esc("\n\nx\\e[2m[n]\\e[0m\n\n\\e[2m[n]\\e[0m note\n")));
  // A first line "---" with no closing line is a rule.
  EXPECT_TRUE(page("---\ntext\n").starts_with("\x1b[2m\u2500"));
}

// The parser's task-list extension looks for the marker only on a line its
// item starts, so tasks in a quote or behind another item's marker kept
// "[ ]" as text under a bullet.
TEST(AdapterCases, TaskMarkersInsideQuotesAndNestedItems) {
  check_pages({
      {"InQuote", "> - [ ] milk\n", "\\e[2m\u2502\\e[0m   \u2610 milk\n"},
      {"BehindOrderedMarker", "1. - [x] eggs\n", "  1. \u2611 eggs\n"},
      {"OrderedInQuote", "> 1. [X] done\n", "\\e[2m\u2502\\e[0m   1. done\n"},
      {"TextOnTheNextLine", "> - [x]\t\n>   next\n", "\\e[2m\u2502\\e[0m   \u2611 next\n"},
      {"StyledText", "> - [ ] *a* b\n", "\\e[2m\u2502\\e[0m   \u2610 \\e[3ma\\e[0m b\n"},
      {"EscapedBracketIsText", "> - \\[ ] a\n", "\\e[2m\u2502\\e[0m   \u2022 [ ] a\n"},
      {"NoSpaceAfterIsText", "> - [ ]a\n", "\\e[2m\u2502\\e[0m   \u2022 [ ]a\n"},
  });
}

// The parser moves referenced footnote definitions to the end of the document
// and drops the rest; only the referenced ones were put back, and only
// between top-level blocks: a definition no one referenced vanished, and one
// in a quote or list item left its container empty.
TEST(AdapterCases, FootnoteDefinitionsStayWhereTheyStand) {
  check_pages({
      {"UnreferencedAlone", "[^1]: The note.\n", "\\e[2m[1]\\e[0m The note.\n"},
      {"UnreferencedInListItem", "- [^v]: in list\n", "  \u2022 \\e[2m[v]\\e[0m in list\n"},
      {"ReferencedInQuote", "> [^n]: in quote\n\nx[^n]\n",
       "\\e[2m\u2502\\e[0m \\e[2m[n]\\e[0m in quote\n\nx\\e[2m[n]\\e[0m\n"},
      {"InsideAnotherDefinition", "[^a]: outer\n\n    [^b]: inner\n",
       "\\e[2m[a]\\e[0m outer\n\n    \\e[2m[b]\\e[0m inner\n"},
      // The parser keeps one definition per label (and none whose label holds
      // "[", which no reference can spell); the others are parsed again
      // under new labels, and still show their own.
      {"SameLabelTwice", "[^d]: one\n\n[^D]: two\n", "\\e[2m[d]\\e[0m one\n\n\\e[2m[D]\\e[0m two\n"},
      {"LabelWithBracket", "[^a[b]: note\n", "\\e[2m[a[b]\\e[0m note\n"},
  });
  // A marker in code is no definition and keeps its label, also in code
  // that belongs to a renamed definition (out of the tree until renamed).
  const PagerText code = render_for_pager("[^d]: one\n\n[^d]: two\n\n    ```\n    [^d]: code\n    ```\n", 80);
  EXPECT_EQ(code.copy_blocks, std::vector<std::string>{"[^d]: code"});
  EXPECT_TRUE(code.out.starts_with(esc("\\e[2m[d]\\e[0m one\n\n\\e[2m[d]\\e[0m two\n\n")));
}

// An alert marker alone in its paragraph left that paragraph empty, and the
// empty paragraph still owed a blank quote line before the alert's content.
TEST(BlockLayout, AlertContentFollowsTheTitleDirectly) {
  check_pages({
      {"MarkerThenEmptyQuoteLine", "> [!TIP]\n>\n> text\n",
       "\\e[2m\u2502\\e[0m \\e[1m\\e[32mTip\\e[0m\n\\e[2m\u2502\\e[0m text\n"},
      {"MarkerThenList", "> [!TIP]\n> - a\n> - b\n",
       "\\e[2m\u2502\\e[0m \\e[1m\\e[32mTip\\e[0m\n\\e[2m\u2502\\e[0m   \u2022 a\n\\e[2m\u2502\\e[0m   \u2022 b\n"},
      {"MarkerThenNestedQuote", "> [!NOTE]\n> > inner\n",
       "\\e[2m\u2502\\e[0m \\e[1m\\e[34mNote\\e[0m\n\\e[2m\u2502\\e[0m \\e[2m\u2502\\e[0m inner\n"},
  });
  // A code block: its box's top corner is on the line after the title.
  const std::string code = page("> [!TIP]\n> ```\n> code\n> ```\n");
  EXPECT_TRUE(code.substr(code.find('\n') + 1).starts_with(esc("\\e[2m\u2502\\e[0m \\e[2m\u256d")));
}

}  // namespace
}  // namespace markdown

namespace markdown {
namespace {

std::size_t page_bound(std::size_t width, std::size_t input) { return (width + 512) * (input + 1); }

// Issue 34: every prefix was written on every line, so 2,000 nested quotes
// with 2,000 lazy lines wrote 2,000 bars on each of some 400 lines.
TEST(NestingLimits, DeepQuotesWriteAtMostTheCappedPrefixes) {
  std::string md(2000, '>');
  md += " x\n";
  for (int i = 0; i < 2000; ++i) md += "word\n";
  const std::string out = page(md);
  EXPECT_LE(out.size(), page_bound(80, md.size()));
  const std::string bar = "\x1b[2m\u2502\x1b[0m ";
  const std::string first_line = out.substr(0, out.find('\n'));
  std::size_t bars = 0;
  for (std::size_t at = first_line.find(bar); at != std::string::npos; at = first_line.find(bar, at + 1)) ++bars;
  EXPECT_EQ(bars, max_open_entries);
}

// Issue 34: `pop_style` re-opened the whole stack, so 10,000 nested styles
// wrote some 200 MB of codes from 40 KB.
TEST(NestingLimits, DeepEmphasisWritesAtMostTheCappedStyles) {
  const std::string md = std::string(10000, '*') + "w" + std::string(10000, '*') + "\n";
  const std::string out = page(md);
  EXPECT_LE(out.size(), page_bound(80, md.size()));
  EXPECT_NE(strip_ansi(out).find('w'), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b[0m\n"));
}

TEST(NestingLimits, StylesPastTheCapMatchTheirEnds) {
  MarkdownRenderer r(80);
  for (std::size_t i = 0; i < max_open_entries + 5; ++i) push_style(r, "\x1b[1m");
  EXPECT_EQ(r.styles.size(), max_open_entries);
  for (std::size_t i = 0; i < 5; ++i) pop_style(r);
  EXPECT_EQ(r.styles.size(), max_open_entries);
  pop_style(r);
  EXPECT_EQ(r.styles.size(), max_open_entries - 1);
}

}  // namespace
}  // namespace markdown

namespace markdown {
namespace {

// A link or image opened before `pending` was flushed finds its start past
// the end of `pending` or inside a character; the tail it takes is clamped.
TEST(InlineStyles, StartsOutsidePendingAreClamped) {
  MarkdownRenderer r(80);
  r.pending = "\u00e9";  // two bytes
  r.links.push_back(LinkStart{1, "\u00e9"});
  end_link(r);  // text from the character's start equals the target: nothing added
  EXPECT_EQ(r.pending, "\u00e9\x1b[0m");
  r.pending = "ab";
  r.links.push_back(LinkStart{100, "t"});
  end_link(r);
  EXPECT_EQ(r.pending, "ab\x1b[0m \x1b[2m(t)\x1b[0m");
  r.pending = "x\u00e9";
  r.image_starts.push_back(2);
  end_image(r);
  EXPECT_EQ(r.pending, "x\x1b[3m[image: \u00e9]\x1b[0m");
  r.pending = "x";
  r.image_starts.push_back(100);
  end_image(r);
  EXPECT_EQ(r.pending, "x\x1b[3m[image]\x1b[0m");
}

}  // namespace
}  // namespace markdown

namespace markdown {
namespace {

std::string table_of(std::size_t columns, std::size_t rows) {
  std::string md = "|";
  for (std::size_t i = 0; i < columns; ++i) md += "a|";
  md += "\n|";
  for (std::size_t i = 0; i < columns; ++i) md += "-|";
  md += "\n";
  for (std::size_t i = 0; i < rows; ++i) md += "x\n";
  return md;
}

// The parser fills every short row up to the column count: 2,000 columns and
// 3,000 one-byte rows (14 KB) took 1.4 GB and wrote a 78 MB page.
TEST(Tables, DelimiterRowPastTheColumnCapIsText) {
  const std::string bar = "\x1b[2m\u2502\x1b[0m";
  EXPECT_NE(page(table_of(max_table_columns, 1)).find(bar), std::string::npos);
  EXPECT_EQ(page(table_of(max_table_columns + 1, 1)).find(bar), std::string::npos);
  const std::string wide = table_of(2000, 3000);
  EXPECT_LE(page(wide).size(), page_bound(80, wide.size()));
}

// The cap rewrote every line that looked like a wide delimiter row before
// parsing, so such a line in a code block showed, and was copied, with "+"
// for its first "|".
TEST(Tables, ColumnCapLeavesCodeAsWritten) {
  std::string line = "|";
  for (std::size_t i = 0; i < max_table_columns + 6; ++i) line += "-|";
  const std::string blocks[] = {
      "```\n" + line + "\n```\n",
      "    " + line + "\n",
      "> - ```\n>   " + line + "\r\n>   ```\n",
      "<div>\n```\n" + line + "\n```\n</div>\n",  // code inside an HTML block
  };
  for (const std::string& md : blocks) {
    SCOPED_TRACE(md);
    const PagerText text = render_for_pager(md, 200);
    EXPECT_EQ(text.copy_blocks, std::vector<std::string>{line});
    EXPECT_NE(text.out.find("\x1b[0m " + line + " \x1b[2m\u2502"), std::string::npos);
  }
}

// A table too wide for the cap is a paragraph, and its delimiter row showed
// a "+" that the file does not hold. Lines of the paragraph that are not the
// capped row keep their own "+".
TEST(Tables, ColumnCapLeavesParagraphTextAsWritten) {
  std::string row = "|";
  std::string bare;
  for (std::size_t i = 0; i < max_table_columns + 6; ++i) {
    row += "-|";
    bare += "-|";
  }
  const std::string cases[] = {
      table_of(max_table_columns + 1, 1),
      "a+b\n" + row + "\n+c\n",
      "> - x\n>   " + bare + "  \n>   y\n",  // no outer pipes, in a list in a quote, a hard break after
  };
  for (const std::string& md : cases) {
    SCOPED_TRACE(md);
    const std::string text = strip_ansi(render_for_pager(md, 1000).out);
    EXPECT_EQ(text.find("+-"), std::string::npos) << text;
    EXPECT_EQ(text.find("-+"), std::string::npos) << text;
  }
  EXPECT_NE(strip_ansi(render_for_pager("a+b\n" + row + "\n+c\n", 1000).out).find("a+b " + row + " +c"),
            std::string::npos);
}

}  // namespace
}  // namespace markdown

namespace markdown {
namespace {

// Every image end re-read the alt text of the whole nest, which holds the
// notes of all the images inside it: 15,000 nested images (105 KB) took
// seconds. Images past the cap keep their alt text as text.
TEST(NestingLimits, ImagesPastTheCapKeepTheirAltText) {
  const std::size_t depth = max_open_entries + 8;
  std::string md;
  for (std::size_t i = 0; i < depth; ++i) md += "![a";
  md += "x";
  for (std::size_t i = 0; i < depth; ++i) md += "](b)";
  const std::string text = strip_ansi(page(md + "\n"));
  std::size_t notes = 0;
  for (std::size_t at = text.find("[image"); at != std::string::npos; at = text.find("[image", at + 1)) ++notes;
  EXPECT_EQ(notes, max_open_entries);
}

// Every link end compared the text of the whole nest, which holds the notes
// of all the links inside it: 80,000 nested HTML links (1.28 MB) took 39 s.
// Links past the cap show their text alone.
TEST(NestingLimits, LinksPastTheCapShowTheirTextAlone) {
  std::string md;
  for (int i = 0; i < 20000; ++i) md += "<a href=\"x\">";
  md += "y";
  for (int i = 0; i < 20000; ++i) md += "</a>";
  const std::string out = page(md + "\n");
  EXPECT_LE(out.size(), page_bound(80, md.size()));
  const std::string text = strip_ansi(out);
  EXPECT_TRUE(text.starts_with("y (x) (x)"));
  std::size_t notes = 0;
  for (std::size_t at = text.find("(x)"); at != std::string::npos; at = text.find("(x)", at + 1)) ++notes;
  EXPECT_EQ(notes, max_open_entries);
}

// cmark-gfm adds the attached extensions' characters ("~" for strikethrough)
// to a table every parser shares, for the length of a parse, and takes them
// out when the parse ends: a parse that ended on another thread left the
// rest of this one reading "~~x~~" as plain text. Pages render on the UI
// thread and on the background executor, so parses meet.
TEST(ParseThreads, RendersOnManyThreadsMatchARenderAlone) {
  std::string doc;
  for (int i = 0; i < 400; ++i) doc += "line " + std::to_string(i) + " ~~struck~~ and ~~more~~\n\n";
  // Highlighted code shares the compiled grammars across the threads too.
  for (int i = 0; i < 20; ++i) doc += "```cpp\nint f(int x) { return x * 2; }  // twice\n```\n\n";
  const std::string alone = render_for_pager(doc, 80).out;
  ASSERT_EQ(alone.find("~~"), std::string::npos);
  std::atomic<int> differed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        if (render_for_pager(doc, 80).out != alone) differed.fetch_add(1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(differed.load(), 0);
}

}  // namespace
}  // namespace markdown
