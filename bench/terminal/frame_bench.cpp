// terminal-frame [--frames N] [--ligatures] [--only plain|sgr]
// The UI thread's cost of one frame of a 200 x 50 terminal grid in a
// headless window with the real text system (the built-in faces, no
// fontconfig): the snapshot, the rows' runs, shaping and the paint into the
// scene; no GPU. Every frame shows a screen none of the last two frames
// showed, as during a flood, so no row comes from a cache. Two screens:
//   plain  words of 1-8 characters in the default colours,
//   sgr    the same words, each with its own 256-colour foreground and
//          background, bold on or off and underline on or off.
// Prints the median and p95 of each, the heap allocations of a median
// frame, and the ratio of the medians.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/counting_new.hpp"
#include "terminal/element/terminal_element.hpp"
#include "ui/app.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/test/test_app.hpp"
#include "ui/text/builtin_fonts.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace {

using namespace zelta::terminal;
using Clock = std::chrono::steady_clock;

constexpr int cols = 200;
constexpr int lines = 50;
// Distinct screens drawn in turn: more than the two frames a shaped row
// is kept for.
constexpr int screens = 4;

// One screen written row by row with cursor positioning, so nothing
// scrolls: words of 1-8 characters and a space, to exactly `cols` columns.
std::string make_screen(std::mt19937& rng, bool sgr) {
  static constexpr std::string_view alphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.,;:()[]{}<>=+-*/!?#";
  std::uniform_int_distribution<int> length(1, 8), letter(0, static_cast<int>(alphabet.size()) - 1),
      colour(0, 255), coin(0, 1);
  std::string out = "\x1b[0m\x1b[2J";
  for (int row = 0; row < lines; ++row) {
    out += "\x1b[" + std::to_string(row + 1) + ";1H";
    int col = 0;
    while (col < cols) {
      const int n = std::min(length(rng), cols - col);
      if (sgr) {
        out += "\x1b[0;38;5;" + std::to_string(colour(rng)) + ";48;5;" + std::to_string(colour(rng));
        if (coin(rng)) out += ";1";
        if (coin(rng)) out += ";4";
        out += 'm';
      }
      for (int i = 0; i < n; ++i) out += alphabet[static_cast<std::size_t>(letter(rng))];
      col += n;
      if (col < cols) {
        out += ' ';
        ++col;
      }
    }
  }
  return out + "\x1b[0m";
}

struct Pane {
  Pane() : term(vt::Size{cols, lines}, vt::Options{}, [](vt::Event&&) {}) {}
  vt::Term term;
  vt::Parser parser;
  config::Config config = config::default_config();
  config::Theme theme = config::Theme::resolve({}, std::nullopt);
  LineCache cache;
  MeasuredGrid measured;
};

class Host final : public GridHost {
 public:
  explicit Host(Pane& p) : p_(p) {}
  const config::Config& config() const override { return p_.config; }
  const config::Theme& theme() const override { return p_.theme; }
  MeasuredGrid measured_grid() const override { return p_.measured; }
  void set_measured_grid(const MeasuredGrid& grid) override { p_.measured = grid; }
  bool has_terminal() const override { return true; }
  void grid_changed(const MeasuredGrid& grid) override {
    const vt::Size size{static_cast<int>(grid.cols), static_cast<int>(grid.rows)};
    if (p_.term.size() != size) p_.term.resize(size);
  }
  std::optional<GridSnapshot> snapshot(std::size_t rows) override { return take_snapshot(p_.term, rows); }
  void set_layout(const GridLayout&) override {}
  LineCache& line_cache() override { return p_.cache; }

 private:
  Pane& p_;
};

struct GridView {
  Pane* pane;
  ui::AnyElement render(ui::Window&, ui::Context<GridView>&) {
    return TerminalElement(std::make_unique<Host>(*pane), true);
  }
};

struct Result {
  double median_ms;
  double p95_ms;
  std::uint64_t allocations;
  std::size_t sprites;
};

Result run(bool sgr, int frames, bool ligatures) {
  Pane pane;
  pane.config.window.padding = {0.0f, 0.0f};
  pane.config.font.ligatures = ligatures;
  ui::test::TestApp t;
  ui::TextSystemOptions options;
  options.system_fonts = false;
  auto ts = std::make_shared<ui::TextSystem>(options);
  ui::register_builtin_fonts(*ts);
  ui::SystemTextShaper& shaper = ui::use_text_system(t.app(), ts);
  const CellSize cell = measure_cell(pane.config.font, 0.0f, shaper);
  auto window = t.open_window<GridView>(
      [&pane](ui::Window&, ui::App& app) {
        return app.new_entity<GridView>([&pane](ui::Context<GridView>&) { return GridView{&pane}; });
      },
      ui::Size{cell.width * cols + 0.5f, cell.height * lines + 0.5f});
  std::mt19937 rng(sgr ? 2 : 1);
  std::vector<std::string> bytes;
  for (int i = 0; i < screens; ++i) bytes.push_back(make_screen(rng, sgr));

  struct Sample {
    double ms;
    std::uint64_t allocs;
  };
  std::vector<Sample> samples;
  // The first round fills the glyph atlas; it is not counted.
  for (int i = -screens; i < frames; ++i) {
    pane.parser.advance(pane.term, bytes[static_cast<std::size_t>((i + screens) % screens)]);
    t.window(window.id()).refresh();
    const auto a0 = bench::allocations.load();
    const auto t0 = Clock::now();
    t.draw(window.id());
    const auto t1 = Clock::now();
    const std::uint64_t allocated = bench::allocations.load() - a0;
    if (i >= 0) samples.push_back({std::chrono::duration<double, std::milli>(t1 - t0).count(), allocated});
  }
  if (pane.term.size() != vt::Size{cols, lines}) {
    std::fprintf(stderr, "terminal-frame: the window holds %dx%d cells, not %dx%d\n", pane.term.size().cols,
                 pane.term.size().lines, cols, lines);
    std::exit(1);
  }
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
  const auto pick = [&](double q) {
    return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
  };
  return {pick(0.5).ms, pick(0.95).ms, pick(0.5).allocs, t.scene(window.id()).monochrome_sprites.size()};
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 200;
  bool ligatures = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--ligatures") == 0) ligatures = true;
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    else {
      std::fprintf(stderr, "usage: terminal-frame [--frames N] [--ligatures] [--only plain|sgr]\n");
      return 2;
    }
  }
  std::printf("terminal-frame: %dx%d cells, %d frames each, ligatures %s\n", cols, lines, frames,
              ligatures ? "on" : "off");
  auto print = [](const char* name, const Result& r) {
    std::printf("%-6s median %7.3f ms  p95 %7.3f ms  allocations %6llu  glyph sprites %zu\n", name, r.median_ms,
                r.p95_ms, static_cast<unsigned long long>(r.allocations), r.sprites);
  };
  std::optional<Result> plain, sgr;
  if (only != "sgr") print("plain", *(plain = run(false, frames, ligatures)));
  if (only != "plain") print("sgr", *(sgr = run(true, frames, ligatures)));
  if (plain && sgr) std::printf("ratio sgr/plain: %.2f\n", sgr->median_ms / plain->median_ms);
  return 0;
}
