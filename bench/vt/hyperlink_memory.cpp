// vt-hyperlink-memory [MB]
// Resident memory of a terminal fed distinct OSC 8 hyperlinks: 1 GB by
// default, each link about 1 KB of URI over one cell, into a 200x50 grid with
// 10,000 lines of scrollback (room for two million linked cells). Prints the
// growth of resident memory and the links kept as the input goes by; both
// must level off, whatever the amount of input.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "common/resident.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace {

// The next chunk of about `bytes` bytes of links, numbered from `next`.
std::string links(std::uint64_t& next, std::size_t bytes) {
  static const std::string pad(1000, 'p');
  std::string out;
  out.reserve(bytes + 2048);
  while (out.size() < bytes) {
    const std::string n = std::to_string(next++);
    out += "\x1b]8;id=" + n + ";https://example.invalid/" + n + "/" + pad + "\x1b\\x";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 1024;
  vt::Options options;
  options.scrollback = 10'000;
  vt::Term term({200, 50}, options, [](vt::Event&&) {});
  vt::Parser parser;
  // Fill the scrollback with plain text first, so its own memory is counted
  // before the links come.
  const std::string line(199, 't');
  for (int i = 0; i < 10'050; ++i) parser.advance(term, line + "\r\n");
  const long base = bench::resident_kib();
  std::printf("vt-hyperlink-memory: %zu MB of distinct links, 200x50 grid, 10,000 lines of scrollback\n", mb);
  std::printf("resident with a full scrollback of text: %ld MiB\n", base / 1024);
  std::printf("%10s %12s %14s\n", "input MB", "links kept", "resident +MiB");
  std::uint64_t next = 0;
  std::size_t fed = 0;
  const std::size_t total = mb << 20;
  const std::size_t report_every = std::max<std::size_t>(total / 8, 1);
  std::size_t next_report = report_every;
  long peak = base;
  while (fed < total) {
    const std::string chunk = links(next, 1 << 20);
    parser.advance(term, chunk);
    fed += chunk.size();
    peak = std::max(peak, bench::resident_kib());
    if (fed >= next_report || fed >= total) {
      std::printf("%10zu %12zu %14ld\n", fed >> 20, term.hyperlink_count(), (bench::resident_kib() - base) / 1024);
      std::fflush(stdout);
      next_report += report_every;
    }
  }
  std::printf("peak resident growth: %ld MiB over %llu distinct links\n", (peak - base) / 1024,
              static_cast<unsigned long long>(next));
  return 0;
}
