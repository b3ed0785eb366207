// Text elements shaped and painted through the real text system with the
// built-in faces, on the headless back end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "ui/app.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/test/test_app.hpp"
#include "ui/text/text_fixture.hpp"
#include "ui/text_element.hpp"

namespace {

using namespace ui;

using test::Scratch;

WindowHandle<Scratch> open_text_window(test::TestApp& t, Scratch::Build build, float scale = 1) {
  return test::open_scratch(t, std::move(build), {400, 200}, scale);
}

SystemTextShaper& install_shaper(test::TestApp& t, TextSystemOptions options = {}) {
  auto shaper = std::make_unique<SystemTextShaper>(
      std::shared_ptr<TextSystem>(text_test::make_text_system(false, options)));
  SystemTextShaper& ref = *shaper;
  t.app().set_text_shaper(std::move(shaper));
  return ref;
}

std::uint32_t ink(const Atlas& atlas, const AtlasTile& tile) {
  std::uint32_t sum = 0;
  const auto pixels = atlas.page_pixels(tile.page);
  for (std::uint32_t y = 0; y < tile.bounds.height; ++y)
    for (std::uint32_t x = 0; x < tile.bounds.width; ++x)
      sum += pixels[(tile.bounds.y + y) * atlas.page_size(tile.page) + tile.bounds.x + x];
  return sum;
}

// The x of a sprite's ink, weighted by coverage, in logical px.
float ink_centre(const Atlas& atlas, const MonochromeSprite& s, float scale) {
  double sum = 0, moment = 0;
  const auto pixels = atlas.page_pixels(s.tile.page);
  for (std::uint32_t y = 0; y < s.tile.bounds.height; ++y)
    for (std::uint32_t x = 0; x < s.tile.bounds.width; ++x) {
      const double c = pixels[(s.tile.bounds.y + y) * atlas.page_size(s.tile.page) + s.tile.bounds.x + x];
      sum += c;
      moment += c * (x + 0.5);
    }
  return s.bounds.left() + static_cast<float>(moment / sum) / scale;
}

TEST(SystemTextShaper, GlyphSpritesFollowTheShapedAdvancesAtEveryScale) {
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    test::TestApp t;
    SystemTextShaper& shaper = install_shaper(t);
    const Hsla colour = rgb(0x3366cc);
    // 13 px: the monospace advance (7.8 px) is not a whole number of pixels,
    // so pens fall on every subpixel offset.
    auto w = open_text_window(
        t,
        [&](Window&, Context<Scratch>&) -> AnyElement {
          return div()
              .font_family(std::string(builtin_family))
              .text_size(13)
              .text_color(colour)
              .p(px(10.25f))
              .items(Align::Start)
              .child(text("HHHHHHHH H").id("t"));
        },
        scale);
    TextSystem& ts = shaper.text_system();
    const FontId font = *ts.font_id(text_test::builtin_font());
    const float advance = *ts.advance(font, 13, 'H');
    const FontMetrics m = ts.metrics(font, 13);

    const Bounds box = t.element(w.id(), "t").bounds;
    EXPECT_NEAR(box.size.width, advance * 10, 1.0 / 64);
    const auto& sprites = t.scene(w.id()).monochrome_sprites;
    ASSERT_EQ(sprites.size(), 9u);  // the space draws nothing
    const Atlas& atlas = ts.atlas(AtlasKind::Monochrome);
    // Pens are rounded to a quarter of a device pixel; antialiasing moves
    // the ink's centre a little more.
    const float quarter = 0.3f / scale;
    const float centre0 = ink_centre(atlas, sprites[0], scale);
    for (std::size_t i = 0; i < sprites.size(); ++i) {
      const MonochromeSprite& s = sprites[i];
      SCOPED_TRACE(i);
      ASSERT_LT(s.tile.page, atlas.page_count());
      EXPECT_LE(s.tile.bounds.x + s.tile.bounds.width, atlas.page_size(s.tile.page));
      EXPECT_GT(ink(atlas, s.tile), 0u);
      EXPECT_EQ(s.color, colour);
      // Sprite size is the tile's in device pixels.
      EXPECT_FLOAT_EQ(s.bounds.size.width * scale, static_cast<float>(s.tile.bounds.width));
      const std::size_t cell = i < 8 ? i : 9;
      // Each H sits one advance further on, to a quarter of a device pixel.
      EXPECT_NEAR(ink_centre(atlas, s, scale) - centre0, advance * static_cast<float>(cell), quarter);
      EXPECT_NEAR(ink_centre(atlas, s, scale), box.left() + advance * (static_cast<float>(cell) + 0.5f), 0.5f);
      EXPECT_GE(s.bounds.left(), box.left() + advance * static_cast<float>(cell) - 1);
      EXPECT_LE(s.bounds.right(), box.left() + advance * static_cast<float>(cell + 1) + 1);
      // An H stands on the baseline, within a device pixel of it.
      const float baseline = box.top() + (box.size.height - (m.ascent + m.descent)) / 2 + m.ascent;
      EXPECT_NEAR(s.bounds.bottom(), baseline, 1.0f / scale + 1e-4f);
      EXPECT_GT(s.bounds.top(), box.top());
    }
    // One tile per subpixel offset, shared by the pens that round to it.
    std::vector<std::uint32_t> tiles;
    for (const auto& s : sprites) tiles.push_back(s.tile.id);
    std::sort(tiles.begin(), tiles.end());
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    EXPECT_LE(tiles.size(), std::size_t{subpixel_variants});
    EXPECT_GE(tiles.size(), 2u);
  }
}

TEST(SystemTextShaper, ClippedTextPaintsOnlyWhatTheMaskShows) {
  test::TestApp t;
  install_shaper(t);
  // A 40 px window onto a long line: the glyphs past it are never drawn.
  auto w = open_text_window(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div()
        .font_family(std::string(builtin_family))
        .text_size(13)
        .items(Align::Start)
        .child(div().w(px(40)).h(px(20)).overflow_hidden().child(text(std::string(60, 'x')).truncate().id("t")))
        .child(div().w(px(40)).h(px(20)).overflow_hidden().opacity(0.5f).child(div().w(px(400)).child(
            text(std::string(60, 'y')))));
  });
  const auto& sprites = t.scene(w.id()).monochrome_sprites;
  ASSERT_FALSE(sprites.empty());
  std::size_t faded = 0;
  for (const auto& s : sprites) {
    EXPECT_LT(s.bounds.left(), s.mask.bounds.right());
    EXPECT_LE(s.mask.bounds.size.width, 40);
    faded += s.color.a == 0.5f;
  }
  // At most the glyphs that reach into 40 px, in each box (7.8 px a glyph).
  EXPECT_LE(sprites.size(), 2u * 6);
  EXPECT_GE(faded, 5u);
}

TEST(SystemTextShaper, ColourGlyphsArePolychromeSpritesWithTheOpacity) {
  test::TestApp t;
  // Fontconfig pinned to the colour emoji face for the fallback.
  auto shaper = std::make_unique<SystemTextShaper>(std::shared_ptr<TextSystem>(text_test::make_text_system(true)));
  SystemTextShaper& ref = *shaper;
  t.app().set_text_shaper(std::move(shaper));
  auto w = open_text_window(
      t,
      [&](Window&, Context<Scratch>&) -> AnyElement {
        return div()
            .font_family(std::string(builtin_family))
            .text_size(16)
            .items(Align::Start)
            .opacity(0.75f)
            .child(text("a\xf0\x9f\x98\x80" "b").id("t"));
      },
      2);
  const Scene& scene = t.scene(w.id());
  ASSERT_EQ(scene.polychrome_sprites.size(), 1u);
  ASSERT_EQ(scene.monochrome_sprites.size(), 2u);
  const PolychromeSprite& emoji = scene.polychrome_sprites[0];
  EXPECT_EQ(emoji.tile.kind, AtlasKind::Polychrome);
  EXPECT_LT(emoji.tile.page, ref.text_system().atlas(AtlasKind::Polychrome).page_count());
  EXPECT_FLOAT_EQ(emoji.opacity, 0.75f);
  // Between the two letters, in paint order too.
  EXPECT_GT(emoji.bounds.left(), scene.monochrome_sprites[0].bounds.left());
  EXPECT_LT(emoji.bounds.right(), scene.monochrome_sprites[1].bounds.right());
  EXPECT_GT(emoji.order, scene.monochrome_sprites[0].order);
  EXPECT_LT(emoji.order, scene.monochrome_sprites[1].order);
  const Bounds box = t.element(w.id(), "t").bounds;
  EXPECT_GE(emoji.bounds.top(), box.top() - 1);
  EXPECT_LE(emoji.bounds.bottom(), box.bottom() + 1);
}

TEST(SystemTextShaper, AFullAtlasIsClearedAndTheWindowDrawnAgain) {
  test::TestApp t;
  // A page that holds about nine 28 px capitals.
  TextSystemOptions options;
  options.monochrome_atlas = {64, 64, 1};
  SystemTextShaper& shaper =
      use_text_system(t.app(), std::shared_ptr<TextSystem>(text_test::make_text_system(false, options)));
  std::string shown = "ABCD";
  auto w = open_text_window(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div().font_family(std::string(builtin_family)).text_size(28).child(text(shown));
  });
  EXPECT_EQ(t.scene(w.id()).monochrome_sprites.size(), 4u);
  // Six more do not fit beside the first four, but do alone: the frame that
  // overflowed is followed by one drawn into the emptied atlas.
  shown = "EFGHIJ";
  t.window(w.id()).refresh();
  t.run_until_idle();
  EXPECT_EQ(t.scene(w.id()).monochrome_sprites.size(), 6u);
  EXPECT_FALSE(shaper.overflowed());
  // Text that never fits is drawn as far as it goes, without redrawing for
  // ever.
  shown = "KLMNOPQRSTUVWXYZ";
  t.window(w.id()).refresh();
  t.run_until_idle();
  const std::size_t drawn = t.scene(w.id()).monochrome_sprites.size();
  EXPECT_GT(drawn, 0u);
  EXPECT_LT(drawn, shown.size());
  EXPECT_TRUE(shaper.overflowed());
  EXPECT_FALSE(t.window(w.id()).is_dirty());
}

}  // namespace
