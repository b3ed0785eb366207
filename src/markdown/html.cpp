// Inline HTML and HTML blocks of a markdown page (see html.hpp).

#include "markdown/html.hpp"

#include <algorithm>
#include <vector>

#include "base/ascii.hpp"
#include "markdown/renderer.hpp"
#include "markdown/sgr.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {

namespace {

// "blockquote": a longer run of letters and digits names no tag of the set.
constexpr std::size_t longest_tag_name = 10;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The tag at the start of `text`, whose first ">" is at `gt` (npos: none).
// Taking `gt` from the caller keeps a line of many "<" and no ">" linear.
std::optional<HtmlTag> parse_tag(std::string_view text, std::size_t gt) {
  // The caller gives gt relative to the start of this text. As it is the first ">", the name scan
  // below cannot run past it, so gt - pos never wraps round.
  if (text.empty() || text.front() != '<' || gt == std::string_view::npos) return std::nullopt;
  HtmlTag tag;
  std::size_t pos = 1;
  if (pos < text.size() && text[pos] == '/') {
    tag.closing = true;
    ++pos;
  }
  const std::size_t name_start = pos;
  while (pos < text.size() && is_ascii_alnum(text[pos]) && pos - name_start <= longest_tag_name) ++pos;
  // The scan takes one character more than the limit, which tells a name that fits from one that
  // is too long: "blockquote" stops at 10 and passes, "blockquotes" stops at 11 and is refused.
  if (pos == name_start || pos - name_start > longest_tag_name) return std::nullopt;
  for (std::size_t i = name_start; i < pos; ++i) {
    const char c = text[i];
    tag.name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (std::find(html_tags.begin(), html_tags.end(), tag.name) == html_tags.end()) return std::nullopt;
  // A name must end at ">", white space or "/", so "<b-x>" is not taken for a "b" tag.
  if (pos < gt && !base::is_space(text[pos]) && text[pos] != '/') return std::nullopt;
  tag.attrs = text.substr(pos, gt - pos);
  // For "<br/>" gt is 4 and the name ends at 3, so attrs is "/" and len is 5.
  tag.len = gt + 1;
  return tag;
}

// An empty result means the tag has no style of its own; handle_inline_html then goes on to line
// breaks, links and images.
std::string_view sgr_of_inline_tag(std::string_view name) {
  if (name == "b" || name == "strong") return sgr::bold;
  if (name == "i" || name == "em") return sgr::italic;
  if (name == "s" || name == "del") return sgr::strike;
  if (name == "u" || name == "ins") return sgr::underline;
  if (name == "code" || name == "samp" || name == "kbd" || name == "tt") return sgr::cyan;
  return {};
}

std::string image_note(std::string_view attrs) {
  std::string note = "[image";
  if (auto alt = html_attr(attrs, "alt"); alt && !alt->empty()) note += ": " + sanitize_text(*alt);
  return note + "]";
}

// The markdown a tag of a block line stands for; `no_text` when the line's
// output so far is empty or white space.
std::string block_markdown(MarkdownRenderer& r, const HtmlTag& tag, bool no_text) {
  const std::string& n = tag.name;
  // "<h3>" gives "### " only where nothing but white space precedes it, since markdown reads the
  // marks as a heading only at the start of a line. The closing tag gives nothing.
  if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6')
    return !tag.closing && no_text ? std::string(static_cast<std::size_t>(n[1] - '0'), '#') + " " : "";
  if (n == "em" || n == "i") return "*";
  if (n == "b" || n == "strong") return "**";
  if (n == "s" || n == "del") return "~~";
  if (n == "code" || n == "samp" || n == "kbd" || n == "tt") return "`";
  if (n == "a") {
    if (!tag.closing) {
      // Kept in the renderer, so a link may close on a later line than it opened. Without an href
      // nothing is stored, and the closing tag then writes nothing either.
      r.pending_href = html_attr(tag.attrs, "href");
      return r.pending_href ? "[" : "";
    }
    if (!r.pending_href) return "";
    std::string link = "](" + *r.pending_href + ")";
    r.pending_href.reset();
    return link;
  }
  if (n == "img" && !tag.closing)
    return "![" + html_attr(tag.attrs, "alt").value_or("") + "](" + html_attr(tag.attrs, "src").value_or("") + ")";
  if (n == "li" && !tag.closing && no_text) return "- ";
  if (n == "hr" && no_text) return "---";
  // Two spaces before a line feed are markdown's hard line break; tidy leaves them in place.
  if (n == "br") return "  \n";
  if (n == "blockquote" && !tag.closing && no_text) return "> ";
  if (n == "summary") return tag.closing ? "**" : "**\u25b8 ";
  return "";
}

// Leading white space off every line, so indented HTML never becomes an
// indented code block; trailing spaces (a line break) stay.
std::string tidy(std::string text) {
  // render_html_block adds a line feed after each line. Without this cut, a line ending in "<br>"
  // would be followed by an empty line, which ends the paragraph.
  if (text.ends_with('\n')) text.pop_back();
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    std::string_view piece = std::string_view(text).substr(start, lf == std::string::npos ? lf : lf - start);
    while (!piece.empty() && base::is_space(piece.front())) piece.remove_prefix(1);
    out += piece;
    if (lf == std::string::npos) break;
    out += '\n';
    start = lf + 1;
  }
  return out;
}

// A run of neighbouring lines with the same centring, rendered together so that a paragraph or
// list spanning them stays whole.
struct Segment {
  bool centred = false;
  std::string text;
};

}  // namespace

std::optional<HtmlTag> parse_html_tag(std::string_view text) { return parse_tag(text, text.find('>')); }

// The name must match in case and be followed directly by "=" and a quote; only its first
// occurrence is looked at. In ` href="a.md"` the key is at 1, the quotes are at 6 and 11, and the
// four bytes between them are returned.
std::optional<std::string> html_attr(std::string_view attrs, std::string_view name) {
  const std::string key = std::string(name) + "=";
  const std::size_t at = attrs.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t open = at + key.size();
  if (open >= attrs.size() || (attrs[open] != '"' && attrs[open] != '\'')) return std::nullopt;
  const std::size_t close = attrs.find(attrs[open], open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(attrs.substr(open + 1, close - open - 1));
}

void handle_inline_html(MarkdownRenderer& r, std::string_view fragment) {
  if (fragment.starts_with("<!--")) return;
  const std::optional<HtmlTag> tag = parse_html_tag(fragment);
  if (!tag) {
    r.pending += sanitize_text(fragment);
    return;
  }
  if (const std::string_view code = sgr_of_inline_tag(tag->name); !code.empty()) {
    // Styles are matched by code, not by tag name, so "</strong>" ends a "<b>". An end tag whose
    // code is not the innermost is ignored.
    if (!tag->closing) return push_style(r, code);
    // Past the cap the innermost style is not known; its end still counts.
    if (r.hidden_styles > 0 || (!r.styles.empty() && r.styles.back() == code)) pop_style(r);
    return;
  }
  if (tag->name == "br") {
    r.pending += '\n';
  } else if (tag->name == "a") {
    if (!tag->closing) {
      // A missing href still opens a link with an empty target, so that "</a>" has its own entry
      // to close; end_link prints no address for it.
      start_link(r, html_attr(tag->attrs, "href").value_or(""));
    } else if (!r.links.empty()) {
      // Called with no link open, end_link would still pop a style, one belonging to something
      // else.
      end_link(r);
    }
  } else if (tag->name == "img") {
    write_italic(r, image_note(tag->attrs));
  }
}

RewrittenLine rewrite_html_line(MarkdownRenderer& r, std::string_view line) {
  RewrittenLine result;
  std::string& out = result.text;
  std::size_t pos = 0;
  if (r.in_comment) {
    const std::size_t end = line.find("-->");
    if (end == std::string_view::npos) return result;
    r.in_comment = false;
    pos = end + 3;
  }
  // Tags between backticks are copied as they stand. The flag starts afresh with each line.
  bool code_span = false;
  // Whether `out` holds more than white space, kept as it grows: asking
  // `out` again at every tag would make a line of many "<br>" quadratic.
  bool has_text = false;
  auto copy = [&](char c) {
    out += c;
    has_text = has_text || !base::is_space(c);
  };
  std::size_t next_gt = 0;  // the first ">" at or after `pos`, once looked up
  bool gt_known = false;
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '`') {
      code_span = !code_span;
      copy(c);
      ++pos;
      continue;
    }
    if (code_span || c != '<') {
      copy(c);
      ++pos;
      continue;
    }
    if (line.substr(pos).starts_with("<!--")) {
      // Set before the search, so a comment with no end on this line stays open for the next one.
      r.in_comment = true;
      const std::size_t end = line.find("-->", pos + 4);
      if (end == std::string_view::npos) break;
      r.in_comment = false;
      pos = end + 3;
      continue;
    }
    // Once no ">" is found, none can follow later in the line either, so npos is never looked up
    // again.
    if (!gt_known || (next_gt != std::string_view::npos && next_gt < pos)) {
      next_gt = line.find('>', pos);
      gt_known = true;
    }
    const std::optional<HtmlTag> tag =
        parse_tag(line.substr(pos), next_gt == std::string_view::npos ? next_gt : next_gt - pos);
    if (!tag) {
      copy('<');
      ++pos;
      continue;
    }
    pos += tag->len;
    if (tag->closing && r.centre_until && *r.centre_until == tag->name) r.centre_until.reset();
    if (!tag->closing && (tag->name == "center" || html_attr(tag->attrs, "align") == "center")) {
      r.centre_until = tag->name;
      // Tells the caller even when the tag closes again on the same line, as in
      // "<center>hi</center>", where centre_until ends up empty.
      result.opened_centring = true;
    }
    // Marks written here count as text too: in "<li><h2>" the "- " comes out and the heading marks
    // do not.
    for (char m : block_markdown(r, *tag, !has_text)) copy(m);
  }
  return result;
}

void render_html_block(MarkdownRenderer& r) {
  const std::string html = std::move(r.html);
  r.html.clear();
  std::vector<Segment> segments;
  std::string_view rest = html;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Read before the rewrite, so the line that closes the centring tag is still centred.
    const bool centred_before = r.centre_until.has_value();
    RewrittenLine rewritten = rewrite_html_line(r, line);
    const bool centred = centred_before || rewritten.opened_centring;
    const std::string text = tidy(std::move(rewritten.text));
    if (segments.empty() || segments.back().centred != centred) segments.push_back(Segment{centred, {}});
    segments.back().text += text;
    segments.back().text += '\n';
  }
  for (const Segment& segment : segments) {
    // All lines are rewritten by now and centre_until holds only the state after the last one, so
    // each segment sets its mode outright.
    r.centre_mode = segment.centred ? CentreMode::On : CentreMode::Off;
    render_markdown(r, segment.text, true);
  }
  r.blank_pending = true;
  r.centre_mode = CentreMode::WhileTagOpen;
}

}  // namespace markdown
