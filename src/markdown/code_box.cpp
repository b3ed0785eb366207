// Code blocks and front matter drawn as a box with arc corners: the language
// and a copy link in the top edge, the lines between side bars. The box's
// text is kept in `copy_blocks`; the copy link names it by index. Lines are
// highlighted when a grammar for the language exists and the page's
// highlighting budget is not spent, plain otherwise or when the highlighter
// reports an error.

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "markdown/code_highlight.hpp"
#include "markdown/renderer.hpp"
#include "markdown/sgr.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {

namespace {

constexpr std::string_view copy_text = " \u29c9 copy ";

// The block's lines, without their line ends.
std::vector<std::string_view> raw_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> sanitized_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : raw_lines(text)) lines.push_back(sanitize_text(line));
  return lines;
}

std::string_view first_word(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && base::is_space(s[i])) ++i;
  std::size_t j = i;
  while (j < s.size() && !base::is_space(s[j])) ++j;
  return s.substr(i, j - i);
}

void repeat(std::string& out, std::string_view piece, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out += piece;
}

}  // namespace

void render_code_box(MarkdownRenderer& r) {
  if (!r.code) return;
  const CodeBlockState block = std::move(*r.code);
  r.code.reset();

  const std::vector<std::string> lines = sanitized_lines(block.text);
  // The info text comes from the document as it is: an ESC in it would
  // forge styles or a link around any text of the page.
  const std::string token = sanitize_text(first_word(block.lang));
  const std::size_t box = available_width(r);

  // The leading lines that fit in what is left of the page's highlighting
  // budget are highlighted; the lines after them stay plain.
  std::optional<std::vector<std::string>> highlighted;
  std::size_t lit = 0;
  if (const highlight::Grammar* grammar = highlight::builtin_grammars().find(first_word(block.lang))) {
    while (lit < lines.size() && lines[lit].size() + 1 <= max_highlighted_code_bytes - r.highlighted_bytes) {
      r.highlighted_bytes += lines[lit].size() + 1;
      ++lit;
    }
    highlighted = highlight_code_block(std::span(lines).first(lit), *grammar);
  }
  if (!highlighted) lit = 0;

  std::vector<std::string> rows;
  std::size_t widest = 0;
  const auto add_row = [&](std::string&& row) {
    widest = std::max(widest, display_width(row));
    rows.push_back(std::move(row));
  };
  if (highlighted) wrap_code_lines(*highlighted, box, add_row);
  wrap_code_lines(std::span(lines).subspan(lit), box, add_row);

  const std::string label = token.empty() ? std::string() : " " + token + " ";
  const std::size_t head = display_width(label) + display_width(copy_text);
  const std::size_t inner = std::min(box - 4, std::max(widest, head));
  const std::size_t index = r.copy_blocks.size();

  std::string text;
  text += sgr::dim;
  text += "\u256d\u2500";
  text += sgr::reset;
  text += label;
  text += sgr::dim;
  repeat(text, "\u2500", inner > head ? inner - head : 0);
  text += sgr::reset;
  text += "\x1b]8;;zelta-copy:" + std::to_string(index) + "\x1b\\";
  text += copy_text;
  text += "\x1b]8;;\x1b\\";
  text += sgr::dim;
  text += "\u2500\u256e";
  text += sgr::reset;
  text += '\n';
  for (const std::string& row : rows) {
    text += sgr::dim;
    text += "\u2502";
    text += sgr::reset;
    text += ' ';
    text += row;
    const std::size_t w = display_width(row);
    text.append(w < inner ? inner - w : 0, ' ');
    text += ' ';
    text += sgr::dim;
    text += "\u2502";
    text += sgr::reset;
    text += '\n';
  }
  text += sgr::dim;
  text += "\u2570";
  repeat(text, "\u2500", inner + 2);
  text += "\u256f";
  text += sgr::reset;
  text += '\n';

  // The copy is the block's own text: a form feed in C source stays one,
  // where the page shows its picture. Only an ESC is written out (it would
  // start a sequence wherever the text is pasted), and tabs are the page's.
  std::string copy;
  const std::vector<std::string_view> raw = raw_lines(block.text);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i > 0) copy += '\n';
    for (const char c : raw[i]) {
      if (c == '\x1b')
        copy += "\u241b";
      else if (c == '\t')
        copy += "    ";
      else
        copy += c;
    }
  }
  r.copy_blocks.push_back(std::move(copy));
  emit_lines(r, text);
}

}  // namespace markdown
