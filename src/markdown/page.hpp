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

// Renders at `cols` columns, or 20 when that is narrower.
PagerText render_for_pager(std::string_view markdown, std::size_t cols);

}  // namespace markdown
