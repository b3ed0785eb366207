// Code blocks and front matter. Until the highlighted box lands, a block is
// written as its sanitized lines under the block prefixes, and its text is
// kept as a copy block all the same.

#include <string>
#include <vector>

#include "markdown/renderer.hpp"
#include "markdown/styled_text.hpp"

namespace markdown {

void render_code_box(MarkdownRenderer& r) {
  if (!r.code) return;
  const std::string text = std::move(r.code->text);
  r.code.reset();
  std::string lines;
  std::string_view rest = text;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!first) lines += '\n';
    first = false;
    lines += sanitize_text(line);
  }
  emit_lines(r, lines);
  r.copy_blocks.push_back(std::move(lines));
}

}  // namespace markdown
