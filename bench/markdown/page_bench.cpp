// Figures for preview pages: the re-flow of a generated 200 KB README (fixed
// seed: tables, a centred HTML title, code boxes, lists) from 100 to 60
// columns, rendered and written as the pane does it, beside the render
// alone; and What's New rendered and written at 80 columns. Pages go into a
// temporary home. Median of 15 runs after one untimed warm-up.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "markdown/page.hpp"
#include "markdown/preview.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t readme_bytes = 200 * 1024;
constexpr int runs = 15;

std::string words(std::mt19937& rng, int n) {
  static const char* const pool[] = {"terminal", "page", "*styled*", "**bold**", "`code`", "[link](docs/x.md)",
                                     "wrap",     "the",  "of",       "width",    "pane",   "<kbd>Ctrl</kbd>"};
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += pool[rng() % (sizeof pool / sizeof *pool)];
  }
  return s;
}

std::string generate_readme() {
  std::mt19937 rng(20261215);
  std::string md = "<div align=\"center\">\n  <img src=\"logo.png\" alt=\"Logo\">\n  <h1>Tool</h1>\n</div>\n\n";
  while (md.size() < readme_bytes) {
    switch (rng() % 7) {
      case 0: md += "## " + words(rng, 4) + "\n\n"; break;
      case 1:
        md += "| option | default | meaning |\n|---|:-:|---|\n";
        for (int i = 0; i < 5; ++i) md += "| " + words(rng, 2) + " | " + words(rng, 1) + " | " + words(rng, 12) + " |\n";
        md += "\n";
        break;
      case 2: md += "```python\ndef main(argv):\n    return len(argv) > 1  # check\n```\n\n"; break;
      case 3:
        for (int i = 0; i < 4; ++i) md += "- " + words(rng, 10) + "\n";
        md += "\n";
        break;
      default: md += words(rng, 50) + "\n\n"; break;
    }
  }
  return md;
}

double median_ms(const std::function<void()>& f) {
  f();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "zelta-page-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path home(pattern);
  os::Environment env;
  env.set("HOME", home.string());

  const std::string readme = generate_readme();
  const fs::path source = home / "README.md";
  std::ofstream(source, std::ios::binary) << readme;

  if (!markdown::render_preview_file(source, 100, env)) return 1;
  std::size_t page_bytes = 0;
  const double reflow = median_ms([&] {
    // The pane's re-flow: the same source, the new width, the same file.
    page_bytes = fs::file_size(markdown::render_preview_file(source, 60, env)->path);
  });
  const double render = median_ms([&] { (void)markdown::render_for_pager(readme, 60); });
  std::printf("README %zu bytes, re-flow 100 -> 60 columns: read + render + write %.2f ms (page %zu bytes), "
              "render alone %.2f ms\n",
              readme.size(), reflow, page_bytes, render);

  const std::string notes = markdown::whats_new_markdown(markdown::release_notes());
  const double whats_new = median_ms([&] { (void)markdown::render_whats_new(80, env); });
  const double notes_render = median_ms([&] { (void)markdown::render_for_pager(notes, 80); });
  std::printf("What's New at 80 columns (%zu bytes of notes): render + write %.3f ms, render alone %.3f ms\n",
              markdown::release_notes().size(), whats_new, notes_render);
  fs::remove_all(home);
}
