// The grid element's picture pass: placeholder cells in the terminal become
// one picture drawn between the backgrounds and the text, cut to the cells
// that show, and the cells themselves draw no glyph over it.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "grid_test_support.hpp"
#include "terminal/graphics/image_registry.hpp"

namespace zelta::terminal {
namespace {

using test::cell_h;
using test::cell_w;

// Places a 2 x 2-cell picture (14 x 36 pixels) at the cursor and, unless
// `decoded` is false, gives the store its decoded pixels.
void place_picture(test::PaneState& s, bool decoded = true) {
  graphics::ImageRegistry registry;
  registry.cell_width_px = cell_w;
  registry.cell_height_px = cell_h;
  std::vector<graphics::ImageMsg> messages;
  ASSERT_TRUE(graphics::register_image(registry, 7, 14, 36, {codec::ImageSource::Kind::Raw, true, false},
                                       std::string(14 * 36 * 4, '\x7f'), messages));
  graphics::ImagePlacement placement;
  placement.width = 14, placement.height = 36;
  placement.columns = 2, placement.rows = 2;
  placement.cell_width = cell_w, placement.cell_height = cell_h;
  graphics::place_image(registry, s.term, 7, 0, placement, true, messages);
  const AddedImage added = add_pending_image(s.images, 7, 14, 36);
  for (const auto& m : messages)
    if (const auto* placed = std::get_if<graphics::Placed>(&m)) apply_placed(s.images, *placed);
  if (decoded) {
    const std::vector<std::uint8_t> pixels(14 * 36 * 4, 0x7f);
    store_decoded_image(s.images, 7, added.sequence, ui::Image::from_rgba(14, 36, pixels));
  }
}

TEST(GridPictures, APictureIsPaintedAfterTheBackgroundsBeforeTheTextAndItsCellsDrawNoGlyph) {
  test::PaneState s(20, 6);
  s.feed("x\r\n");
  place_picture(s);
  s.feed("ab\x1b[?25l");  // after the picture's last cell, on its second row; no cursor quad
  test::GridWindow w(s, 20, 6);
  const ui::Scene& scene = w.draw();

  ASSERT_EQ(scene.polychrome_sprites.size(), 1u);
  const ui::PolychromeSprite& picture = scene.polychrome_sprites[0];
  EXPECT_EQ(picture.bounds, test::cells(0, 1, 2, 2));
  EXPECT_EQ(picture.mask.bounds, test::cells(0, 1, 2, 2));
  // Drawn from the picture's own texture, not an atlas tile: a picture as
  // large as an atlas page never reached the screen (issue 22), and this
  // shaper's atlas has no room at all.
  const auto shown = picture.picture.lock();
  ASSERT_TRUE(shown);
  EXPECT_EQ(picture.picture_id, shown->id());
  EXPECT_EQ(shown->width(), 14u);
  for (const ui::Quad& q : scene.quads) EXPECT_LT(q.order, picture.order);
  for (const ui::MonochromeSprite& g : scene.monochrome_sprites) EXPECT_GT(g.order, picture.order);
  // Only "x", "a" and "b" have glyphs: no missing-glyph box over the picture.
  std::vector<std::pair<int, int>> at;
  for (const test::Glyph& g : test::glyphs(scene)) at.emplace_back(g.col, g.row);
  EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{0, 0}, {2, 2}, {3, 2}}));
}

TEST(GridPictures, APictureHalfScrolledOutIsDrawnWholeAndCutToItsVisibleCells) {
  test::PaneState s(20, 4);
  s.feed("\x1b[3;1H");  // the picture's rows are lines 2 and 3 of 4
  place_picture(s);
  s.feed("\r\n");  // below the picture, on the last line
  test::GridWindow w(s, 20, 4);
  const ui::Scene& scene = w.draw();
  ASSERT_EQ(scene.polychrome_sprites.size(), 1u);
  const ui::PolychromeSprite& picture = scene.polychrome_sprites[0];
  EXPECT_EQ(picture.bounds, test::cells(0, 1, 2, 2));
  s.feed("\r\n\r\n");
  const ui::Scene& later = w.draw();
  ASSERT_EQ(later.polychrome_sprites.size(), 1u);
  EXPECT_EQ(later.polychrome_sprites[0].bounds, test::cells(0, -1, 2, 2));
  EXPECT_EQ(later.polychrome_sprites[0].mask.bounds, test::cells(0, 0, 2, 1));
}

TEST(GridPictures, APictureStillDecodingDrawsNothingAndItsCellsStayBlank) {
  test::PaneState s(20, 6);
  place_picture(s, false);
  test::GridWindow w(s, 20, 6);
  const ui::Scene& scene = w.draw();
  EXPECT_TRUE(scene.polychrome_sprites.empty());
  EXPECT_TRUE(test::glyphs(scene).empty());
}

}  // namespace
}  // namespace zelta::terminal
