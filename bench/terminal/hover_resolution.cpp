// hover-resolution [hovers]
// What one pointer move with Ctrl held costs the UI thread: the row under
// the pointer copied under the terminal's fair lock (a 200-column row), the
// token around the column, and the existence of the path candidates through
// the pane's cache. Three texts: a path found in the working directory, one
// found only in the tree root (two misses first) and a URL (no file-system
// query). Cold: the cache is emptied before every hover, so every candidate
// is a stat(2); warm: repeated moves over the same text, answered from the
// cache. Times are CPU time of the benchmark thread, per hover.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cpu_time.hpp"
#include "terminal/click/click_target.hpp"
#include "vt/fair_lock.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace {

namespace fs = std::filesystem;
namespace click = zelta::terminal::click;

struct Case {
  const char* name;
  std::uint64_t column;
};

}  // namespace

int main(int argc, char** argv) {
  const long hovers = argc > 1 ? std::atol(argv[1]) : 200'000;
  if (hovers <= 0) {
    std::fprintf(stderr, "usage: hover-resolution [hovers]\n");
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "zelta-hover-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  fs::create_directories(root / "work" / "src");
  fs::create_directories(root / "tree" / "docs");
  std::ofstream(root / "work" / "src" / "main.c") << "x";
  std::ofstream(root / "tree" / "docs" / "guide.md") << "x";
  const click::PathBases bases{(root / "work").string(), (root / "git").string(), (root / "tree").string(),
                               "/nonexistent"};

  vt::Locked<vt::Term> term(vt::Size{200, 50}, vt::Options{}, [](vt::Event&&) {});
  term.with_lock([](vt::Term& t) {
    vt::Parser parser;
    std::string row = "error: src/main.c:40:2: expected ';' see docs/guide.md:12 or https://example.invalid/x";
    row.resize(199, '.');
    parser.advance(t, row);
  });
  const Case cases[] = {{"path in the working directory", 10}, {"path in the tree root", 50}, {"URL", 75}};

  std::printf("hover-resolution: %ld hovers per figure, 200-column row, lock included\n", hovers);
  for (const Case& c : cases) {
    for (const bool warm : {false, true}) {
      click::ExistenceCache cache;
      const ui::Instant now{};
      std::size_t found = 0;
      const double start = bench::cpu_now();
      for (long i = 0; i < hovers; ++i) {
        if (!warm) cache.entries.clear();
        const click::RowReading r = term.with_lock([&](vt::Term& t) { return click::read_click_row(t, c.column, 0); });
        const auto target = click::resolve_text_target(
            r.chars, c.column, bases, [&](const std::string& p) { return click::path_exists_cached(cache, p, now); });
        found += target ? 1 : 0;
      }
      const double seconds = bench::cpu_now() - start;
      if (found != static_cast<std::size_t>(hovers)) {
        std::fprintf(stderr, "%s: resolved %zu of %ld\n", c.name, found, hovers);
        return 1;
      }
      std::printf("  %-30s %-5s %8.2f us per hover, %.2f stat calls per hover\n", c.name, warm ? "warm" : "cold",
                  seconds * 1e6 / static_cast<double>(hovers),
                  static_cast<double>(cache.queries) / static_cast<double>(hovers));
    }
  }
  fs::remove_all(root);
  return 0;
}
