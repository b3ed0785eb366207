// vt-scrollback-memory [LINES]
// What a pane's scrollback holds: LINES (10,000 by default) lines of 200
// zero-padded digits printed into a 223x40 grid with 10,000 lines of
// scrollback, as the window figures print them. Prints the heap the history
// says it holds (the stored lines, their records, the row cache) and the
// growth of resident memory, both per line, after the first screenful and
// after all lines, so that the history's own cost can be told from what a
// window adds around it; then the growth of resident memory across a resize
// to a narrower grid and back, which re-wraps the whole history. Last, one
// line of 20 MB without a line break in a 250x50 grid with 200,000 lines of
// scrollback, re-wrapped to 80 columns: the peak growth of resident memory
// during the resize, per character of the line, and what stays resident
// after it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/resident.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace {

constexpr int cols = 223;
constexpr int rows = 40;
constexpr int line_digits = 200;

// Lines [from, to), each its number zero-padded to line_digits digits.
std::string numbered_lines(int from, int to) {
  std::string out;
  out.reserve(static_cast<std::size_t>(to - from) * (line_digits + 2));
  for (int i = from; i < to; ++i) {
    const std::string n = std::to_string(i);
    out.append(static_cast<std::size_t>(line_digits) - std::min<std::size_t>(n.size(), line_digits), '0');
    out += n;
    out += "\r\n";
  }
  return out;
}


void long_line() {
  constexpr std::size_t chars = 20'000'000;
  vt::Options options;
  options.scrollback = 200'000;
  vt::Term term({250, 50}, options, [](vt::Event&&) {});
  vt::Parser().advance(term, std::string(chars, 'x'));
  const long before = bench::resident_kib();
  bench::reset_peak();
  term.resize({80, 50});
  const long peak = bench::peak_kib(), after = bench::resident_kib();
  std::printf("one line of %zu characters re-wrapped from 250 to 80 columns: peak resident +%ld KiB (%.1f bytes a "
              "character), +%ld KiB after\n",
              chars, peak - before, static_cast<double>(peak - before) * 1024 / static_cast<double>(chars),
              after - before);
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::max(rows, std::atoi(argv[1])) : 10'000;
  vt::Options options;
  options.scrollback = 10'000;
  vt::Term term({cols, rows}, options, [](vt::Event&&) {});
  vt::Parser parser;
  // Made before the first reading, so that their pages are not the history's.
  const std::string first = numbered_lines(0, rows), rest = numbered_lines(rows, lines);
  const long base = bench::resident_kib();
  parser.advance(term, first);
  const long screen = bench::resident_kib();
  const std::size_t screen_history = term.grid().history_size();
  const std::size_t screen_bytes = term.grid().history_bytes();
  parser.advance(term, rest);
  const long all = bench::resident_kib();
  const std::size_t history = term.grid().history_size() - screen_history;
  const std::size_t bytes = term.grid().history_bytes() - screen_bytes;
  std::printf("vt-scrollback-memory: %d lines of %d digits, %dx%d grid, %zu lines of scrollback\n", lines,
              line_digits, cols, rows, options.scrollback);
  std::printf("history after the first screenful: %zu lines, %zu bytes of heap\n", screen_history, screen_bytes);
  const auto per_line = [&](double total) { return total / static_cast<double>(std::max<std::size_t>(history, 1)); };
  std::printf("the %zu lines after it: %zu bytes of heap (%.1f a line), resident +%ld KiB (%.1f bytes a line)\n",
              history, bytes, per_line(static_cast<double>(bytes)), all - screen,
              per_line(static_cast<double>(all - screen) * 1024));
  std::printf("resident: %ld KiB before, %ld after the first screenful, %ld after all lines\n", base, screen, all);
  term.resize({cols - 100, rows});
  const long narrowed = bench::resident_kib();
  term.resize({cols, rows});
  const long widened = bench::resident_kib();
  std::printf("resize to %d columns and back: resident +%ld KiB, then +%ld KiB (%zu lines of history)\n", cols - 100,
              narrowed - all, widened - all, term.grid().history_size());
  long_line();
}
