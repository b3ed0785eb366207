// The grid drawn to pixels with the built-in font on the CPU Vulkan driver:
// what only the rendered frame shows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "terminal/element/cell_colors.hpp"
#include "terminal/grid_test_support.hpp"
#include "ui/gpu/gpu_fixture.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/text/text_fixture.hpp"

namespace zelta::terminal {
namespace {

using test::PaneState;

class GridPixels : public ui::gpu_test::GpuTest {};

bool near(ui::gpu_test::Pixel px, ui::Hsla color) {
  const vt::Rgb c = to_rgb8_rounded(color);
  return std::abs(px[0] - c.r) <= 1 && std::abs(px[1] - c.g) <= 1 && std::abs(px[2] - c.b) <= 1;
}

// The default font's cell is 8.4 px wide. Full blocks drawn as glyphs were
// anti-aliased on both fractional edges, and the two part-covered pixels
// neighbours shared showed as a darker line at every cell boundary; fills
// of two colours let the window background through the same way.
TEST_F(GridPixels, FullBlocksAndFillsShowNoSeamAtAFractionalCellWidth) {
  for (const float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    ui::test::TestApp t;
    auto ts = std::shared_ptr<ui::TextSystem>(ui::text_test::make_text_system(false));
    ui::SystemTextShaper& shaper = ui::use_text_system(t.app(), ts);
    PaneState pane(12, 2);
    const CellSize cell = measure_cell(pane.config.font, 0, shaper);
    ASSERT_NE(cell.width, std::round(cell.width)) << "the cell must be fractional to show a seam";
    pane.feed("\x1b[?25l\x1b[32m");
    for (int i = 0; i < 12; ++i) pane.feed("\u2588");
    pane.feed("\r\n");
    for (int i = 0; i < 12; ++i) pane.feed(i % 2 ? "\x1b[44m " : "\x1b[41m ");
    const ui::Size size{12 * cell.width + 0.5f, 2 * cell.height + 0.5f};
    auto w = t.open_window<test::GridView>(
        [&pane](ui::Window&, ui::App& app) {
          return app.new_entity<test::GridView>(
              [&pane](ui::Context<test::GridView>&) { return test::GridView{&pane}; });
        },
        size, scale);
    t.draw(w.id());
    const ui::SizePx device{static_cast<std::uint32_t>(std::ceil(size.width * scale)),
                            static_cast<std::uint32_t>(std::ceil(size.height * scale))};
    const ui::RgbaImage frame =
        render(t.scene(w.id()), device, {.scale = scale, .clear = pane.theme.background}, ui::atlases_of(*ts));
    ui::gpu_test::save_frame("grid-blocks-" + std::to_string(scale), frame);

    const auto width = static_cast<std::uint32_t>(std::floor(12 * cell.width * scale));
    const auto row_end = [&](int r) { return static_cast<std::uint32_t>(std::floor(r * cell.height * scale)); };
    const auto row_start = [&](int r) { return static_cast<std::uint32_t>(std::ceil(r * cell.height * scale)); };
    const auto& theme = pane.theme;
    for (std::uint32_t y = row_start(0); y < row_end(1); ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        ASSERT_TRUE(near(frame.pixel(x, y), theme.ansi[2])) << "a seam in the blocks at " << x << "," << y;
    for (std::uint32_t y = row_start(1); y < row_end(2); ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        ASSERT_TRUE(near(frame.pixel(x, y), theme.ansi[1]) || near(frame.pixel(x, y), theme.ansi[4]))
            << "a seam between the fills at " << x << "," << y;
  }
}

}  // namespace
}  // namespace zelta::terminal
