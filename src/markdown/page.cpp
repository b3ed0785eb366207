#include "markdown/page.hpp"

#include "markdown/renderer.hpp"

namespace markdown {

PagerText render_for_pager(std::string_view markdown, std::size_t cols) {
  MarkdownRenderer r(cols > min_page_width ? cols : min_page_width);
  render_markdown(r, markdown);
  return PagerText{std::move(r.out), std::move(r.copy_blocks)};
}

}  // namespace markdown
