#pragma once
// A markdown document rendered as a page for `less -R`.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace markdown {

struct PagerText {
  std::string out;                       // the page; every line ends with LF
  std::vector<std::string> copy_blocks;  // the texts its copy links name
};

// A render of this much markdown or more hands the memory it freed back to
// the system when it ends (`release_free_memory`). Its parse tree alone
// takes over twenty times the source, and each thread's heap keeps the
// peak it reached: re-flows of a 4 MB file, run by whichever thread of the
// background executor is free, left a gigabyte resident for good.
inline constexpr std::size_t large_render_bytes = 1024 * 1024;

// Renders at `cols` columns, or 20 when that is narrower.
PagerText render_for_pager(std::string_view markdown, std::size_t cols);

// Gives the free memory of every heap of the process back to the system
// (glibc's malloc_trim; nothing elsewhere). Takes a few milliseconds: for
// the end of a large render or the release of a large page, not for a loop.
void release_free_memory();

// For a page of `page_bytes` just dropped (written to its file): a large
// one's memory goes back to the system, as the thread that made it would
// otherwise keep it.
void page_dropped(std::size_t page_bytes);

}  // namespace markdown
