// Offscreen frames of quads, masks, underlines and shadows on the CPU
// driver, probed at pixels whose expected values follow from the geometry.

#include <cmath>

#include "ui/gpu/gpu_fixture.hpp"

namespace ui::gpu_test {
namespace {

class RendererQuads : public GpuTest {};

TEST_F(RendererQuads, ClearedFrameHasTheExactBackground) {
  // Colours whose 8-bit values must survive the HSLA round trip and the
  // UNORM target unchanged, including the extremes and unequal channels.
  for (std::uint32_t hex : {0x000000u, 0xffffffu, 0x1e1e2eu, 0x123456u, 0xfe0102u, 0x808080u}) {
    SCOPED_TRACE(hex);
    const RgbaImage frame = render(Scene{}, {16, 8}, {.scale = 1, .clear = rgb(hex)});
    ASSERT_EQ(frame.pixels.size(), 16u * 8 * 4);
    for (std::uint32_t y = 0; y < 8; ++y)
      for (std::uint32_t x = 0; x < 16; ++x) ASSERT_EQ(frame.pixel(x, y), opaque(hex)) << x << "," << y;
  }
}

// A filled quad with a 4 px border and 12 px corners, at two scales; probes
// are logical points, sampled at the device pixel under them.
TEST_F(RendererQuads, BorderAndRoundedCornersLandWhereTheGeometrySays) {
  Scene scene;
  Quad quad;
  quad.bounds = {{10, 10}, {60, 40}};
  quad.mask = no_clip();
  quad.background = rgb(0xcc2200);
  quad.border_color = rgb(0x0044ee);
  quad.border_widths = {4, 4, 4, 4};
  quad.corner_radii = {12, 12, 12, 12};
  scene.insert(quad);

  struct Probe {
    const char* what;
    float x, y;
    std::uint32_t color;
  };
  const Probe probes[] = {
      {"inside", 40, 30, 0xcc2200},
      {"just inside the border", 14.5f, 30, 0xcc2200},
      {"left border", 11, 30, 0x0044ee},
      {"top border", 40, 11, 0x0044ee},
      {"right border", 69.5f, 30, 0x0044ee},
      {"bottom border", 40, 49.5f, 0x0044ee},
      {"border inside the corner's curve", 14.5f, 14.5f, 0x0044ee},
      {"outside the top-left corner", 10.5f, 10.5f, 0x000000},
      {"outside the bottom-right corner", 69.5f, 49.5f, 0x000000},
      {"left of the quad", 9.5f, 30, 0x000000},
      {"right of the quad", 70.5f, 30, 0x000000},
      {"below the quad", 40, 50.5f, 0x000000},
  };
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    const auto size = static_cast<std::uint32_t>(80 * scale);
    const RgbaImage frame = render(scene, {size, size}, {.scale = scale, .clear = rgb(0)});
    save_frame(scale == 1 ? "quad-border-corners" : "quad-border-corners-2x", frame);
    for (const Probe& p : probes) {
      SCOPED_TRACE(p.what);
      EXPECT_EQ(frame.pixel(static_cast<std::uint32_t>(p.x * scale), static_cast<std::uint32_t>(p.y * scale)),
                opaque(p.color));
    }
  }
}

TEST_F(RendererQuads, TranslucentFillBlendsOverTheBackground) {
  Scene scene;
  Quad quad;
  quad.bounds = {{0, 0}, {8, 8}};
  quad.mask = no_clip();
  quad.background = rgba(0xffffff80);  // white at 128/255 over black
  scene.insert(quad);
  const RgbaImage frame = render(scene, {8, 8}, {.scale = 1, .clear = rgb(0)});
  const Pixel p = frame.pixel(4, 4);
  EXPECT_NEAR(p[0], 128, 1);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
  EXPECT_EQ(p[3], 255);
}

TEST_F(RendererQuads, ContentMaskClipsEveryKind) {
  Scene scene;
  const ContentMask mask{{{20, 10}, {30, 20}}};
  Quad quad;
  quad.bounds = {{0, 0}, {64, 48}};
  quad.mask = mask;
  quad.background = rgb(0x00ff00);
  scene.insert(quad);
  Underline line;
  line.bounds = {{0, 40}, {64, 2}};
  line.mask = mask;  // wholly outside: nothing
  line.color = rgb(0xff0000);
  scene.insert(line);
  Shadow shadow;
  shadow.bounds = {{0, 0}, {64, 48}};
  shadow.mask = {{{0, 0}, {0, 0}}};  // an empty mask clips everything
  shadow.color = rgb(0xff0000);
  scene.insert(shadow);

  const RgbaImage frame = render(scene, {64, 48}, {.scale = 1, .clear = rgb(0x000080)});
  save_frame("content-mask", frame);
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      const bool inside = x >= 20 && x < 50 && y >= 10 && y < 30;
      ASSERT_EQ(frame.pixel(x, y), opaque(inside ? 0x00ff00 : 0x000080)) << x << "," << y;
    }
}

TEST_F(RendererQuads, LaterPrimitivesCoverEarlierOnesAcrossKinds) {
  // shadow, quad, underline, quad: each later one is drawn on top.
  Scene scene;
  Shadow shadow;
  shadow.bounds = {{0, 0}, {40, 20}};
  shadow.mask = no_clip();
  shadow.color = rgb(0x111111);
  scene.insert(shadow);
  Quad below;
  below.bounds = {{10, 0}, {30, 20}};
  below.mask = no_clip();
  below.background = rgb(0x222222);
  scene.insert(below);
  Underline line;
  line.bounds = {{20, 0}, {20, 20}};  // a thick straight line: a filled box
  line.mask = no_clip();
  line.color = rgb(0x333333);
  line.thickness = 20;
  scene.insert(line);
  Quad above;
  above.bounds = {{30, 0}, {10, 20}};
  above.mask = no_clip();
  above.background = rgb(0x444444);
  scene.insert(above);

  const RgbaImage frame = render(scene, {40, 20}, {.scale = 1, .clear = rgb(0)});
  EXPECT_EQ(frame.pixel(5, 10), opaque(0x111111));
  EXPECT_EQ(frame.pixel(15, 10), opaque(0x222222));
  EXPECT_EQ(frame.pixel(25, 10), opaque(0x333333));
  EXPECT_EQ(frame.pixel(35, 10), opaque(0x444444));
}

TEST_F(RendererQuads, UnderlinesStraightAndWavy) {
  Scene scene;
  Underline straight;
  straight.bounds = {{10, 10}, {50, 2}};
  straight.mask = no_clip();
  straight.color = rgb(0xffffff);
  straight.thickness = 2;
  scene.insert(straight);
  Underline wavy = straight;
  wavy.bounds.origin.y = 30;
  wavy.wavy = true;
  scene.insert(wavy);
  const RgbaImage frame = render(scene, {70, 44}, {.scale = 1, .clear = rgb(0)});
  save_frame("underlines", frame);

  for (std::uint32_t x = 10; x < 60; ++x) {
    EXPECT_EQ(frame.pixel(x, 10), opaque(0xffffff)) << x;
    EXPECT_EQ(frame.pixel(x, 11), opaque(0xffffff)) << x;
    EXPECT_EQ(frame.pixel(x, 9), opaque(0)) << x;
    EXPECT_EQ(frame.pixel(x, 12), opaque(0)) << x;
  }
  EXPECT_EQ(frame.pixel(9, 10), opaque(0));
  EXPECT_EQ(frame.pixel(60, 10), opaque(0));

  // The wave stays within one thickness of its straight position, and it
  // really waves: each of its three rows has ink somewhere, none everywhere.
  int ink_rows = 0;
  for (std::uint32_t y = 20; y < 44; ++y) {
    int ink = 0;
    for (std::uint32_t x = 0; x < 70; ++x) ink += frame.pixel(x, y)[0] > 0;
    if (y < 28 || y > 33) {
      EXPECT_EQ(ink, 0) << "row " << y;
    } else if (ink > 0) {
      ++ink_rows;
      EXPECT_LT(ink, 50) << "row " << y;
    }
  }
  EXPECT_GE(ink_rows, 4);
}

TEST_F(RendererQuads, ShadowIsBlurredAroundItsShape) {
  Scene scene;
  Shadow shadow;
  shadow.bounds = {{30, 30}, {40, 40}};
  shadow.mask = no_clip();
  shadow.color = rgb(0xffffff);
  shadow.blur_radius = 8;
  scene.insert(shadow);
  const RgbaImage frame = render(scene, {100, 100}, {.scale = 1, .clear = rgb(0)});
  save_frame("shadow", frame);
  EXPECT_GE(frame.pixel(50, 50)[0], 250);                    // well inside: nearly solid
  EXPECT_NEAR(frame.pixel(30, 50)[0], 128, 12);             // at the edge: about half
  EXPECT_EQ(frame.pixel(10, 50), opaque(0));                // past three sigmas
  EXPECT_LT(frame.pixel(26, 50)[0], frame.pixel(34, 50)[0]);  // a falloff, not a step
  // Symmetric about the shape's centre.
  EXPECT_NEAR(frame.pixel(27, 50)[0], frame.pixel(72, 50)[0], 2);
  EXPECT_NEAR(frame.pixel(50, 27)[0], frame.pixel(50, 72)[0], 2);
}

}  // namespace
}  // namespace ui::gpu_test
