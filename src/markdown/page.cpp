#include "markdown/page.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "markdown/renderer.hpp"

namespace markdown {

PagerText render_for_pager(std::string_view markdown, std::size_t cols) {
  PagerText page;
  {
    MarkdownRenderer r(cols > min_page_width ? cols : min_page_width);
    render_markdown(r, markdown);
    page = PagerText{std::move(r.out), std::move(r.copy_blocks)};
  }
  // The parse tree and the renderer's state are gone by now; the page stays.
  if (markdown.size() >= large_render_bytes) release_free_memory();
  return page;
}

void page_dropped(std::size_t page_bytes) {
  if (page_bytes >= large_render_bytes) release_free_memory();
}

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace markdown
