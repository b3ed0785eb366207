// img(): sizes, object fit, and the sprite and atlas tile it paints.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ui/app.hpp"
#include "ui/img_element.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/test/test_app.hpp"

namespace {

using namespace ui;

using test::Scratch;

// The build callback can run again on a later draw, so a test that captures its image or list by
// reference can change it, then refresh and draw to see the new content.
WindowHandle<Scratch> open_picture_window(test::TestApp& t, Scratch::Build build) {
  return test::open_scratch(t, std::move(build), {400, 300});
}

// Switching system fonts off keeps the result independent of what the machine has installed. The
// shaper comes back by reference so that a test can read its cache count, overflow flag and atlas.
SystemTextShaper& install_picture_shaper(test::TestApp& t, AtlasLimits polychrome = {512, 4096, 2}) {
  TextSystemOptions options;
  options.system_fonts = false;
  options.polychrome_atlas = polychrome;
  auto shaper = std::make_unique<SystemTextShaper>(std::make_shared<TextSystem>(options));
  // Taken before the move below, which leaves the unique_ptr empty. The app owns the shaper from
  // then on, so the reference must not outlive it or a later replacement of the shaper.
  SystemTextShaper& ref = *shaper;
  t.app().set_text_shaper(std::move(shaper));
  return ref;
}

// A w x h image whose pixel (x, y) is (x, y, 200, alpha).
ImageHandle gradient(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  std::vector<std::uint8_t> rgba;
  // Rows go top to bottom with alpha not yet multiplied in. The casts wrap at 256, so in wider
  // images the red values repeat.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200, alpha});
  return Image::from_rgba(w, h, rgba);
}

TEST(Image, RejectsABufferThatDoesNotMatchItsSizeAndPremultiplies) {
  // Two pixels, 8 bytes: 3 x 1 would need 12 and 1 x 1 only 4, so a buffer that is too long is
  // refused as well as one that is too short.
  const std::vector<std::uint8_t> two = {255, 128, 0, 128, 10, 20, 30, 0};
  EXPECT_EQ(Image::from_rgba(0, 1, {}), nullptr);
  EXPECT_EQ(Image::from_rgba(3, 1, two), nullptr);
  EXPECT_EQ(Image::from_rgba(1, 1, two), nullptr);
  const auto image = Image::from_rgba(2, 1, two);
  ASSERT_NE(image, nullptr);
  // Each colour is scaled by alpha / 255: 255 gives 128 and 128 gives 64 (64.25 rounded). The
  // second pixel has alpha 0, so its colour vanishes.
  EXPECT_EQ(std::vector<std::uint8_t>(image->pixels().begin(), image->pixels().end()),
            (std::vector<std::uint8_t>{128, 64, 0, 128, 0, 0, 0, 0}));
  EXPECT_NE(image->id(), gradient(1, 1)->id());
}

TEST(Image, FitPlacesTheImageInItsBox) {
  const Bounds box{{10, 20}, {100, 50}};
  struct Case {
    Size image;
    ObjectFit fit;
    Bounds expected;
  };
  // Contain takes the smaller of the two scales and Cover the larger, then the result is centred.
  // For 40 x 40 these are 100 / 40 = 2.5 and 50 / 40 = 1.25: Contain gives 50 x 50 at x = 10 +
  // (100 - 50) / 2 = 35, Cover 100 x 100 at y = 20 + (50 - 100) / 2 = -5.
  const Case cases[] = {
      {{40, 40}, ObjectFit::Fill, box},
      {{40, 40}, ObjectFit::Contain, {{35, 20}, {50, 50}}},
      {{200, 50}, ObjectFit::Contain, {{10, 32.5f}, {100, 25}}},
      {{40, 40}, ObjectFit::Cover, {{10, -5}, {100, 100}}},
      {{40, 40}, ObjectFit::ScaleDown, {{40, 25}, {40, 40}}},   // never enlarged
      {{200, 50}, ObjectFit::ScaleDown, {{10, 32.5f}, {100, 25}}},
      {{200, 80}, ObjectFit::None, {{-40, 5}, {200, 80}}},
      {{0, 10}, ObjectFit::Contain, box},  // nothing to scale by
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fit));
    EXPECT_EQ(fit_image(box, c.image, c.fit), c.expected);
  }
}

TEST(ImgElement, SizesFromTheImageOrOneSideKeepingItsAspect) {
  test::TestApp t;
  install_picture_shaper(t);
  const auto image = gradient(40, 20);
  auto w = open_picture_window(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div()
        .flex_col()
        .items(Align::Start)
        .child(img(image).id("natural"))
        .child(img(image).w(px(100)).id("wide"))
        .child(img(image).h(px(10)).id("short"))
        .child(img(image).w(px(30)).h(px(30)).id("square"));
  });
  // The column stacks them without gaps, so each y is the sum of the heights above. One given side
  // sets the other by the 2:1 aspect (width 100 gives height 50, height 10 gives width 20); with
  // both given, the box is taken as asked.
  EXPECT_EQ(t.element(w.id(), "natural").bounds, (Bounds{{0, 0}, {40, 20}}));
  EXPECT_EQ(t.element(w.id(), "wide").bounds, (Bounds{{0, 20}, {100, 50}}));
  EXPECT_EQ(t.element(w.id(), "short").bounds, (Bounds{{0, 70}, {20, 10}}));
  EXPECT_EQ(t.element(w.id(), "square").bounds, (Bounds{{0, 80}, {30, 30}}));
}

TEST(ImgElement, PaintsOneSharedTileHoldingItsPixels) {
  test::TestApp t;
  SystemTextShaper& shaper = install_picture_shaper(t);
  auto image = gradient(8, 4, 128);
  auto w = open_picture_window(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div()
        .p(px(5))
        .gap(px(4))
        .items(Align::Start)
        .child(img(image).w(px(16)).h(px(16)).rounded(3))
        .child(div().opacity(0.5f).child(img(image).w(px(16)).h(px(16)).object_fit(ObjectFit::Cover)));
  });
  // Looked up again through t.scene() after each later draw, rather than relying on this reference
  // across frames.
  const auto& sprites = t.scene(w.id()).polychrome_sprites;
  ASSERT_EQ(sprites.size(), 2u);
  // Contain: 16 x 8, centred in its box; rounded; fully opaque.
  EXPECT_EQ(sprites[0].bounds, (Bounds{{5, 9}, {16, 8}}));
  EXPECT_EQ(sprites[0].corner_radii, (Corners{3, 3, 3, 3}));
  EXPECT_EQ(sprites[0].opacity, 1);
  // Cover: 32 x 16 reaching past the box, cut by the mask at the box.
  EXPECT_EQ(sprites[1].bounds, (Bounds{{17, 5}, {32, 16}}));
  // The second box starts at 5 + 16 + 4 = 25. Cover scales by 4 to 32 x 16, so the sprite begins 8
  // to the left of the box and only the mask trims it.
  EXPECT_EQ(sprites[1].mask.bounds, (Bounds{{25, 5}, {16, 16}}));
  EXPECT_EQ(sprites[1].opacity, 0.5f);
  // Both draw one tile, whose pixels are the image's, premultiplied.
  EXPECT_EQ(sprites[0].tile, sprites[1].tile);
  // A copy, so it can still be compared with the tile of a later frame.
  const AtlasTile tile = sprites[0].tile;
  EXPECT_EQ(tile.kind, AtlasKind::Polychrome);
  ASSERT_EQ(tile.bounds.width, 8u);
  ASSERT_EQ(tile.bounds.height, 4u);
  const Atlas& atlas = shaper.text_system().atlas(AtlasKind::Polychrome);
  const auto page = atlas.page_pixels(tile.page);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      // Pages are square, so page_size serves as the row length in pixels; each pixel takes 4
      // bytes.
      const std::uint8_t* p = &page[((tile.bounds.y + y) * atlas.page_size(tile.page) + tile.bounds.x + x) * 4];
      // Adding 127 rounds to the nearest value: for x = 7, 896 / 255 is 3.51 and the result is 4.
      ASSERT_EQ(p[0], (x * 128 + 127) / 255) << x << "," << y;
      ASSERT_EQ(p[1], (y * 128 + 127) / 255) << x << "," << y;
      ASSERT_EQ(p[2], (200 * 128 + 127) / 255);
      ASSERT_EQ(p[3], 128);
    }
  // Drawn again: the tile is reused, not inserted a second time.
  t.window(w.id()).refresh();
  t.draw(w.id());
  EXPECT_EQ(t.scene(w.id()).polychrome_sprites[0].tile, tile);
  EXPECT_EQ(shaper.cached_image_count(), 1u);
  // Once no frame shows the image, its entry goes.
  image.reset();
  // The callback holds the image by reference, so this rebuild hands img() an empty handle, which
  // paints no sprite.
  t.window(w.id()).refresh();
  t.draw(w.id());
  EXPECT_TRUE(t.scene(w.id()).polychrome_sprites.empty());
  EXPECT_EQ(shaper.cached_image_count(), 0u);
}

TEST(ImgElement, AnImageThatDoesNotFitIsSkippedAndTheAtlasStartsAfresh) {
  test::TestApp t;
  SystemTextShaper& shaper = install_picture_shaper(t, {64, 64, 1});
  const auto a = gradient(48, 48), b = gradient(40, 40), huge = gradient(100, 10);
  std::vector<ImageHandle> shown = {a, huge};
  auto w = open_picture_window(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    auto d = div();
    // child() is called on an rvalue here, so the div is moved in and the result assigned back on
    // each turn.
    for (const auto& i : shown) d = std::move(d).child(img(i));
    return d;
  });
  // Larger than a page can ever be: skipped, and no reason to clear.
  EXPECT_EQ(t.scene(w.id()).polychrome_sprites.size(), 1u);
  EXPECT_FALSE(shaper.overflowed());
  // a and b cannot share the page: b is lost for a frame.
  shown = {a, b};
  // 48 + 40 = 88 exceeds the page's 64, so the two fit neither side by side nor one above the
  // other.
  t.window(w.id()).refresh();
  t.draw(w.id());
  EXPECT_EQ(t.scene(w.id()).polychrome_sprites.size(), 1u);
  EXPECT_TRUE(shaper.overflowed());
  // After the clear, b alone is inserted anew, and a's old tile is not used.
  shown = {b};
  t.window(w.id()).refresh();
  t.draw(w.id());
  // Stops the test here if nothing was painted, since the next line indexes the first sprite.
  // Width 40 identifies the tile as b's, not the 48 wide one of a.
  ASSERT_EQ(t.scene(w.id()).polychrome_sprites.size(), 1u);
  EXPECT_EQ(t.scene(w.id()).polychrome_sprites[0].tile.bounds.width, 40u);
  EXPECT_FALSE(shaper.overflowed());
}

TEST(ImgElement, AnImageLargerThanTheAtlasSideIsPaintedFromItsOwnTexture) {
  test::TestApp t;
  SystemTextShaper& shaper = install_picture_shaper(t);
  // The two sides of the limit: a width of exactly atlas_image_side still goes into the atlas, one
  // pixel more does not.
  const auto small = gradient(atlas_image_side, 2), large = gradient(atlas_image_side + 1, 2);
  auto w = open_picture_window(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div().child(img(small).w(px(10))).child(img(large).w(px(10)));
  });
  const auto& sprites = t.scene(w.id()).polychrome_sprites;
  ASSERT_EQ(sprites.size(), 2u);
  // Id 0 marks a sprite that draws from its atlas tile rather than from a picture of its own.
  EXPECT_EQ(sprites[0].picture_id, 0u);
  EXPECT_EQ(sprites[0].tile.bounds.width, atlas_image_side);
  EXPECT_EQ(sprites[1].picture_id, large->id());
  // The sprite holds a weak reference, which has to be locked, so a scene alone does not keep the
  // picture alive.
  EXPECT_EQ(sprites[1].picture.lock(), large);
  EXPECT_EQ(shaper.cached_image_count(), 1u);  // only the small one takes atlas space
}

TEST(ImgElement, WithoutAnAtlasTakesItsPlaceButPaintsNothing) {
  test::TestApp t;  // the fixed-metric shaper has no atlas
  auto w = open_picture_window(t, [&](Window&, Context<Scratch>&) -> AnyElement {
    return div().items(Align::Start).child(img(gradient(10, 10)).id("i"));
  });
  // Layout takes its size from the image itself, so the element keeps its space even when no tile
  // can be made.
  EXPECT_EQ(t.element(w.id(), "i").bounds.size, (Size{10, 10}));
  EXPECT_TRUE(t.scene(w.id()).polychrome_sprites.empty());
}

}  // namespace
