// The keys and the store of kept rectangles, without a device: what makes
// two rectangles' pixels equal, and the bounds on what is kept.

#include "ui/gpu/detail/rect_cache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace ui::detail {
namespace {

// Larger than the 400 x 40 frame, so the mask cuts nothing off until a case shrinks it.
ContentMask unclipped() { return {{{0, 0}, {4096, 4096}}}; }

// A row of a terminal: its background, one glyph and the cursor's cell at
// (20, 10) 10 x 20, drawn over by the glyph; far away, a status text.
Scene cursor_row() {
  // Insertion order is painting order. The cases below reach in by index: quads[1] is the cursor,
  // monochrome_sprites[0] the glyph over it and monochrome_sprites[1] the far one.
  Scene s;
  s.insert(Quad{0, {{0, 0}, {400, 40}}, unclipped(), {0, 0, 0.1f, 1}, {}, {}, {}});
  s.insert(Quad{0, {{20, 10}, {10, 20}}, unclipped(), {0.5f, 1, 0.5f, 1}, {}, {}, {}});
  s.insert(MonochromeSprite{0, {{21, 12}, {8, 16}}, unclipped(), {0, 0, 1, 1},
                            {AtlasKind::Monochrome, 0, 7, {16, 0, 8, 16}}});
  s.insert(MonochromeSprite{0, {{300, 12}, {8, 16}}, unclipped(), {0, 0, 1, 1},
                            {AtlasKind::Monochrome, 0, 9, {32, 0, 8, 16}}});
  return s;
}

// The two callbacks stand in for the device: any page is 512 texels wide and any picture has its
// texture, until a test swaps one of them.
RectKeyInputs inputs() {
  RectKeyInputs in;
  in.scale = 1;
  in.clear = {0, 0, 0, 1};
  in.frame_width = 400;
  in.frame_height = 40;
  in.page_size = [](AtlasKind, std::uint32_t) { return 512u; };
  in.has_picture = [](std::uint64_t) { return true; };
  return in;
}

// The cursor's cell in device pixels, as the renderer grows damage.
constexpr PixelRect cell{19, 9, 12, 22};

// The default rectangle spans x 19 to 30 and y 9 to 30, which is the cursor's box grown by one
// pixel on each side.
RectKey key_of(const Scene& s, const RectKeyInputs& in, PixelRect r = cell) {
  const PixelRect rects[] = {r};
  return rect_keys(s, in, rects).front();
}

TEST(RectKeys, EveryInputOfTheRectanglesPixelsIsInTheKey) {
  struct Case {
    std::string_view name;
    std::function<void(Scene&, RectKeyInputs&)> change;
    bool same;
  };
  // Each case changes one thing, and `same` says whether the cell's key must survive it. A false
  // hit would show stale pixels, while a false miss only costs a redraw.
  const Case cases[] = {
      {"nothing", [](Scene&, RectKeyInputs&) {}, true},
      {"a glyph elsewhere", [](Scene& s, RectKeyInputs&) { s.monochrome_sprites[1].color.l = 0.5f; }, true},
      // The stamps of everything after an insert further up shift; what
      // reaches the cell is the same, in the same order.
      {"a primitive painted earlier elsewhere",
       [](Scene& s, RectKeyInputs&) {
         // The scene is rebuilt so that the extra quad really comes first; at x 200 to 204 it
         // stays clear of the cell.
         Scene t;
         t.insert(Quad{0, {{200, 0}, {5, 5}}, unclipped(), {0, 0, 1, 1}, {}, {}, {}});
         for (Quad q : s.quads) t.insert(q);
         for (MonochromeSprite m : s.monochrome_sprites) t.insert(m);
         s = t;
       },
       true},
      {"the cursor's colour", [](Scene& s, RectKeyInputs&) { s.quads[1].background.h = 0.6f; }, false},
      {"the cursor's border",
       [](Scene& s, RectKeyInputs&) {
         s.quads[1].border_widths = {1, 1, 1, 1};
         s.quads[1].border_color = {0, 1, 0.5f, 1};
       },
       false},
      {"the cursor's corners", [](Scene& s, RectKeyInputs&) { s.quads[1].corner_radii.top_left = 2; }, false},
      {"the cursor's place by a fraction", [](Scene& s, RectKeyInputs&) { s.quads[1].bounds.origin.x += 0.25f; },
       false},
      {"the cursor gone", [](Scene& s, RectKeyInputs&) { s.quads.pop_back(); }, false},
      {"the row's background", [](Scene& s, RectKeyInputs&) { s.quads[0].background.a = 0.5f; }, false},
      {"the glyph's tile id", [](Scene& s, RectKeyInputs&) { s.monochrome_sprites[0].tile.id = 8; }, false},
      {"the glyph's tile place", [](Scene& s, RectKeyInputs&) { s.monochrome_sprites[0].tile.bounds.x = 24; },
       false},
      {"the glyph's colour", [](Scene& s, RectKeyInputs&) { s.monochrome_sprites[0].color.l = 0.5f; }, false},
      {"the glyph's mask", [](Scene& s, RectKeyInputs&) { s.monochrome_sprites[0].mask.bounds.size.height = 25; },
       false},
      {"the glyph under the cursor instead of over it",
       [](Scene& s, RectKeyInputs&) {
         // Trading the order stamps leaves geometry, colours and array positions alone, so the key
         // has to reflect painting order across kinds.
         std::swap(s.quads[1].order, s.monochrome_sprites[0].order);
       },
       false},
      {"an underline reaching in",
       [](Scene& s, RectKeyInputs&) {
         // One pixel high at y = 30, which is the last row of the cell (9 + 22 = 31 is already
         // outside).
         s.insert(Underline{0, {{0, 30}, {400, 1}}, unclipped(), {0, 0, 1, 1}, 1, false});
       },
       false},
      {"a shadow whose blur reaches in",
       [](Scene& s, RectKeyInputs&) {
         // The box starts at x = 40, nine pixels past the cell's right edge at 31, so a check of
         // the bounds without the blur would miss it.
         s.insert(Shadow{0, {{40, 10}, {10, 10}}, unclipped(), {}, {0, 0, 0, 0.5f}, 4});
       },
       false},
      {"a wavy line swinging in from below",
       [](Scene& s, RectKeyInputs&) {
         // The straight position at y = 32 lies below the cell; only the swing of the wave makes
         // this line count.
         s.insert(Underline{0, {{0, 32}, {400, 1}}, unclipped(), {0, 0, 1, 1}, 1, true});
       },
       false},
      {"the scale", [](Scene&, RectKeyInputs& in) { in.scale = 2; }, false},
      {"the clear colour", [](Scene&, RectKeyInputs& in) { in.clear.l = 0.2f; }, false},
      {"the frame's size", [](Scene&, RectKeyInputs& in) { in.frame_width = 401; }, false},
      {"the atlas page's size on the GPU",
       [](Scene&, RectKeyInputs& in) { in.page_size = [](AtlasKind, std::uint32_t) { return 1024u; }; }, false},
      {"another atlas with the same tile ids",
       [](Scene&, RectKeyInputs& in) { in.atlas_generation[0] = 1; }, false},
  };
  const RectKey before = key_of(cursor_row(), inputs());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene and fresh inputs for each case, so that changes don't add up.
    Scene s = cursor_row();
    RectKeyInputs in = inputs();
    c.change(s, in);
    const RectKey after = key_of(s, in);
    EXPECT_EQ(before == after, c.same);
    // A different hash is not enough: when hashes collide, the bytes are what tells two keys
    // apart.
    if (!c.same) {
      EXPECT_NE(before.bytes, after.bytes);
    }
  }
}

TEST(RectKeys, PicturesCountByIdAndWhetherTheirTextureIsThere) {
  Scene s = cursor_row();
  // The picture spans (15, 5) to (45, 35) and so covers the whole cell.
  s.insert(PolychromeSprite{0, {{15, 5}, {30, 30}}, unclipped(), {}, 1, {}, 42, {}});
  RectKeyInputs in = inputs();
  const RectKey with_texture = key_of(s, in);
  in.has_picture = [](std::uint64_t) { return false; };
  EXPECT_FALSE(key_of(s, in) == with_texture);
  in = inputs();
  // The inputs are back to normal here, so the id is the one difference from the first key.
  s.polychrome_sprites[0].picture_id = 43;
  EXPECT_FALSE(key_of(s, in) == with_texture);
}

TEST(RectKeys, ManyRectanglesInOnePassEqualEachAlone) {
  const Scene s = cursor_row();
  // The cursor's cell, the far glyph's box grown by one pixel, and a strip that holds background
  // alone.
  const PixelRect rects[] = {cell, {299, 11, 10, 18}, {100, 0, 30, 40}};
  const std::vector<RectKey> together = rect_keys(s, inputs(), rects);
  ASSERT_EQ(together.size(), 3u);
  // Keys come back in the order of the rectangles, and sharing a pass must not let one rectangle's
  // primitives leak into another's key.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(together[i] == key_of(s, inputs(), rects[i])) << i;
  EXPECT_FALSE(together[0] == together[1]);
}

// A frame of 64 x 64 pixels whose every byte says where it is.
std::vector<std::uint8_t> numbered_frame() {
  std::vector<std::uint8_t> frame(64 * 64 * 4);
  // A row is 256 bytes and 7 * 256 wraps to 0 in a byte, so without the i / 251 term all rows
  // would be alike and a copy from the wrong row would pass. With it, byte 0 is 0 and byte 256 is
  // 1.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return frame;
}

RectKey key_named(std::uint8_t n) {
  RectKey k;
  k.bytes = {n, 1, 2, 3};
  k.hash = 5;  // the same hash for all: only the bytes tell them apart
  return k;
}

TEST(RectCache, KeepsTheRectanglesPixelsAndFindsThemByTheWholeKey) {
  const std::vector<std::uint8_t> frame = numbered_frame();
  RectCache cache;
  const PixelRect r{3, 5, 4, 2};
  cache.store(key_named(1), r, frame.data(), 64 * 4);
  // Same hash, other bytes: this has to miss.
  EXPECT_EQ(cache.find(key_named(2)), nullptr);
  const std::vector<std::uint8_t>* pixels = cache.find(key_named(1));
  ASSERT_NE(pixels, nullptr);
  // The copy is packed without the frame's stride: 4 pixels make a 16-byte row, and its first byte
  // comes from 5 * 256 + 3 * 4 = 1292 in the frame.
  ASSERT_EQ(pixels->size(), 4u * 2 * 4);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t b = 0; b < 16; ++b)
      EXPECT_EQ((*pixels)[y * 16 + b], frame[(5 + y) * 256 + 3 * 4 + b]);
}

TEST(RectCache, DropsTheLeastRecentlyUsedAndKeepsNothingLarge) {
  const std::vector<std::uint8_t> frame = numbered_frame();
  RectCache cache;
  // Fills the cache to its limit. The test needs max_entries to be at most 100, so that names 100
  // and 200 are new further down.
  for (std::uint8_t n = 0; n < RectCache::max_entries; ++n) cache.store(key_named(n), {0, 0, 2, 2}, frame.data(), 256);
  EXPECT_NE(cache.find(key_named(0)), nullptr);  // now the most recently used
  // The lookup of 0 counted as a use, which leaves 1 as the oldest entry and the one to go.
  cache.store(key_named(100), {0, 0, 2, 2}, frame.data(), 256);
  EXPECT_EQ(cache.size(), RectCache::max_entries);
  EXPECT_NE(cache.find(key_named(0)), nullptr);
  EXPECT_EQ(cache.find(key_named(1)), nullptr);
  EXPECT_NE(cache.find(key_named(100)), nullptr);
  // Storing a key again replaces it rather than keeping two.
  cache.store(key_named(100), {0, 0, 2, 2}, frame.data(), 256);
  EXPECT_EQ(cache.size(), RectCache::max_entries);

  // The limit falls between 256 x 256 (65536 pixels), which is kept, and one more column; a
  // rectangle without pixels isn't kept either.
  EXPECT_FALSE(RectCache::keeps({0, 0, 257, 256}));
  EXPECT_FALSE(RectCache::keeps({0, 0, 0, 10}));
  EXPECT_TRUE(RectCache::keeps({0, 0, 256, 256}));
  // The frame here has only 64 x 64 pixels, so store must turn the rectangle down before it reads
  // any of them.
  cache.store(key_named(200), {0, 0, 257, 256}, frame.data(), 257 * 4);
  EXPECT_EQ(cache.find(key_named(200)), nullptr);
}

TEST(RectCache, TheTotalOfPixelsKeptStaysWithinItsBound) {
  const std::size_t side = 256;  // each entry as large as one may be
  std::vector<std::uint8_t> frame(side * side * 4, 1);
  RectCache cache;
  for (std::uint8_t n = 0; n < RectCache::max_entries; ++n)
    cache.store(key_named(n), {0, 0, side, side}, frame.data(), side * 4);
  // With entries this large the pixel total is reached before the entry count, so the oldest go
  // although max_entries alone would allow them.
  EXPECT_EQ(cache.size(), RectCache::max_total_pixels / (side * side));
  EXPECT_NE(cache.find(key_named(RectCache::max_entries - 1)), nullptr);
  EXPECT_EQ(cache.find(key_named(0)), nullptr);
}

}  // namespace
}  // namespace ui::detail
