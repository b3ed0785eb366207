/*
 * Checks how HTML inside markdown ends up on a rendered terminal page, and how single tags and
 * attributes are read. The page tests render a snippet at 80 columns and compare the whole output,
 * so spacing, blank lines and style escapes must all match. Expected pages spell ESC as a
 * backslash and an e, which is converted just before comparing. The last two tests skip rendering
 * and call the tag and attribute readers directly, which helps tell a parsing failure from a
 * layout one.
 */
#include "markdown/html.hpp"

#include <gtest/gtest.h>

#include <string>

#include "markdown/pages.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {
namespace {

// Builds the left padding expected of centred text. The division rounds down, so an odd spare
// column falls on the right: the 13 columns of "[image: Logo]" leave 67, giving 33 before it.
std::string spaces(std::size_t n) { return std::string(n, ' '); }

// A tag or comment that vanishes takes no neighbouring space with it, which is why two of these
// pages have a double space.
TEST(HtmlSubset, InlineTags) {
  test::check_pages({
      {"Kbd", "press <kbd>Ctrl</kbd>\n", "press \\e[36mCtrl\\e[0m\n"},
      {"BrBreaksTheLine", "a<br>b\n", "a\nb\n"},
      {"ClosingBoldUnderItalicChangesNothing", "*x </b> y*\n", "\\e[3mx  y\\e[0m\n"},
      {"TagOutsideTheSetShown", "a <foo> b\n", "a <foo> b\n"},
      {"SpanVanishes", "a <span>b</span>\n", "a b\n"},
      {"CommentVanishes", "a <!-- note --> b\n", "a  b\n"},
      {"BoldAndItalic", "<b>x</b> <em>y</em>\n", "\\e[1mx\\e[0m \\e[3my\\e[0m\n"},
      {"Link", "<a href=\"t\">x</a>\n", "\\e[4mx\\e[0m \\e[2m(t)\\e[0m\n"},
      {"Image", "a <img src=\"i.png\" alt=\"Logo\"> b\n", "a \\e[3m[image: Logo]\\e[0m b\n"},
  });
}

TEST(HtmlSubset, BlocksRewrittenIntoMarkdown) {
  struct Case {
    const char* name;
    const char* markdown;
    // A std::string, unlike the field in test::Case, because some rows join computed padding to
    // the text; hence the separate loop below.
    std::string page;  // "\e" for ESC
  };
  const Case cases[] = {
      {"CentredDivWithLogoAndTitle",
       "<div align='center'>\n  <img src='logo.png' alt='Logo'>\n  <h1>Tool</h1>\n</div>\n",
       spaces((80 - 13) / 2) + "\\e[3m[image: Logo]\\e[0m\n\n" + spaces((80 - 4) / 2) + "\\e[1m\\e[4mTool\\e[0m\n"},
      {"DetailsAndSummary", "<details>\n<summary>More</summary>\ntext\n</details>\n",
       "\\e[1m\u25b8 More\\e[0m text\n"},
      {"CommentOverThreeLines", "<div>\n<!-- one\ntwo\nthree --> after\n</div>\n", "after\n"},
      {"BrBetweenBackquotesCopied", "<div>\n`a<br>b`\n</div>\n", "\\e[36ma<br>b\\e[0m\n"},
      {"LinkInABlock", "<div>\n<a href='docs/x.md'>docs</a>\n</div>\n",
       "\\e[4mdocs\\e[0m \\e[2m(docs/x.md)\\e[0m\n"},
      {"CentringAcrossBlocks", "<div align=\"center\">\n\ntext\n\n</div>\n\nafter\n",
       spaces((80 - 4) / 2) + "text\n\nafter\n"},
      {"HeadingAfterTextWritesNothing", "<div>\nsee <h2>x</h2>\n</div>\n", "see x\n"},
      {"HeadingAtTheStartOfALine", "<div>\n<h2>x</h2>\n</div>\n", "\\e[1m\\e[36mx\\e[0m\n"},
      {"ListItemsAndRule", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<hr>\n",
       "  \u2022 a\n  \u2022 b\n\n\\e[2m" + std::string("\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                                                   "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                                                   "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                                                   "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500") +
           "\\e[0m\n"},
      // Inside a rewritten segment an HTML block takes the raw path.
      {"UnknownTagInABlockShownRaw", "<div>\n<foo>\n</div>\n", "<foo>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::page(c.markdown), test::esc(c.page));
  }
}

// A link opened by an a tag in one paragraph and closed in a later one finds
// the paragraph it started in already written.
TEST(HtmlSubset, LinkClosedInALaterParagraph) {
  // Styles are stripped, so this pins only the text and that the target follows "two", where the
  // link closes.
  const std::string out = strip_ansi(test::page("<a href=\"u\">one\n\ntwo</a> end\n"));
  EXPECT_EQ(out, "one\n\ntwo (u) end\n");
}

// A tag must begin at the first character and its whole name must be known. Names come back in
// lower case, attrs keeps everything between name and ">", including a leading space or final
// slash, and len counts from "<" through ">": 3 for "<b>x".
TEST(HtmlSubset, TagRecognition) {
  struct Case {
    const char* text;
    bool tag;
    const char* name;
    bool closing;
    const char* attrs;
    std::size_t len;
  };
  const Case cases[] = {
      {"<b>x", true, "b", false, "", 3},
      {"</STRONG>", true, "strong", true, "", 9},
      {"<img src='a'/>", true, "img", false, " src='a'/", 14},
      {"<br/>", true, "br", false, "/", 5},
      {"<b-x>", false, "", false, "", 0},
      {"<bx>", false, "", false, "", 0},
      {"<b", false, "", false, "", 0},
      {"< b>", false, "", false, "", 0},
      {"x<b>", false, "", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<HtmlTag> tag = parse_html_tag(c.text);
    // Fatal on a mismatch, since the checks below dereference tag.
    ASSERT_EQ(tag.has_value(), c.tag);
    if (!tag) continue;
    EXPECT_EQ(tag->name, c.name);
    EXPECT_EQ(tag->closing, c.closing);
    EXPECT_EQ(tag->attrs, c.attrs);
    EXPECT_EQ(tag->len, c.len);
  }
}

TEST(HtmlSubset, AttributeValues) {
  EXPECT_EQ(html_attr(" data-href='a' href='b'", "href"), "a");  // the first match is inside data-href
  EXPECT_EQ(html_attr(" href=\"x y\"", "href"), "x y");
  // An unquoted value, a missing end quote or a name in another case gives no value, rather than
  // an empty one.
  EXPECT_EQ(html_attr(" href=x", "href"), std::nullopt);
  EXPECT_EQ(html_attr(" href='x", "href"), std::nullopt);
  EXPECT_EQ(html_attr(" HREF='x'", "href"), std::nullopt);
}

}  // namespace
}  // namespace markdown
