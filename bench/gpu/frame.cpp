// Frame cost of a terminal-sized screen of styled text on the GPU: a grid
// of 200 columns by 60 rows, each row a line of runs in several colours,
// regular and bold, each run on its own background quad, shaped by the text
// system, painted into a scene and rendered offscreen (read back included,
// as the offscreen target always reads back). Measures, per frame:
//   changed    every row holds new text: shaping of all 60 lines, glyphs
//              from the warm atlas, scene, render
//   unchanged  the same text again: lines from the shaping cache, glyphs
//              from the atlas, scene, render
// each split into `scene` (shape and paint) and `render` (the GPU frame).
// The first frame (cold caches, atlas rasterisation and upload) is printed
// on its own. With --pictures N, N pictures of 320 x 240 pixels are drawn
// over the backgrounds and under the text, as the grid draws inline images.
//
// The device is lavapipe unless VK_DRIVER_FILES is set; its thread count is
// LP_NUM_THREADS as the environment gives it.
//
//   gpu-frame-bench [--frames N] [--cols N] [--rows N] [--scale S] [--pictures N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/gpu/gpu.hpp"
#include "ui/gpu/renderer.hpp"
#include "ui/image.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/text/builtin_fonts.hpp"
#include "ui/text/text_system.hpp"

namespace {

using namespace ui;
using Clock = std::chrono::steady_clock;

constexpr const char* lavapipe_icd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
constexpr float font_size = 14;

struct Config {
  int frames = 50;
  int cols = 200;
  int rows = 60;
  float scale = 1;
  int pictures = 0;
};

// A small deterministic generator: the same content on every run.
struct Rng {
  std::uint64_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

constexpr std::uint32_t foregrounds[] = {0xd0d0d0, 0xe06c75, 0x98c379, 0xe5c07b,
                                         0x61afef, 0xc678dd, 0x56b6c2, 0xffffff};
constexpr std::uint32_t backgrounds[] = {0x1e1e1e, 0x1e1e1e, 0x1e1e1e, 0x2c313a, 0x3e4451, 0x402020};

struct Row {
  std::string text;
  std::vector<TextRun> runs;
};

// One row of `cols` printable ASCII characters, words and punctuation, cut
// into runs of 3 to 24 characters.
Row make_row(Rng& rng, int cols) {
  static constexpr char punctuation[] = "-_./:=+(){}[]<>;,'\"|#$%&*!?";
  Row row;
  row.text.reserve(static_cast<std::size_t>(cols));
  while (static_cast<int>(row.text.size()) < cols) {
    const int word = 1 + rng.below(9);
    for (int i = 0; i < word && static_cast<int>(row.text.size()) < cols; ++i) {
      const int kind = rng.below(10);
      char c = kind < 7 ? static_cast<char>('a' + rng.below(26))
               : kind < 8 ? static_cast<char>('A' + rng.below(26))
               : kind < 9 ? static_cast<char>('0' + rng.below(10))
                          : punctuation[rng.below(sizeof punctuation - 1)];
      row.text.push_back(c);
    }
    if (static_cast<int>(row.text.size()) < cols) row.text.push_back(' ');
  }
  std::size_t at = 0;
  while (at < row.text.size()) {
    const std::size_t length = std::min<std::size_t>(3 + static_cast<std::size_t>(rng.below(22)), row.text.size() - at);
    TextRun run;
    run.length = length;
    run.font.family = std::string(builtin_family);
    run.font.features = {feature("calt", 0), feature("liga", 0)};
    run.font.weight = rng.below(4) == 0 ? 700 : 400;
    run.color = rgb(foregrounds[rng.below(std::size(foregrounds))]);
    run.background = rgb(backgrounds[rng.below(std::size(backgrounds))]);
    row.runs.push_back(std::move(run));
    at += length;
  }
  return row;
}

std::vector<Row> make_screen(std::uint64_t seed, const Config& config) {
  Rng rng{seed * 0x9e3779b97f4a7c15ull + 1};
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(config.rows));
  for (int r = 0; r < config.rows; ++r) rows.push_back(make_row(rng, config.cols));
  return rows;
}

struct Grid {
  float cell_width = 0;
  float line_height = 0;
  float ascent = 0;
};

// What a terminal view does each frame: shape every row, a background quad
// per run, then the glyphs.
void paint_screen(SystemTextShaper& shaper, const std::vector<Row>& rows, const Grid& grid, float scale,
                  const std::vector<ImageHandle>& pictures, Scene& scene) {
  const ContentMask mask{{{0, 0}, {1e6f, 1e6f}}};
  // Backgrounds, then pictures, then text: the grid's order.
  std::vector<std::shared_ptr<const ShapedLine>> lines;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const float top = static_cast<float>(r) * grid.line_height;
    const auto line = shaper.shape_line(rows[r].text, font_size, rows[r].runs);
    std::size_t at = 0;
    for (const TextRun& run : line->runs) {
      const float x0 = line->x_for_index(at);
      const float x1 = line->x_for_index(at + run.length);
      at += run.length;
      if (!run.background) continue;
      Quad quad;
      quad.bounds = {{x0, top}, {x1 - x0, grid.line_height}};
      quad.mask = mask;
      quad.background = *run.background;
      scene.insert(quad);
    }
    lines.push_back(line);
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto tile = shaper.image_tile(*pictures[i]);
    if (!tile) continue;
    PolychromeSprite sprite;
    sprite.bounds = {{static_cast<float>(i % 5) * 330.0f, static_cast<float>(i / 5) * 250.0f}, {320, 240}};
    sprite.mask = mask;
    sprite.tile = *tile;
    scene.insert(sprite);
  }
  for (std::size_t r = 0; r < lines.size(); ++r) {
    const float top = static_cast<float>(r) * grid.line_height;
    shaper.paint_glyphs(*lines[r], 0, lines[r]->len(), {0, top + grid.ascent}, scale, mask, 1, scene);
  }
}

struct Sample {
  double scene_ms = 0;
  double render_ms = 0;
  double total() const { return scene_ms + render_ms; }
};

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void report(const char* what, std::vector<Sample> samples) {
  const auto line = [&](const char* part, auto get) {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(get(s));
    std::sort(v.begin(), v.end());
    const auto pick = [&](double q) {
      return v[static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())) - 1)];
    };
    std::printf("  %-10s %-7s median %8.2f ms   p95 %8.2f ms   min %8.2f ms\n", what, part, pick(0.5), pick(0.95),
                v.front());
  };
  line("frame", [](const Sample& s) { return s.total(); });
  line("scene", [](const Sample& s) { return s.scene_ms; });
  line("render", [](const Sample& s) { return s.render_ms; });
}

int usage() {
  std::fprintf(stderr, "usage: gpu-frame-bench [--frames N] [--cols N] [--rows N] [--scale S] [--pictures N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--frames") == 0 && has_value) config.frames = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--cols") == 0 && has_value) config.cols = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--rows") == 0 && has_value) config.rows = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--scale") == 0 && has_value) config.scale = std::max(0.5f, static_cast<float>(std::atof(argv[++i])));
    else if (std::strcmp(argv[i], "--pictures") == 0 && has_value) config.pictures = std::max(0, std::atoi(argv[++i]));
    else return usage();
  }

  if (!std::getenv("VK_DRIVER_FILES") && std::filesystem::exists(lavapipe_icd))
    ::setenv("VK_DRIVER_FILES", lavapipe_icd, 1);
  auto gpu = Gpu::create();
  if (!gpu.ok()) {
    std::fprintf(stderr, "gpu-frame-bench: %s\n", gpu.error().c_str());
    return 1;
  }
  auto created = OffscreenRenderer::create(gpu.value());
  if (!created.ok()) {
    std::fprintf(stderr, "gpu-frame-bench: %s\n", created.error().c_str());
    return 1;
  }
  OffscreenRenderer& renderer = *created.value();

  TextSystemOptions options;
  options.system_fonts = false;  // only the embedded faces: the same glyphs on every machine
  auto text_system = std::make_shared<TextSystem>(options);
  register_builtin_fonts(*text_system);
  SystemTextShaper shaper(text_system);

  Font font;
  font.family = std::string(builtin_family);
  const FontId id = *text_system->font_id(font);
  const FontMetrics metrics = text_system->metrics(id, font_size);
  Grid grid;
  grid.cell_width = text_system->advance(id, font_size, 'M').value_or(font_size * 0.6f);
  grid.line_height = std::ceil(metrics.line_height());
  grid.ascent = std::round(metrics.ascent);
  const SizePx size{static_cast<std::uint32_t>(std::ceil(grid.cell_width * static_cast<float>(config.cols) * config.scale)),
                    static_cast<std::uint32_t>(std::ceil(grid.line_height * static_cast<float>(config.rows) * config.scale))};
  const FrameOptions frame_options{config.scale, rgb(0x1e1e1e)};

  // Gradients, each its own picture (its own atlas tile).
  std::vector<ImageHandle> pictures;
  for (int p = 0; p < config.pictures; ++p) {
    std::vector<std::uint8_t> rgba(320 * 240 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      const std::size_t px = i / 4;
      rgba[i] = static_cast<std::uint8_t>(px % 320 + p * 20), rgba[i + 1] = static_cast<std::uint8_t>(px / 320);
      rgba[i + 2] = static_cast<std::uint8_t>(p * 25), rgba[i + 3] = 255;
    }
    pictures.push_back(Image::from_rgba(320, 240, rgba));
  }

  Scene scene;
  std::size_t quads = 0, glyphs = 0;
  // One frame: shape and paint `rows`, then render.
  auto frame = [&](const std::vector<Row>& rows) -> Sample {
    Sample s;
    auto t0 = Clock::now();
    scene.clear();
    paint_screen(shaper, rows, grid, config.scale, pictures, scene);
    shaper.finish_frame();
    s.scene_ms = ms_since(t0);
    t0 = Clock::now();
    auto image = renderer.render(scene, atlases_of(*text_system), size, frame_options);
    s.render_ms = ms_since(t0);
    if (!image.ok()) {
      std::fprintf(stderr, "gpu-frame-bench: %s\n", image.error().c_str());
      std::exit(1);
    }
    quads = scene.quads.size();
    glyphs = scene.monochrome_sprites.size();
    return s;
  };

  const std::vector<Row> still = make_screen(0, config);
  const Sample first = frame(still);

  // Changed frames: new text every frame. A few frames first so every
  // glyph variant is in the atlas.
  std::vector<std::vector<Row>> screens;
  for (int i = 0; i < config.frames + 3; ++i) screens.push_back(make_screen(static_cast<std::uint64_t>(i) + 1, config));
  for (int i = 0; i < 3; ++i) (void)frame(screens[static_cast<std::size_t>(i)]);
  std::vector<Sample> changed;
  for (int i = 0; i < config.frames; ++i) changed.push_back(frame(screens[static_cast<std::size_t>(i) + 3]));

  // Unchanged frames: the same screen, caches warm.
  (void)frame(still);
  (void)frame(still);
  const LineCacheStats before = text_system->line_cache_stats();
  std::vector<Sample> unchanged;
  for (int i = 0; i < config.frames; ++i) unchanged.push_back(frame(still));
  const LineCacheStats after = text_system->line_cache_stats();

  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("gpu-frame-bench: device %s, LP_NUM_THREADS=%s, %u hardware threads\n",
              std::string(gpu.value()->device_name()).c_str(), threads ? threads : "(unset)",
              std::thread::hardware_concurrency());
  std::printf("  grid %dx%d at %.0f px, scale %.2f: %ux%u px, %zu background quads, %zu glyph sprites, "
              "%d pictures of 320x240; %d frames\n",
              config.cols, config.rows, static_cast<double>(font_size), static_cast<double>(config.scale), size.width,
              size.height, quads, glyphs, config.pictures, config.frames);
  std::printf("  first frame (cold caches): scene %.2f ms, render %.2f ms\n", first.scene_ms, first.render_ms);
  report("changed", changed);
  report("unchanged", unchanged);
  std::printf("  unchanged frames: %zu line cache hits, %zu misses\n", after.hits - before.hits,
              after.misses - before.misses);
  return 0;
}
