#pragma once
// The HTML that markdown pages carry: a fixed set of tag names, recognised
// at the start of a text. Inline HTML maps straight onto styles, links,
// line breaks and image notes; an HTML block is rewritten line by line into
// markdown and rendered again, centred where a centring tag is open. Tags
// outside the set stay text.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace markdown {

struct MarkdownRenderer;

inline constexpr std::array<std::string_view, 42> html_tags{
    "a",    "b",  "blockquote", "br",    "center", "code",   "del",     "details", "div",  "em",    "h1",
    "h2",   "h3", "h4",         "h5",    "h6",     "hr",     "i",       "img",     "ins",  "kbd",   "li",
    "ol",   "p",  "picture",    "s",     "samp",   "source", "span",    "strong",  "sub",  "summary",
    "sup",  "table", "tbody",   "td",    "th",     "thead",  "tr",      "tt",      "u",    "ul"};

struct HtmlTag {
  std::string name;        // lower case
  std::string_view attrs;  // between the name and ">", unchanged (a view into the parsed text)
  bool closing = false;
  std::size_t len = 0;     // bytes up to and including ">"
};

// The tag at the very start of `text`, when it is one of `html_tags`.
std::optional<HtmlTag> parse_html_tag(std::string_view text);

// The value of the first `name="…"` or `name='…'` in the attribute text; the
// name may be the tail of a longer one.
std::optional<std::string> html_attr(std::string_view attrs, std::string_view name);

// A fragment of inline HTML inside a paragraph.
void handle_inline_html(MarkdownRenderer& r, std::string_view fragment);

// The markdown text of one line of an HTML block, and whether a centring tag
// opened on it. Carries `in_comment`, `centre_until` and `pending_href`.
struct RewrittenLine {
  std::string text;
  bool opened_centring = false;
};
RewrittenLine rewrite_html_line(MarkdownRenderer& r, std::string_view line);

// At the end of an HTML block of the page: `html` rewritten into centred
// and plain segments, each rendered again on the same renderer.
void render_html_block(MarkdownRenderer& r);

}  // namespace markdown
