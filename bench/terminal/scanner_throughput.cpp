// scanner-throughput [MB per corpus]
// The cost of the output scanner: each vt-throughput corpus parsed by the
// terminal core alone (Parser::advance) and through process_pty_output,
// which scans for queries, shell marks and image payloads first, in 64 KiB
// chunks into a 200x50 terminal with 10,000 lines of scrollback. One run of
// each; times are CPU time of the benchmark thread.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "corpora.hpp"
#include "cpu_time.hpp"
#include "terminal/event_loop/output_scanner.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace {

constexpr int cols = 200;
constexpr int rows = 50;
constexpr std::size_t chunk = 64 * 1024;

vt::Options options() {
  vt::Options o;
  o.scrollback = 10'000;
  return o;
}

double parser_seconds(const std::string& bytes) {
  vt::Term term({cols, rows}, options(), [](vt::Event&&) {});
  vt::Parser parser;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const double start = bench::cpu_now();
  for (std::size_t i = 0; i < bytes.size(); i += chunk)
    parser.advance(term, std::span(data + i, std::min(chunk, bytes.size() - i)));
  return bench::cpu_now() - start;
}

double scanner_seconds(const std::string& bytes, std::size_t& marks) {
  vt::Term term({cols, rows}, options(), [](vt::Event&&) {});
  vt::Parser parser;
  zelta::terminal::OutputScanner scanner;
  zelta::terminal::ImageRegistry images;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const double start = bench::cpu_now();
  for (std::size_t i = 0; i < bytes.size(); i += chunk) {
    const auto out = zelta::terminal::process_pty_output(
        term, parser, scanner, images, std::span(data + i, std::min(chunk, bytes.size() - i)));
    marks += out.messages.size();
  }
  return bench::cpu_now() - start;
}

// Shell output with integration: a prompt, its marks and a line of output
// per command.
bench::Corpus shell_marks_corpus(std::size_t size) {
  bench::Corpus c{"shell-marks", {}};
  for (int i = 0; c.bytes.size() < size; ++i) {
    c.bytes += "\x1b]133;A\x07\x1b[32muser@host\x1b[0m:~/src$ \x1b]133;B\x07";
    c.bytes += "\x1b]133;C;cmdline=make -j8 target" + std::to_string(i) + "\x07\r\n";
    c.bytes += "compiling unit " + std::to_string(i) + " of the project, all fine\r\n";
    c.bytes += "\x1b]133;D;0\x07\x1b]7;file://localhost/home/user/src\x07";
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 32;
  auto corpora = bench::make_corpora(mb * 1024 * 1024);
  corpora.push_back(shell_marks_corpus(mb * 1024 * 1024));
  std::printf("scanner-throughput: %dx%d grid, one run each, CPU time\n", cols, rows);
  std::printf("%-14s %8s %14s %15s %7s %8s\n", "corpus", "MB", "parser MB/s", "scanner MB/s", "ratio", "marks");
  for (const auto& c : corpora) {
    const double size_mb = static_cast<double>(c.bytes.size()) / (1024.0 * 1024.0);
    const double alone = size_mb / parser_seconds(c.bytes);
    std::size_t marks = 0;
    const double scanned = size_mb / scanner_seconds(c.bytes, marks);
    std::printf("%-14s %8.1f %14.1f %15.1f %7.3f %8zu\n", c.name.c_str(), size_mb, alone, scanned,
                scanned / alone, marks);
  }
  return 0;
}
