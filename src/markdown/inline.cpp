// Links, images and italic notes written into the paragraph being collected.

#include <string>

#include "markdown/renderer.hpp"
#include "markdown/sgr.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {

namespace {

// A start recorded before `pending` was flushed or cut can lie past its end
// or inside a character: clamp it to the text and back to a character's
// first byte, so the tail taken from it is whole text.
std::size_t clamp_start(const std::string& pending, std::size_t pos) {
  if (pos > pending.size()) pos = pending.size();
  while (pos > 0 && pos < pending.size() && (static_cast<unsigned char>(pending[pos]) & 0xc0) == 0x80) --pos;
  return pos;
}

std::string_view without_mailto(std::string_view target) {
  while (target.starts_with("mailto:")) target.remove_prefix(7);
  return target;
}

// Whether `styled` without its escape sequences is `plain`, stopping at the
// first byte that differs: a long link text costs no more than its target.
bool visible_text_is(std::string_view styled, std::string_view plain) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < styled.size();) {
    if (styled[i] == '\x1b') {
      i += escape_length(styled, i);
    } else if (j < plain.size() && styled[i] == plain[j]) {
      ++i;
      ++j;
    } else {
      return false;
    }
  }
  return j == plain.size();
}

}  // namespace

void start_link(MarkdownRenderer& r, std::string_view target) {
  if (r.links.size() >= max_open_entries || r.hidden_links > 0) {
    ++r.hidden_links;
    return;
  }
  r.links.push_back(LinkStart{r.pending.size(), sanitize_text(target)});
  push_style(r, sgr::underline);
}

void end_link(MarkdownRenderer& r) {
  if (r.hidden_links > 0) {
    --r.hidden_links;
    return;
  }
  pop_style(r);
  if (r.links.empty()) return;
  const LinkStart link = std::move(r.links.back());
  r.links.pop_back();
  if (link.url.empty() || link.url.front() == '#') return;  // a place within the page
  const std::size_t pos = clamp_start(r.pending, link.pos);
  if (visible_text_is(std::string_view(r.pending).substr(pos), without_mailto(link.url))) return;
  r.pending += ' ';
  push_style(r, sgr::dim);
  r.pending += "(" + link.url + ")";
  pop_style(r);
}

void end_image(MarkdownRenderer& r) {
  if (r.hidden_images > 0) {
    --r.hidden_images;
    return;
  }
  if (r.image_starts.empty()) return;
  const std::size_t pos = clamp_start(r.pending, r.image_starts.back());
  r.image_starts.pop_back();
  const std::string alt = strip_ansi(std::string_view(r.pending).substr(pos));
  r.pending.resize(pos);
  write_italic(r, alt.empty() ? std::string("[image]") : "[image: " + alt + "]");
}

void write_italic(MarkdownRenderer& r, std::string_view text) {
  push_style(r, sgr::italic);
  r.pending += text;
  pop_style(r);
}

}  // namespace markdown
