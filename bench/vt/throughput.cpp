// vt-throughput [MB per corpus] [repetitions] [--zelta-only] [--corpus NAME]
// Parsing throughput of the terminal core over generated corpora into a
// 200x50 terminal with 10,000 lines of scrollback, best of several runs. Also
// prints libvterm's figure on the same bytes (when built with it) and the
// ceiling of this machine: the plain-ASCII cells stored into the same grid
// with no parsing at all. Times are CPU time of the benchmark thread.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corpora.hpp"
#include "cpu_time.hpp"
#include "vt/grid.hpp"
#include "vt/parser.hpp"
#include "vt/search.hpp"
#include "vt/selection.hpp"
#include "vt/term.hpp"

namespace bench {
double libvterm_seconds(const std::string& bytes, int cols, int rows, std::size_t scrollback);
}

namespace {

constexpr int cols = 200;
constexpr int rows = 50;
constexpr std::size_t scrollback = 10'000;
constexpr std::size_t chunk = 64 * 1024;

double zelta_seconds(const std::string& bytes) {
  vt::Options options;
  options.scrollback = scrollback;
  vt::Term term({cols, rows}, options, [](vt::Event&&) {});
  vt::Parser parser;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto start = bench::cpu_now();
  for (std::size_t i = 0; i < bytes.size(); i += chunk)
    parser.advance(term, std::span(data + i, std::min(chunk, bytes.size() - i)));
  return bench::cpu_now() - start;
}

// The same cells into the same grid with no parsing at all: the cells of
// every line are built before the clock starts, then copied into the rows and
// the grid scrolled line by line.
double ceiling_seconds(const std::string& bytes) {
  std::vector<std::pair<std::size_t, int>> lines;  // first cell and length of each line
  std::vector<vt::Cell> cells;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t end = bytes.find('\r', i);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end;
    const int n = static_cast<int>(std::min<std::size_t>(stop - i, cols));
    lines.emplace_back(cells.size(), n);
    for (int x = 0; x < n; ++x) {
      vt::Cell c;
      c.set_ch(static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(x)]));
      cells.push_back(c);
    }
    i = stop + 2;
  }
  vt::Grid grid(cols, rows, scrollback);
  const double start = bench::cpu_now();
  int line = 0;
  for (const auto& [at, n] : lines) {
    vt::Row& row = grid.screen_row(line);
    std::memcpy(static_cast<void*>(row.cells().data()), cells.data() + at,
                static_cast<std::size_t>(n) * sizeof(vt::Cell));
    row.mark_used(n);
    if (line == rows - 1) {
      grid.scroll_up(0, rows, 1, vt::Cell{});
    } else {
      ++line;
    }
  }
  return bench::cpu_now() - start;
}

// A progress line redrawn at the bottom of a full screen, fed in reads of
// 4 KB as the PTY thread takes them, with the lines above it selected or
// not: the selection is watched around every call, and output beside it
// keeps it.
double beside_selection_seconds(const std::string& bytes, bool selected) {
  vt::Options options;
  options.scrollback = scrollback;
  vt::Term term({cols, rows}, options, [](vt::Event&&) {});
  vt::Parser parser;
  std::string screen;
  for (int y = 0; y < rows; ++y)
    screen += "\x1b[" + std::to_string(y + 1) + ";1H" + std::string(cols, static_cast<char>('a' + y % 26));
  parser.advance(term, screen);
  if (selected) {
    vt::Selection selection(vt::SelectionKind::Simple, {0, 0}, vt::Side::Left);
    selection.update({rows - 6, cols - 1}, vt::Side::Right);
    term.set_selection(selection);
  }
  constexpr std::size_t read = 4096;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const double start = bench::cpu_now();
  for (std::size_t i = 0; i < bytes.size(); i += read)
    parser.advance(term, std::span(data + i, std::min(read, bytes.size() - i)));
  const double seconds = bench::cpu_now() - start;
  if (selected && !term.selection()) std::fprintf(stderr, "vt-throughput: the selection was dropped\n");
  return seconds;
}

// A full scrollback of plain text, for the resize and search figures.
void fill(vt::Term& term, vt::Parser& parser, const std::string& ascii) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(ascii.data());
  for (std::size_t i = 0; i < ascii.size() && term.history_size() < scrollback; i += chunk)
    parser.advance(term, std::span(data + i, std::min(chunk, ascii.size() - i)));
}

double share(double rate, double of) { return of > 0 ? 100.0 * rate / of : 0.0; }

template <class F>
double best_of(int reps, F&& run) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) best = std::min(best, run());
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 32;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // For profiling the core alone, or one corpus of it.
  bool zelta_only = false;
  std::string only_corpus;
  for (int a = 3; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--zelta-only") zelta_only = true;
    if (arg == "--corpus" && a + 1 < argc) only_corpus = argv[++a];
  }
  (void)zelta_only;
  const auto corpora = bench::make_corpora(mb * 1024 * 1024, only_corpus);
  if (!only_corpus.empty()) {
    if (corpora.empty()) {
      std::fprintf(stderr, "vt-throughput: no corpus named %s\n", only_corpus.c_str());
      return 2;
    }
  }
  std::printf("vt-throughput: %dx%d grid, %zu lines of scrollback, best of %d runs\n", cols, rows,
              scrollback, reps);
  // "of plain": the corpus's rate as a share of plain ASCII's in this run.
#ifdef ZELTA_BENCH_LIBVTERM
  std::printf("%-14s %9s %12s %9s %14s %8s\n", "corpus", "MB", "zelta MB/s", "of plain", "libvterm MB/s",
              "ratio");
#else
  std::printf("%-14s %9s %12s %9s\n", "corpus", "MB", "zelta MB/s", "of plain");
#endif
  double ascii_rate = 0;  // 0 while plain ASCII is not measured: its shares print as 0
  for (const auto& c : corpora) {
    const double size_mb = static_cast<double>(c.bytes.size()) / (1024.0 * 1024.0);
    const double rate = size_mb / best_of(reps, [&] { return zelta_seconds(c.bytes); });
    if (c.name == "plain-ascii") ascii_rate = rate;
#ifdef ZELTA_BENCH_LIBVTERM
    const double other =
        zelta_only ? 0.0
                   : size_mb / best_of(std::min(reps, 2), [&] {
                       return bench::libvterm_seconds(c.bytes, cols, rows, scrollback);
                     });
    if (zelta_only) {
      std::printf("%-14s %9.1f %12.1f %8.0f%% %14s %8s\n", c.name.c_str(), size_mb, rate, share(rate, ascii_rate),
                  "-", "-");
    } else {
      std::printf("%-14s %9.1f %12.1f %8.0f%% %14.1f %7.1fx\n", c.name.c_str(), size_mb, rate,
                  share(rate, ascii_rate), other, rate / other);
    }
#else
    std::printf("%-14s %9.1f %12.1f %8.0f%%\n", c.name.c_str(), size_mb, rate, share(rate, ascii_rate));
#endif
  }
  if (!only_corpus.empty()) return 0;  // the figures below need plain ASCII
  const auto& ascii = corpora.front().bytes;
  const double ceiling = (static_cast<double>(ascii.size()) / (1024.0 * 1024.0)) /
                         best_of(reps, [&] { return ceiling_seconds(ascii); });
  std::printf("ceiling (plain-ascii cells stored without parsing): %.1f MB/s; core at %.0f%% of it\n",
              ceiling, 100.0 * ascii_rate / ceiling);

  // Reflowing a full scrollback and a search that finds nothing in it.
  vt::Options options;
  options.scrollback = scrollback;
  double resize_ms = 1e30;
  std::size_t reflowed = 0;
  for (int r = 0; r < reps; ++r) {
    vt::Term filled({cols, rows}, options, nullptr);
    vt::Parser p;
    fill(filled, p, ascii);
    reflowed = filled.history_size();
    const double start = bench::cpu_now();
    filled.resize({cols - 77, rows});
    resize_ms = std::min(resize_ms, (bench::cpu_now() - start) * 1e3);
  }
  std::printf("reflow of %zu history lines x %d columns to %d: %.1f ms (goal: under 20 ms)\n", reflowed,
              cols, cols - 77, resize_ms);
  vt::Term term({cols, rows}, options, nullptr);
  vt::Parser parser;
  fill(term, parser, ascii);
  const auto pattern = vt::SearchPattern::compile("(?i)zq#~xyzzy");
  double search_ms = 1e30;
  bool found = false;
  for (int r = 0; r < reps; ++r) {
    const double start = bench::cpu_now();
    found = vt::search(term, *pattern, {rows - 1, cols - 1}, vt::Direction::Backward).has_value();
    search_ms = std::min(search_ms, (bench::cpu_now() - start) * 1e3);
  }
  std::printf("search missing across %zu lines: %.1f ms%s (goal: under 10 ms)\n",
              term.history_size() + rows, search_ms, found ? " (unexpected match)" : "");

  // One logical line of 200,000 characters with a match every fourth: a
  // backward search goes through every match of the line.
  {
    vt::Term long_line({cols, rows}, options, nullptr);
    vt::Parser lp;
    std::string text;
    while (text.size() < 200'000) text += "abcd";
    fill(long_line, lp, text);
    const auto letter = vt::SearchPattern::compile("a");
    double long_ms = 1e30;
    for (int r = 0; r < reps; ++r) {
      const double start = bench::cpu_now();
      found = vt::search(long_line, *letter, {rows - 1, cols - 1}, vt::Direction::Backward).has_value();
      long_ms = std::min(long_ms, (bench::cpu_now() - start) * 1e3);
    }
    std::printf("search of a 200,000-character line with 50,000 matches, backward: %.1f ms%s\n", long_ms,
                found ? "" : " (no match found)");
  }

  std::string progress;
  for (int step = 0; progress.size() < 4 * 1024 * 1024; ++step)
    progress += "\x1b[" + std::to_string(rows) + ";1Hbuilding step " + std::to_string(step) + " of 1000000\x1b[K";
  const double progress_mb = static_cast<double>(progress.size()) / (1024.0 * 1024.0);
  const int progress_reps = std::min(reps, 3);
  const double watched = progress_mb / best_of(progress_reps, [&] { return beside_selection_seconds(progress, true); });
  const double unwatched = progress_mb / best_of(progress_reps, [&] { return beside_selection_seconds(progress, false); });
  std::printf("progress line redrawn beside a %d-line selection, 4 KB reads: %.1f MB/s (%.1f MB/s with none)\n",
              rows - 5, watched, unwatched);
  return 0;
}
