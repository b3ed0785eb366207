// What changed between two scenes of a window, and how damaged rectangles
// add up until a frame shows them.

#include <gtest/gtest.h>

#include <vector>

#include "ui/damage.hpp"

namespace ui {
namespace {

const ContentMask everywhere{{{0, 0}, {1000, 1000}}};

Bounds box(float x, float y, float w = 10, float h = 10) { return {{x, y}, {w, h}}; }

Quad quad(Bounds b, std::uint32_t color = 0xffffff) { return Quad{0, b, everywhere, rgb(color), {}, {}, {}}; }

MonochromeSprite glyph(Bounds b, std::uint32_t tile_id = 1) {
  MonochromeSprite s{0, b, everywhere, rgb(0), {}};
  s.tile.id = tile_id;
  return s;
}

// A row of ten cells of background and ten glyphs over them, like a grid line.
void grid_row(Scene& s, float y, std::uint32_t first_glyph = 1) {
  for (int c = 0; c < 10; ++c) s.insert(quad(box(10.0f * c, y), 0x202020));
  for (int c = 0; c < 10; ++c) s.insert(glyph(box(10.0f * c, y), first_glyph + c));
}

TEST(SceneDamage, FindsOnlyWhatChanged) {
  struct Case {
    const char* name;
    void (*after)(Scene&);  // applied to a copy of the base scene
    std::vector<Bounds> expected;
  };
  // Base: three grid rows at y 0, 10, 20, then a cursor quad at (30, 10).
  auto base = [] {
    Scene s;
    grid_row(s, 0);
    grid_row(s, 10);
    grid_row(s, 20);
    s.insert(quad(box(30, 10), 0xff8000));
    return s;
  };
  const Case cases[] = {
      {"the same scene again", [](Scene&) {}, {}},
      {"a blink removes the cursor, painted last",
       [](Scene& s) {
         s.quads.pop_back();
         --s.next_order;
       },
       {box(30, 10)}},
      {"a glyph changes in the middle row", [](Scene& s) { s.monochrome_sprites[14].tile.id = 99; },
       {box(40, 10)}},
      {"two far apart cells change: two rectangles",
       [](Scene& s) {
         s.monochrome_sprites[0].color = rgb(0xff0000);
         s.monochrome_sprites[29].color = rgb(0xff0000);
       },
       {box(0, 0), box(90, 20)}},
      {"a whole row changes: its rectangle",
       [](Scene& s) {
         for (int c = 10; c < 20; ++c) s.monochrome_sprites[c].tile.id += 100;
       },
       {box(0, 10, 100, 10)}},
      {"a cell outside its mask changes nothing visible",
       [](Scene& s) {
         s.quads[0].mask = ContentMask{box(500, 500)};
         s.quads[0].background = rgb(0x00ff00);
       },
       {box(0, 0)}},  // it was visible before: where it was is damaged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene before = base();
    Scene after = base();
    c.after(after);
    const Damage d = scene_damage(before, after);
    EXPECT_FALSE(d.full());
    EXPECT_EQ(d.rects(), c.expected);
  }
}

TEST(SceneDamage, AnInsertedPrimitiveDamagesOnlyItsOwnArea) {
  Scene before, after;
  before.insert(quad(box(0, 0)));
  before.insert(glyph(box(0, 0)));
  before.insert(quad(box(50, 50)));
  after.insert(quad(box(0, 0)));
  after.insert(quad(box(20, 0)));  // new, between the two
  after.insert(glyph(box(0, 0)));
  after.insert(quad(box(50, 50)));
  // Everything else keeps its place in the paint order relative to the rest.
  EXPECT_EQ(scene_damage(before, after).rects(), (std::vector<Bounds>{box(20, 0)}));
  EXPECT_EQ(scene_damage(after, before).rects(), (std::vector<Bounds>{box(20, 0)}));
}

TEST(SceneDamage, PaintOrderAcrossKindsCounts) {
  // The same primitives, but the glyph now under the quad instead of over it.
  Scene before, after;
  before.insert(quad(box(0, 0)));
  before.insert(glyph(box(5, 5)));
  after.insert(glyph(box(5, 5)));
  after.insert(quad(box(0, 0)));
  EXPECT_EQ(scene_damage(before, after).rects(), (std::vector<Bounds>{box(0, 0, 15, 15)}));
}

TEST(SceneDamage, ShadowsAndWavyLinesDamageWhereTheyReach) {
  Scene before, after;
  before.insert(Shadow{0, box(100, 100), everywhere, {}, rgb(0), 4});
  const Damage shadow = scene_damage(before, after);
  ASSERT_EQ(shadow.rects().size(), 1u);
  EXPECT_EQ(shadow.rects()[0], box(88, 88, 34, 34));  // three blur radii around it

  Scene wavy;
  wavy.insert(Underline{0, box(0, 100, 50, 2), everywhere, rgb(0), 2, true});  // clipped at x 0
  EXPECT_EQ(scene_damage(wavy, Scene{}).rects(), (std::vector<Bounds>{box(0, 96, 54, 10)}));
}

TEST(Damage, JoinsWhatTouchesAndStaysShort) {
  Damage d;
  EXPECT_TRUE(d.empty());
  d.add(box(0, 0));
  d.add(box(10, 0));  // touches: joined
  EXPECT_EQ(d.rects(), (std::vector<Bounds>{box(0, 0, 20, 10)}));
  d.add(box(100, 100));
  d.add(box(0, 0, 0, 5));  // empty: ignored
  EXPECT_EQ(d.rects().size(), 2u);
  // A rectangle bridging both joins all three.
  d.add(box(15, 5, 90, 100));
  EXPECT_EQ(d.rects(), (std::vector<Bounds>{box(0, 0, 110, 110)}));

  // Inside one rectangle: that one moves to the end, unchanged in size.
  Damage two;
  two.add(box(0, 0, 50, 50));
  two.add(box(100, 0, 50, 50));
  two.add(box(10, 10));
  EXPECT_EQ(two.rects(), (std::vector<Bounds>{box(100, 0, 50, 50), box(0, 0, 50, 50)}));
  // Inside the first again, then one reaching from it to the other: joined.
  two.add(box(40, 0, 10, 10));
  two.add(box(45, 20, 55, 5));
  EXPECT_EQ(two.rects(), (std::vector<Bounds>{box(0, 0, 150, 50)}));

  Damage many;
  for (int i = 0; i <= static_cast<int>(Damage::max_rects); ++i) many.add(box(20.0f * i, 20.0f * i));
  EXPECT_EQ(many.rects(), (std::vector<Bounds>{box(0, 0, 20.0f * Damage::max_rects + 10, 20.0f * Damage::max_rects + 10)}));

  Damage all = Damage::all();
  all.add(box(0, 0));
  EXPECT_TRUE(all.full());
  EXPECT_TRUE(all.rects().empty());
  d.add(all);
  EXPECT_TRUE(d.full());
  d.clear();
  EXPECT_TRUE(d.empty());
}

}  // namespace
}  // namespace ui
