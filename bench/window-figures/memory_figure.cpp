// Memory of one pane full of scrollback, all in one zelta process: before
// any output, after a little more than a screenful, after all the lines. The
// first reading after output holds what a full screen of text costs the
// renderer; the lines after it cost the scrollback alone.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <tuple>
#include <vector>

#include "figures.hpp"
#include "memory_map.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr int line_columns = 200;
// More than a screen, so the screen is full of text and the scrollback has
// begun when the middle reading is taken.
constexpr int first_lines = 100;

// awk printing lines [from, to) of `line_columns` zero-padded digits.
std::string numbered_lines(int from, int to) {
  return "awk 'BEGIN { for (i = " + std::to_string(from) + "; i < " + std::to_string(to) +
         "; i++) printf \"%0" + std::to_string(line_columns) + "d\\n\", i }'";
}

struct Readings {
  Memory before, screen, after;  // nothing printed, the first lines, all lines
  std::vector<MemoryPart> parts_before, parts_after;
  int rows = 0, cols = 0;
};

Readings measure(Setup& s, int lines) {
  const fs::path home = fresh_home(s.temp);
  const fs::path scratch = s.temp.fresh("scratch");
  // Wide enough for 200 columns and more: 12 px padding each side, about
  // 8.4 px a cell.
  fs::create_directories(home / ".cache/zelta");
  std::ofstream(home / ".cache/zelta/window.txt") << "0 0 1900 800\n";
  const fs::path gate = scratch / "gate", size = scratch / "size";
  const fs::path screen_done = scratch / "screen-done", all_done = scratch / "all-done";
  make_gate(gate);
  const int split = std::min(first_lines, lines);
  const std::string script = "printf READY; read x < " + quoted(gate) + "; stty size > " + quoted(size) + "; " +
                             numbered_lines(0, split) + "; : > " + quoted(screen_done) + "; read x < " +
                             quoted(gate) + "; " + numbered_lines(split, lines) + "; : > " + quoted(all_done) +
                             "; exec cat";
  ZeltaProcess zelta(s.zelta, {"-e", "/bin/sh", "-c", script}, s.display, home, scratch);
  if (zelta.pid() <= 0) fail("cannot start " + s.zelta.string());
  wait_for_text(s.x, zelta, s.colours);

  Readings r;
  r.before = settled_memory(zelta);
  r.parts_before = memory_parts_of(zelta.pid(), s.zelta);
  open_gate(gate, zelta);
  wait_for_file(screen_done, zelta);
  r.screen = settled_memory(zelta);
  open_gate(gate, zelta);
  wait_for_file(all_done, zelta);
  r.after = settled_memory(zelta);
  r.parts_after = memory_parts_of(zelta.pid(), s.zelta);
  // Asked after the gate: with a saved window frame the grid's size reaches
  // the pty some time after the program started.
  std::tie(r.rows, r.cols) = grid_size(size);
  return r;
}

Memory minus(const Memory& a, const Memory& b) {
  Memory d{a.rss - b.rss, a.rss_anon - b.rss_anon, a.rss_file - b.rss_file, std::nullopt};
  if (a.pss && b.pss) d.pss = *a.pss - *b.pss;
  return d;
}

void print_row(const std::string& name, const Memory& m) {
  std::printf("   %-22s %10ld %10ld %10ld %10s\n", name.c_str(), m.rss, m.rss_anon, m.rss_file,
              m.pss ? std::to_string(*m.pss).c_str() : "-");
}

// Resident memory by where it lies, before any output and after all lines;
// "anon" is the private part (a library's relocated data, or plain
// anonymous memory). What the heap holds, smaps cannot say: a heap profile
// (heaptrack) tells the driver's pipelines and images from the program's.
void print_parts(const Readings& r, int lines) {
  if (r.parts_before.empty() || r.parts_after.empty()) return;
  std::printf("   made of (KiB)%33s %10s %10s %10s %10s\n", "", "before", "anon", "after", "anon");
  long sum_before = 0, sum_after = 0;
  for (const MemoryPart& b : r.parts_before) {
    const auto a = std::find_if(r.parts_after.begin(), r.parts_after.end(),
                                [&](const MemoryPart& p) { return p.name == b.name; });
    const MemoryPart after = a != r.parts_after.end() ? *a : MemoryPart{b.name};
    sum_before += b.rss_kib;
    sum_after += after.rss_kib;
    std::printf("   %-46s %10ld %10ld %10ld %10ld\n", b.name.c_str(), b.rss_kib, b.anon_kib, after.rss_kib,
                after.anon_kib);
  }
  std::printf("   %-46s %10ld %10s %10ld   (after %d lines)\n", "sum", sum_before, "", sum_after, lines);
}

}  // namespace

void memory_figure(Setup& s, int lines) {
  const Readings r = measure(s, lines);
  const int split = std::min(first_lines, lines);
  std::printf("\n2. memory of one pane with %d lines of %d columns (KiB; grid %d rows x %d columns)\n", lines,
              line_columns, r.rows, r.cols);
  std::printf("   %-22s %10s %10s %10s %10s\n", "", "VmRSS", "RssAnon", "RssFile", "PSS");
  print_row("before any output", r.before);
  print_row("after " + std::to_string(split) + " lines", r.screen);
  print_row("after " + std::to_string(lines) + " lines", r.after);
  print_row("delta, all lines", minus(r.after, r.before));
  print_row("delta, lines " + std::to_string(split) + "+", minus(r.after, r.screen));
  const double total = static_cast<double>(r.after.rss - r.before.rss) * 1024;
  std::printf("   all lines: %.1f bytes a written cell (%d x %d)", total / (static_cast<double>(lines) * line_columns),
              lines, line_columns);
  if (r.cols > 0)
    std::printf(", %.1f bytes a grid cell (%d x %d)", total / (static_cast<double>(lines) * r.cols), lines, r.cols);
  std::printf("\n");
  if (r.cols > 0 && lines > split) {
    const double scrollback = static_cast<double>(r.after.rss - r.screen.rss) * 1024;
    std::printf("   lines %d+ (scrollback alone): %.1f bytes a grid cell (%d x %d), %.2f KB a line\n", split,
                scrollback / (static_cast<double>(lines - split) * r.cols), lines - split, r.cols,
                scrollback / (static_cast<double>(lines - split) * 1024));
  }
  print_parts(r, lines);
  if (r.cols > 0 && r.cols < line_columns)
    std::printf("   note: the grid is narrower than %d columns, so the lines wrapped\n", line_columns);
}

}  // namespace bench
