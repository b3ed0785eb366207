// Frame cost of a large element tree: 2,000 boxes, each with an id, a click
// and a move listener, a hover style, a background and a border, in rows of
// a flex-wrapped grid, half with a short text. Measures, per frame:
//   build   the view's render() alone (the tree of elements),
//   frame   a whole draw: render, layout, prepaint, paint into the scene,
//   move    a pointer move onto another box: hit-testing, the listeners it
//           reaches, and the redraw its hover style asks for,
// with the heap allocations of each, to judge whether element storage
// wants an arena. Text uses the fixed-metric shaper, or the real text
// system with --real-text.
//
//   ui-frame-bench [--frames N] [--boxes N] [--real-text]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/counting_new.hpp"
#include "ui/app.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/test/test_app.hpp"
#include "ui/text/builtin_fonts.hpp"
#include "ui/text_element.hpp"

namespace {

using namespace ui;
using Clock = std::chrono::steady_clock;

struct Grid {
  int boxes = 2000;
  int clicks = 0;
  int moves = 0;

  AnyElement build_tree() {
    auto root = div().id("grid").flex_row().flex_wrap().size_full().gap(px(2)).p(px(4)).font_family(
        std::string(builtin_family)).text_size(11);
    std::vector<AnyElement> children;
    children.reserve(static_cast<std::size_t>(boxes));
    for (int i = 0; i < boxes; ++i) {
      auto box = div()
                     .id("cell", static_cast<std::size_t>(i))
                     .w(px(28))
                     .h(px(16))
                     .bg(rgb(0x202020 + static_cast<std::uint32_t>(i % 64)))
                     .border(1)
                     .border_color(rgb(0x404040))
                     .hover([](VisualStyle& s) { s.background = rgb(0x3050a0); })
                     .on_click([this](const ClickEvent&, Window&, App&) { ++clicks; })
                     .on_mouse_move([this](const MouseMoveEvent&, Window&, App&) { ++moves; });
      if (i % 2 == 0) box = std::move(box).child(text(std::to_string(i % 1000)));
      children.push_back(std::move(box));
    }
    return std::move(root).children(std::move(children));
  }
  AnyElement render(Window&, Context<Grid>&) { return build_tree(); }
};

struct Sample {
  double ms;
  std::uint64_t allocs;
};

template <class F>
Sample measure(F&& f) {
  const auto a0 = bench::allocations.load();
  const auto t0 = Clock::now();
  f();
  const auto t1 = Clock::now();
  return {std::chrono::duration<double, std::milli>(t1 - t0).count(), bench::allocations.load() - a0};
}

void report(const char* what, std::vector<Sample> samples) {
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
  double sum = 0;
  for (const auto& s : samples) sum += s.ms;
  const auto pick = [&](double q) { return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))]; };
  std::printf("%-8s median %8.3f ms   p95 %8.3f ms   mean %8.3f ms   allocations %llu\n", what, pick(0.5).ms,
              pick(0.95).ms, sum / static_cast<double>(samples.size()),
              static_cast<unsigned long long>(pick(0.5).allocs));
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 200;
  int boxes = 2000;
  bool real_text = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--boxes") == 0 && i + 1 < argc) boxes = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--real-text") == 0) real_text = true;
    else {
      std::fprintf(stderr, "usage: ui-frame-bench [--frames N] [--boxes N] [--real-text]\n");
      return 2;
    }
  }

  test::TestApp t;
  if (real_text) {
    TextSystemOptions options;
    options.system_fonts = false;
    auto ts = std::make_shared<TextSystem>(options);
    register_builtin_fonts(*ts);
    t.app().set_text_shaper(std::make_unique<SystemTextShaper>(ts));
  }
  auto w = t.open_window<Grid>(
      [boxes](Window&, App& app) { return app.new_entity<Grid>([boxes](Context<Grid>&) { return Grid{boxes}; }); },
      {1600, 1000});
  Window& window = t.window(w.id());

  std::size_t elements = 0, quads = 0, sprites = 0;
  std::vector<Sample> build, frame, move;
  for (int i = 0; i < frames; ++i) {
    w.update(t, [&](Grid& g, Window&, Context<Grid>&) {
      build.push_back(measure([&] { AnyElement tree = g.build_tree(); }));
    });
    window.refresh();
    frame.push_back(measure([&] { t.draw(w.id()); }));
    const float x = 10 + static_cast<float>(i % 40) * 30;
    move.push_back(measure([&] { t.simulate_mouse_move(w.id(), {x, 12}); }));
  }
  elements = t.elements(w.id()).size();
  quads = t.scene(w.id()).quads.size();
  sprites = t.scene(w.id()).monochrome_sprites.size();
  std::printf("ui-frame-bench: %d boxes, %s text, %d frames; %zu recorded elements, %zu quads, %zu glyph sprites\n",
              boxes, real_text ? "real" : "fixed-metric", frames, elements, quads, sprites);
  report("build", build);
  report("frame", frame);
  report("move", move);
  const int moves = w.update(t, [](Grid& g, Window&, Context<Grid>&) { return g.moves; }).value_or(0);
  std::printf("(move listeners run: %d)\n", moves);
  return 0;
}
