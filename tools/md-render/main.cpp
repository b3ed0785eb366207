// md-render [--cols N] FILE
// Renders a markdown file (invalid UTF-8 shown as U+FFFD) at N columns
// (80 when not given) and prints the page, so `md-render README.md | less -R`
// reads it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "markdown/page.hpp"

namespace {

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "md-render: %s\nusage: md-render [--cols N] FILE\n", why);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t cols = 80;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cols") == 0) {
      if (++i >= argc) usage("--cols needs a number");
      char* end = nullptr;
      const long v = std::strtol(argv[i], &end, 10);
      if (!end || *end != '\0' || v < 1 || v > 10000) usage("bad column count");
      cols = static_cast<std::size_t>(v);
    } else if (!path) {
      path = argv[i];
    } else {
      usage("one file only");
    }
  }
  if (!path) usage("no file given");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "md-render: cannot read %s\n", path);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const markdown::PagerText page = markdown::render_for_pager(text, cols);
  std::fwrite(page.out.data(), 1, page.out.size(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
