// Turning a scene into draw batches: paint order across kinds, one batch
// per run of a kind (and atlas page), culling outside content masks.

#include <gtest/gtest.h>

#include <string>

#include "ui/gpu/detail/frame_batches.hpp"

namespace ui::detail {
namespace {

const ContentMask everywhere{{{0, 0}, {1000, 1000}}};

// A scene from a string: q quad, s shadow, u underline, m/M monochrome
// sprite on page 0/1, p polychrome sprite, a/b/c pictures 1/2/3 (the GPU
// holds no texture of 3); each a 10x10 box at the origin.
Scene scene_of(std::string_view kinds) {
  Scene scene;
  const Bounds box{{0, 0}, {10, 10}};
  for (char k : kinds) {
    switch (k) {
      case 'q': scene.insert(Quad{0, box, everywhere, rgb(0xffffff), {}, {}, {}}); break;
      case 's': scene.insert(Shadow{0, box, everywhere, {}, rgb(0), 4}); break;
      case 'u': scene.insert(Underline{0, box, everywhere, rgb(0), 1, false}); break;
      case 'm':
      case 'M': {
        MonochromeSprite s{0, box, everywhere, rgb(0), {}};
        s.tile.page = k == 'M' ? 1 : 0;
        scene.insert(s);
        break;
      }
      case 'p': {
        PolychromeSprite s{0, box, everywhere, {}, 1, {}, 0, {}};
        s.tile.kind = AtlasKind::Polychrome;
        scene.insert(s);
        break;
      }
      case 'a':
      case 'b':
      case 'c': {
        PolychromeSprite s{0, box, everywhere, {}, 1, {}, static_cast<std::uint64_t>(k - 'a' + 1), {}};
        scene.insert(s);
        break;
      }
    }
  }
  return scene;
}

// Batches written back as "<kind letter><count>" joined by spaces.
std::string batches_of(const Scene& scene) {
  FrameInstances out;
  build_frame(scene, 1, [](AtlasKind, std::uint32_t) { return 64u; }, out, {},
              [](std::uint64_t picture) { return picture != 3; });
  std::string text;
  for (const Batch& b : out.batches) {
    const char* letters = "sqump";
    char letter = letters[static_cast<int>(b.kind)];
    if (b.kind == PrimitiveKind::MonochromeSprite && b.page == 1) letter = 'M';
    if (b.picture != 0) letter = static_cast<char>('a' + b.picture - 1);
    if (!text.empty()) text += ' ';
    text += letter + std::to_string(b.count);
  }
  return text;
}

TEST(FrameBatches, RunsOfOneKindInPaintOrderBecomeOneBatch) {
  struct Case {
    const char* scene;
    const char* batches;
  };
  const Case cases[] = {
      {"", ""},
      {"qqq", "q3"},
      {"qqmmmq", "q2 m3 q1"},
      {"smqupq", "s1 m1 q1 u1 p1 q1"},
      {"mmMMm", "m2 M2 m1"},  // a page change needs another texture binding
      {"qmqmqm", "q1 m1 q1 m1 q1 m1"},
      // Each picture binds its own texture; one the GPU lacks is skipped.
      {"ppaabap", "p2 a2 b1 a1 p1"},
      {"acaq", "a2 q1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    EXPECT_EQ(batches_of(scene_of(c.scene)), c.batches);
  }
}

TEST(FrameBatches, PrimitivesOutsideTheirMaskAreDroppedWithoutSplittingARun) {
  Scene scene = scene_of("qqq");
  scene.quads[1].mask = {{{50, 50}, {10, 10}}};  // does not meet the quad
  Quad invisible = scene.quads[0];
  invisible.background = rgb(0).with_alpha(0);  // nothing to draw
  scene.insert(invisible);
  FrameInstances out;
  build_frame(scene, 1, [](AtlasKind, std::uint32_t) { return 64u; }, out);
  ASSERT_EQ(out.batches.size(), 1u);
  EXPECT_EQ(out.batches[0].count, 2u);
  EXPECT_EQ(out.quads.size(), 2u);
}

TEST(FrameBatches, InstancesAreInDevicePixelsWithSrgbColours) {
  Scene scene;
  Quad q{0, {{1, 2}, {3, 4}}, {{{0, 0}, {100, 50}}}, rgb(0x336699), rgb(0), {1, 2, 3, 4}, {5, 6, 7, 8}};
  scene.insert(q);
  MonochromeSprite m{0, {{10, 10}, {4, 4}}, everywhere, rgb(0), {}};
  m.tile.bounds = {16, 32, 8, 8};
  scene.insert(m);
  FrameInstances out;
  build_frame(scene, 2, [](AtlasKind, std::uint32_t) { return 64u; }, out);
  ASSERT_EQ(out.quads.size(), 1u);
  const QuadInstance& i = out.quads[0];
  EXPECT_FLOAT_EQ(i.bounds.x, 2);
  EXPECT_FLOAT_EQ(i.bounds.w, 8);
  EXPECT_FLOAT_EQ(i.mask.z, 200);
  EXPECT_NEAR(i.background.x * 255, 0x33, 1e-3);
  EXPECT_NEAR(i.background.z * 255, 0x99, 1e-3);
  EXPECT_FLOAT_EQ(i.border_widths.w, 8);  // left
  EXPECT_FLOAT_EQ(i.radii.z, 14);        // bottom right
  ASSERT_EQ(out.monochrome.size(), 1u);
  EXPECT_FLOAT_EQ(out.monochrome[0].uv.x, 0.25f);
  EXPECT_FLOAT_EQ(out.monochrome[0].uv.w, 0.625f);
}

}  // namespace
}  // namespace ui::detail
