// Sprites from the atlases: glyphs tinted, colour emoji and images with
// their own pixels, uploads of tiles added between frames.

#include <algorithm>

#include "ui/gpu/gpu_fixture.hpp"
#include "ui/text/text_fixture.hpp"

namespace ui::gpu_test {
namespace {

using text_test::builtin_font;
using text_test::make_text_system;

class RendererSprites : public GpuTest {};

// Where a glyph's sprite goes for a pen on the baseline, in logical px.
Bounds sprite_bounds(const GlyphSprite& g, Point pen, float scale) {
  // The glyph's offsets and size are in device pixels, so they are divided by the scale while the
  // pen is not: at scale 2, a glyph 10 pixels wide gets a box 5 wide. y grows downwards, so a
  // glyph above the baseline has a negative top.
  return {{pen.x + g.left / scale, pen.y + g.top / scale}, {g.width / scale, g.height / scale}};
}

// Monochrome pages hold one byte a texel and are square, so the page size is also the row stride.
// x and y count from the tile's corner and must stay inside the tile.
std::uint8_t coverage(const Atlas& atlas, const AtlasTile& tile, std::uint32_t x, std::uint32_t y) {
  return atlas.page_pixels(tile.page)[(tile.bounds.y + y) * atlas.page_size(tile.page) + tile.bounds.x + x];
}

TEST_F(RendererSprites, GlyphIsItsCoverageTintedAtItsPlace) {
  auto ts = make_text_system(false);
  const FontId font = *ts->font_id(builtin_font());
  const auto glyph = ts->rasterize_glyph({font, *ts->glyph_for_char(font, 'H'), 32, 1, 0});
  ASSERT_TRUE(glyph && !glyph->empty());

  Scene scene;
  MonochromeSprite sprite;
  sprite.bounds = sprite_bounds(*glyph, {20, 40}, 1);
  sprite.mask = no_clip();
  sprite.color = rgb(0xffcc00);
  sprite.tile = glyph->tile;
  scene.insert(sprite);
  const RgbaImage frame = render(scene, {64, 56}, {.scale = 1, .clear = rgb(0x000000)}, atlases_of(*ts));
  save_frame("glyph-H", frame);

  const Atlas& atlas = ts->atlas(AtlasKind::Monochrome);
  // The offset is added before the cast to unsigned, because top is negative for a letter standing
  // on the baseline.
  const auto x0 = static_cast<std::uint32_t>(20 + glyph->left);
  const auto y0 = static_cast<std::uint32_t>(40 + glyph->top);
  std::uint32_t solid = 0;
  for (std::uint32_t y = 0; y < 56; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      const bool in_box = x >= x0 && x < x0 + glyph->width && y >= y0 && y < y0 + glyph->height;
      // Outside the glyph's box the expected coverage is 0, so the loop also proves that nothing
      // spills past the sprite.
      const unsigned c = in_box ? coverage(atlas, glyph->tile, x - x0, y - y0) : 0;
      const Pixel p = frame.pixel(x, y);
      // Tint times coverage over black, to rounding.
      ASSERT_NEAR(p[0], 0xff * c / 255.0, 1) << x << "," << y;
      // For example, coverage 128 gives 204 * 128 / 255, about 102.
      ASSERT_NEAR(p[1], 0xcc * c / 255.0, 1) << x << "," << y;
      ASSERT_EQ(p[2], 0) << x << "," << y;
      // Counted because a blank glyph would match its own empty coverage and pass the loop.
      solid += c == 255;
    }
  EXPECT_GT(solid, 20u);  // the stems are fully covered: the tint itself shows
}

// One device pixel per texel at scale 2: the glyph rasterised for scale 2
// fills twice the logical box.
TEST_F(RendererSprites, GlyphAtScaleTwoKeepsDevicePixels) {
  auto ts = make_text_system(false);
  const FontId font = *ts->font_id(builtin_font());
  const auto glyph = ts->rasterize_glyph({font, *ts->glyph_for_char(font, 'l'), 16, 2, 0});
  ASSERT_TRUE(glyph && !glyph->empty());
  Scene scene;
  MonochromeSprite sprite;
  // The pen is in logical points and lands on device pixel (20, 48). The glyph's own offsets are
  // already device pixels and are added below without scaling.
  sprite.bounds = sprite_bounds(*glyph, {10, 24}, 2);
  sprite.mask = no_clip();
  sprite.color = rgb(0xffffff);
  sprite.tile = glyph->tile;
  scene.insert(sprite);
  // The frame's size is in device pixels, so 64 x 64 shows 32 x 32 logical points.
  const RgbaImage frame = render(scene, {64, 64}, {.scale = 2, .clear = rgb(0)}, atlases_of(*ts));
  const Atlas& atlas = ts->atlas(AtlasKind::Monochrome);
  const auto x0 = static_cast<std::uint32_t>(20 + glyph->left);
  const auto y0 = static_cast<std::uint32_t>(48 + glyph->top);
  for (std::uint32_t y = 0; y < glyph->height; ++y)
    for (std::uint32_t x = 0; x < glyph->width; ++x)
      ASSERT_NEAR(frame.pixel(x0 + x, y0 + y)[0], coverage(atlas, glyph->tile, x, y), 1) << x << "," << y;
}

TEST_F(RendererSprites, QuadPaintedAfterAGlyphCoversIt) {
  auto ts = make_text_system(false);
  const FontId font = *ts->font_id(builtin_font());
  const auto glyph = ts->rasterize_glyph({font, *ts->glyph_for_char(font, 'M'), 24, 1, 0});
  ASSERT_TRUE(glyph && !glyph->empty());
  // Both scenes hold the same quad and glyph; only the order of insertion differs, so any
  // difference in the frames comes from painting order.
  auto scene_with = [&](bool quad_last) {
    Scene scene;
    Quad quad;
    quad.bounds = {{0, 0}, {40, 40}};
    quad.mask = no_clip();
    quad.background = rgb(0x3366ff);
    MonochromeSprite sprite;
    sprite.bounds = sprite_bounds(*glyph, {8, 30}, 1);
    sprite.mask = no_clip();
    sprite.color = rgb(0xffffff);
    sprite.tile = glyph->tile;
    if (quad_last) {
      scene.insert(sprite);
      scene.insert(quad);
    } else {
      scene.insert(quad);
      scene.insert(sprite);
    }
    return scene;
  };
  const RgbaImage covered = render(scene_with(true), {40, 40}, {.scale = 1, .clear = rgb(0)}, atlases_of(*ts));
  // The quad fills the frame, so a single pixel of another colour means the glyph came through.
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) ASSERT_EQ(covered.pixel(x, y), opaque(0x3366ff)) << x << "," << y;
  const RgbaImage shown = render(scene_with(false), {40, 40}, {.scale = 1, .clear = rgb(0)}, atlases_of(*ts));
  save_frame("glyph-over-quad", shown);
  int white = 0;
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) white += shown.pixel(x, y) == opaque(0xffffff);
  // Without this check, a glyph that never draws would pass the first half of the test.
  EXPECT_GT(white, 10);
}

TEST_F(RendererSprites, ColourEmojiKeepsItsOwnColours) {
  auto ts = make_text_system(true);
  // The built-in font is only the starting point: the lookup returns the font that serves this
  // character, and the glyph must be asked for from that one.
  const FontId font = *ts->font_for_char(builtin_font(), 0x1f600);
  const auto glyph = ts->rasterize_glyph({font, *ts->glyph_for_char(font, 0x1f600), 32, 1, 0});
  ASSERT_TRUE(glyph && !glyph->empty());
  // The kind decides which atlas the texels are read from below, and that the sprite must be a
  // polychrome one.
  ASSERT_EQ(glyph->tile.kind, AtlasKind::Polychrome);
  Scene scene;
  PolychromeSprite sprite;
  sprite.bounds = sprite_bounds(*glyph, {8, 40}, 1);
  sprite.mask = no_clip();
  sprite.tile = glyph->tile;
  scene.insert(sprite);
  const RgbaImage frame = render(scene, {56, 56}, {.scale = 1, .clear = rgb(0x000000)}, atlases_of(*ts));
  save_frame("emoji", frame);

  // Over black, a premultiplied texel is the pixel itself.
  const Atlas& atlas = ts->atlas(AtlasKind::Polychrome);
  const auto x0 = static_cast<std::uint32_t>(8 + glyph->left);
  const auto y0 = static_cast<std::uint32_t>(40 + glyph->top);
  // Polychrome texels take four bytes, so the stride is four times the page size.
  const std::uint32_t stride = atlas.page_size(glyph->tile.page) * 4;
  int coloured = 0;
  for (std::uint32_t y = 0; y < glyph->height; ++y)
    for (std::uint32_t x = 0; x < glyph->width; ++x) {
      const std::uint8_t* texel = &atlas.page_pixels(glyph->tile.page)[(glyph->tile.bounds.y + y) * stride +
                                                                         (glyph->tile.bounds.x + x) * 4];
      const Pixel p = frame.pixel(x0 + x, y0 + y);
      // Only the colour channels are compared: the texel's alpha can be below 255 where the frame
      // is opaque.
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], texel[c], 1) << x << "," << y;
      coloured += texel[0] > texel[2] + 60;  // the face is yellow: red well above blue
    }
  // Rules out a blank or grey glyph, which would agree with its own texels just as well.
  EXPECT_GT(coloured, 50);
}

// An image with known pixels, its opacity, a tile added after the first
// frame (a partial upload), and the page growing (a new texture).
TEST_F(RendererSprites, ImageTilesUploadAsTheAtlasChanges) {
  // The page starts at 64 so that the 60 x 60 tile below can't share it: that tile would leave
  // strips 4 texels wide, too narrow for the 8 x 8 tiles already there.
  Atlas atlas(AtlasKind::Polychrome, {.initial_size = 64, .max_size = 256, .max_pages = 2});
  const std::uint8_t red[4] = {255, 0, 0, 255};
  const std::uint8_t half_green[4] = {0, 128, 0, 128};  // premultiplied
  std::vector<std::uint8_t> pixels;
  // i % 8 is the column, so the left four columns are red and the right four half green.
  for (int i = 0; i < 8 * 8; ++i) pixels.insert(pixels.end(), (i % 8 < 4 ? red : half_green), (i % 8 < 4 ? red : half_green) + 4);
  const auto first = atlas.insert(8, 8, pixels, 8 * 4);
  ASSERT_TRUE(first);

  auto image_at = [](const AtlasTile& tile, float x, float opacity) {
    PolychromeSprite s;
    s.bounds = {{x, 0}, {8, 8}};
    s.mask = no_clip();
    s.tile = tile;
    s.opacity = opacity;
    return s;
  };
  auto created = OffscreenRenderer::create(gpu_);
  ASSERT_TRUE(created.ok()) << created.error();
  // One renderer draws all three frames, so the later frames have to bring its texture up to date
  // instead of starting afresh.
  OffscreenRenderer& renderer = *created.value();
  Scene scene;
  scene.insert(image_at(*first, 0, 1));
  // The second copy begins at x = 8, so pixel 9 shows its column 1, which is red.
  scene.insert(image_at(*first, 8, 0.5f));
  auto frame = renderer.render(scene, {.polychrome = &atlas}, {32, 8}, {.scale = 1, .clear = rgb(0x0000ff)});
  ASSERT_TRUE(frame.ok()) << frame.error();
  EXPECT_EQ(frame.value().pixel(1, 4), opaque(0xff0000));
  // Premultiplied green is added as it is, and blue keeps 255 - 128 = 127, which is 0x7f.
  EXPECT_EQ(frame.value().pixel(6, 4), opaque(0x00807f));  // half green over blue
  const Pixel faded = frame.value().pixel(9, 4);           // red at half over blue
  // Half of 255 is 127.5, so either rounding is accepted.
  EXPECT_NEAR(faded[0], 128, 1);
  EXPECT_NEAR(faded[2], 127, 1);

  // A second tile, then enough tiles to make the page grow.
  std::vector<std::uint8_t> white(8 * 8 * 4, 255);
  const auto second = atlas.insert(8, 8, white, 8 * 4);
  ASSERT_TRUE(second);
  // The scene keeps its earlier sprites, so this frame needs the old tile and the new one at once.
  scene.insert(image_at(*second, 16, 1));
  frame = renderer.render(scene, {.polychrome = &atlas}, {32, 8}, {.scale = 1, .clear = rgb(0x0000ff)});
  ASSERT_TRUE(frame.ok()) << frame.error();
  EXPECT_EQ(frame.value().pixel(20, 4), opaque(0xffffff));
  // The upload of the second tile must leave the first tile's texels intact.
  EXPECT_EQ(frame.value().pixel(1, 4), opaque(0xff0000));

  std::vector<std::uint8_t> big(60 * 60 * 4, 0);
  // Sets green and alpha and leaves red and blue at 0, which makes the tile opaque green.
  for (std::size_t i = 0; i < big.size(); i += 4) big[i + 1] = big[i + 3] = 255;
  const auto grown = atlas.insert(60, 60, big, 60 * 4);
  ASSERT_TRUE(grown);
  ASSERT_GT(atlas.page_size(grown->page), 64u) << "the test meant to grow the page";
  PolychromeSprite green = image_at(*grown, 24, 1);
  green.bounds.size = {8, 8};  // scaled down: a uniform colour stays uniform
  scene.insert(green);
  frame = renderer.render(scene, {.polychrome = &atlas}, {32, 8}, {.scale = 1, .clear = rgb(0x0000ff)});
  ASSERT_TRUE(frame.ok()) << frame.error();
  save_frame("images", frame.value());
  // The older sprites still carry the tile places they got before the page grew. They draw
  // correctly only if growth keeps those texels where they were and the new page size is used to
  // find them.
  EXPECT_EQ(frame.value().pixel(1, 4), opaque(0xff0000));
  EXPECT_EQ(frame.value().pixel(20, 4), opaque(0xffffff));
  EXPECT_EQ(frame.value().pixel(28, 4), opaque(0x00ff00));
}

// Two atlases of one kind (two text systems) on one device take turns:
// each frame shows its own atlas's tile, not what the other uploaded last.
TEST_F(RendererSprites, AtlasesOfOneKindTakingTurnsEachShowTheirOwnTiles) {
  // solid_atlas writes here through its reference capture and each call overwrites the last, which
  // is why the first tile is copied before the second atlas is made.
  AtlasTile tile;
  auto solid_atlas = [&](std::uint8_t red) {
    auto atlas = std::make_unique<Atlas>(AtlasKind::Polychrome, AtlasLimits{64, 64, 1});
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = red, pixels[i + 3] = 255;
    tile = atlas->insert(4, 4, pixels, 16).value();
    return atlas;
  };
  const auto first = solid_atlas(0x40);
  const AtlasTile first_tile = tile;
  const auto second = solid_atlas(0xc0);
  ASSERT_EQ(tile, first_tile);  // the same place in both: only the texture tells them apart
  Scene scene;
  PolychromeSprite sprite;
  sprite.bounds = {{0, 0}, {4, 4}};
  sprite.mask = no_clip();
  sprite.tile = tile;
  scene.insert(sprite);
  // Turns 2 and 3 go back to atlases that were already drawn, so a texture kept per kind without
  // regard to its atlas would show the wrong red.
  for (int turn = 0; turn < 4; ++turn) {
    Atlas& atlas = turn % 2 ? *second : *first;
    const RgbaImage frame = render(scene, {4, 4}, {.scale = 1, .clear = rgb(0)}, {.polychrome = &atlas});
    EXPECT_EQ(frame.pixel(2, 2), opaque(turn % 2 ? 0xc00000 : 0x400000)) << "turn " << turn;
  }
}

TEST_F(RendererSprites, SpritesOfAnUnknownPageAreSkipped) {
  Atlas atlas(AtlasKind::Monochrome);
  Scene scene;
  MonochromeSprite sprite;
  sprite.bounds = {{0, 0}, {8, 8}};
  sprite.mask = no_clip();
  sprite.color = rgb(0xffffff);
  // Nothing was inserted into the atlas, and the tile names page 3. The frame must still succeed,
  // with the clear colour where the sprite would be.
  sprite.tile = {AtlasKind::Monochrome, 3, 1, {0, 0, 8, 8}};  // no such page
  scene.insert(sprite);
  const RgbaImage frame = render(scene, {8, 8}, {.scale = 1, .clear = rgb(0x101010)}, {.monochrome = &atlas});
  EXPECT_EQ(frame.pixel(4, 4), opaque(0x101010));
}

}  // namespace
}  // namespace ui::gpu_test
