// search-bench [repeats]
// The cost of one keystroke in the scrollback search bar: run_search on a
// pane whose terminal holds 10,000 lines of history of 200 columns below a
// 50-line screen, the terminal lock included (nothing else contends for
// it). Two queries: one that matches nothing (the whole buffer is read) and
// one whose only match is the oldest line (the search walks back from the
// bottom to the top). Prints the median and the slowest wall time of the
// repeats; CPU time of the thread beside it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "cpu_time.hpp"
#include "terminal/mod/pane.hpp"
#include "terminal/mod/search.hpp"
#include "ui/test/test_app.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace {

using namespace zelta;

constexpr int cols = 200;
constexpr int rows = 50;
constexpr int history = 10'000;

// Lines of 200 printable columns, varied so that no two are alike; the
// first holds the only "needle".
std::string buffer_text() {
  static constexpr std::string_view words[] = {"alpha", "beta", "gamma", "delta", "src/main.c:40:2", "0x1f3a",
                                               "error:", "warning", "make[2]:", "--verbose"};
  std::string out;
  for (int line = 0; line < history + rows; ++line) {
    std::string text = line == 0 ? "needle " : "";
    for (int w = line; text.size() < cols; ++w) {
      text += words[static_cast<std::size_t>(w * 7 + line) % std::size(words)];
      text += ' ';
    }
    text.resize(cols);
    out += text;
    out += "\r\n";
  }
  out.resize(out.size() - 2);
  return out;
}

struct Figure {
  double median_ms = 0;
  double worst_ms = 0;
  double cpu_ms = 0;
};

Figure measure(ui::test::TestApp& t, ui::Entity<terminal::TerminalPane>& pane, const std::string& query, int repeats,
               bool& found) {
  std::vector<double> wall;
  double cpu = 0;
  for (int i = 0; i < repeats; ++i) {
    pane.update(t.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& cx) {
      p.search = terminal::SearchState{query, std::nullopt, false, terminal::SearchMode::Scrollback};
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = bench::cpu_now();
      terminal::run_search(p, vt::Direction::Backward, false, cx);
      cpu += bench::cpu_now() - cpu_start;
      wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      found = p.search->match.has_value();
    });
  }
  std::sort(wall.begin(), wall.end());
  return {wall[wall.size() / 2], wall.back(), cpu * 1000.0 / repeats};
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  ui::test::TestApp t;
  config::Config config = config::default_config();
  config.shell.scrollback = history;
  terminal::TerminalPane::Seed seed{.config = std::make_shared<const config::Config>(config),
                                    .theme = std::make_shared<const config::Theme>(config::Theme::resolve({}, std::nullopt)),
                                    .tree_root = std::nullopt,
                                    .start_dir = "/tmp",
                                    .command = std::vector<std::string>{"/bin/sh", "-c", "exec cat"},
                                    .grid = std::nullopt};
  ui::Entity<terminal::TerminalPane> pane = terminal::TerminalPane::build(t.app(), std::move(seed));
  const terminal::TerminalPane& p = pane.read(t.app());
  if (!p.pty) {
    std::fprintf(stderr, "search-bench: the pane has no terminal\n");
    return 1;
  }
  const std::string text = buffer_text();
  const std::size_t kept = p.pty->term().with_lock([&text](vt::Term& term) {
    term.resize({cols, rows});
    vt::Parser parser;
    parser.advance(term, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return term.history_size();
  });
  std::printf("search-bench: %dx%d screen, %zu lines of history, %d runs each\n", cols, rows, kept, repeats);
  std::printf("%-22s %10s %10s %10s %6s\n", "query", "median ms", "worst ms", "cpu ms", "found");
  for (const std::string query : {"no such text anywhere", "needle"}) {
    bool found = false;
    const Figure f = measure(t, pane, query, repeats, found);
    std::printf("%-22s %10.3f %10.3f %10.3f %6s\n", query.c_str(), f.median_ms, f.worst_ms, f.cpu_ms,
                found ? "yes" : "no");
  }
  return 0;
}
