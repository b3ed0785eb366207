/*
 * Checks the two steps that lead from decoded placeholder cells to a picture on the screen.
 * PlaceholderRects takes the grid one row at a time, top to bottom, and merges cells that show
 * adjoining parts of one placement into rectangles. picture_draw then looks up a rectangle's image
 * and placement in an ImageStore and returns the bounds of the whole picture with the clip to show
 * of it, or nothing. The drawing tests write their rectangles by hand, so each step is tested
 * apart from the other.
 */
#include "terminal/images/picture_layout.hpp"

#include <gtest/gtest.h>

namespace zelta::terminal {
namespace {

using Row = std::vector<std::optional<PlaceholderReading>>;

std::optional<PlaceholderReading> cell(std::uint32_t id, std::uint32_t placement, std::uint16_t row,
                                       std::uint16_t col) {
  return PlaceholderReading{id, placement, row, col, std::nullopt};
}

TEST(PlaceholderRects, RunsGrowAlongRowsAndDownColumns) {
  PlaceholderRects rects;
  rects.add_row({std::nullopt, cell(7, 1, 0, 0), cell(7, 1, 0, 1), cell(7, 1, 0, 2)});
  rects.add_row({std::nullopt, cell(7, 1, 1, 0), cell(7, 1, 1, 1), cell(7, 1, 1, 2)});
  // Screen row 0 and column 1, as the empty first cell still takes up a column; 3 columns by 2
  // rows; image 7, placement 1; picture row 0 and column 0 in the top left cell.
  EXPECT_EQ(rects.rects(), (std::vector<PlaceholderRect>{{0, 1, 3, 2, 7, 1, 0, 0}}));
}

TEST(PlaceholderRects, WhatSplitsARectangle) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::size_t rects;
  };
  // A rectangle grows only where screen and picture both go on without a step: in GapRowBetween
  // picture rows 0 and 1 adjoin, but they lie on screen rows 0 and 2. ContinuedBelow starts at
  // picture row 3, column 4, so a run need not begin at the picture's corner.
  const Case cases[] = {
      {"OrdinaryCellInTheRun", {{cell(7, 1, 0, 0), std::nullopt, cell(7, 1, 0, 2)}}, 2},
      {"TwoPlacementsSideBySide", {{cell(7, 1, 0, 0), cell(7, 1, 0, 1), cell(7, 2, 0, 0), cell(7, 2, 0, 1)}}, 2},
      {"ColumnJump", {{cell(7, 1, 0, 0), cell(7, 1, 0, 5)}}, 2},
      {"RowNotTheNextInThePicture", {{cell(7, 1, 0, 0)}, {cell(7, 1, 2, 0)}}, 2},
      {"DifferentWidthBelow", {{cell(7, 1, 0, 0), cell(7, 1, 0, 1)}, {cell(7, 1, 1, 0)}}, 2},
      {"GapRowBetween", {{cell(7, 1, 0, 0)}, {std::nullopt}, {cell(7, 1, 1, 0)}}, 2},
      {"ContinuedBelow", {{cell(7, 1, 3, 4)}, {cell(7, 1, 4, 4)}, {cell(7, 1, 5, 4)}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceholderRects rects;
    for (const Row& r : c.rows) rects.add_row(r);
    EXPECT_EQ(rects.rects().size(), c.rects);
  }
}

// A store with one decoded picture of w × h under id 7 and a placement.
ImageStore store_with(std::uint32_t w, std::uint32_t h, graphics::ImagePlacement placement, std::uint32_t number = 1) {
  ImageStore store;
  add_pending_image(store, 7, w, h);
  // Four bytes a pixel; widening w first keeps the product out of 32-bit arithmetic.
  const std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 0xFF);
  store_decoded_image(store, 7, store.sequence, ui::Image::from_rgba(w, h, pixels));
  apply_placed(store, {7, number, placement});
  return store;
}

// Records 10 × 20 as the cell the size was meant for; a pixel size is later scaled by the ratio of
// the current cell to this one.
graphics::ImagePlacement pixel_size(float w, float h, std::uint32_t cols, std::uint32_t rows) {
  graphics::ImagePlacement p;
  p.width = w, p.height = h, p.columns = cols, p.rows = rows, p.cell_width = 10, p.cell_height = 20;
  return p;
}

TEST(PictureDraw, CellBoxFitsAndCentresThePicture) {
  graphics::ImagePlacement p = pixel_size(0, 0, 10, 5);
  p.size_mode = graphics::ImagePlacement::SizeMode::CellBox;
  ImageStore store = store_with(200, 100, p);  // twice as wide as high
  // Cells of 10 × 20: the box is 100 × 100, the picture 100 × 50 in its middle.
  const auto draw = picture_draw(store, {0, 0, 10, 5, 7, 1, 0, 0}, 0, 0, 10, 20, 1);
  ASSERT_TRUE(draw);
  // The width limits the fit: 100 / 200 halves the picture, and the 50 left over in height are
  // split into 25 above and 25 below.
  EXPECT_EQ(draw->bounds, (PixelRect{0, 25, 100, 50}));
  EXPECT_EQ(draw->clip, (PixelRect{0, 25, 100, 50}));
}

TEST(PictureDraw, ZoomRescalesAPixelSizePicture) {
  ImageStore store = store_with(40, 20, pixel_size(40, 20, 4, 1));
  const auto same = picture_draw(store, {0, 0, 4, 1, 7, 1, 0, 0}, 5, 6, 10, 20, 1);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->bounds, (PixelRect{5, 6, 40, 20}));
  // Twice the cell size: twice the picture.
  const auto zoomed = picture_draw(store, {0, 0, 4, 1, 7, 1, 0, 0}, 5, 6, 20, 40, 1);
  ASSERT_TRUE(zoomed);
  EXPECT_EQ(zoomed->bounds, (PixelRect{5, 6, 80, 40}));
  // A window scale of 2 with the same logical cell: device cells are twice
  // the recorded size, the logical bounds stay.
  const auto hidpi = picture_draw(store, {0, 0, 4, 1, 7, 1, 0, 0}, 5, 6, 10, 20, 2);
  ASSERT_TRUE(hidpi);
  // A device cell of 10 × 2 = 20 against the recorded 10 doubles the picture to 80 × 40 device
  // pixels, which the scale of 2 turns back into 40 × 20.
  EXPECT_EQ(hidpi->bounds, (PixelRect{5, 6, 40, 20}));
}

TEST(PictureDraw, HalfScrolledOutIsDrawnWholeAndClippedToItsCells) {
  ImageStore store = store_with(40, 80, pixel_size(40, 80, 4, 4));
  // The top two of its four rows are above the view: the rectangle starts
  // at screen row 0 with picture row 2.
  const auto draw = picture_draw(store, {0, 3, 4, 2, 7, 1, 2, 0}, 0, 0, 10, 20, 1);
  ASSERT_TRUE(draw);
  // Column 3 × 10 gives x = 30; the two hidden picture rows put y at 0 - 2 × 20 = -40.
  EXPECT_EQ(draw->bounds, (PixelRect{30, -40, 40, 80}));
  EXPECT_EQ(draw->clip, (PixelRect{30, 0, 40, 40}));
}

TEST(PictureDraw, ASourceRectangleLandsOnTheDrawnArea) {
  graphics::ImagePlacement p = pixel_size(20, 10, 2, 1);
  p.cropped = true;
  p.source_x = 10, p.source_y = 5, p.source_width = 20, p.source_height = 10;
  ImageStore store = store_with(40, 20, p);
  const auto draw = picture_draw(store, {0, 0, 2, 1, 7, 1, 0, 0}, 0, 0, 10, 20, 1);
  ASSERT_TRUE(draw);
  // The 20 × 10 source fills a 20 × 10 area, so the scale is 1 and the whole picture moves by
  // (-10, -5); the clip hides what lies outside the source.
  EXPECT_EQ(draw->bounds, (PixelRect{-10, -5, 40, 20}));
  EXPECT_EQ(draw->clip, (PixelRect{0, 0, 20, 10}));
}

TEST(PictureDraw, NothingWithoutADecodedPictureOrAPlacement) {
  ImageStore store = store_with(4, 4, pixel_size(4, 4, 1, 1), 5);
  EXPECT_FALSE(picture_draw(store, {0, 0, 1, 1, 7, 6, 0, 0}, 0, 0, 10, 20, 1));  // another placement
  EXPECT_TRUE(picture_draw(store, {0, 0, 1, 1, 7, 0, 0, 0}, 0, 0, 10, 20, 1));   // 0: the image's first
  EXPECT_FALSE(picture_draw(store, {0, 0, 1, 1, 8, 0, 0, 0}, 0, 0, 10, 20, 1));  // unknown image
  add_pending_image(store, 9, 4, 4);
  apply_placed(store, {9, 1, pixel_size(4, 4, 1, 1)});
  EXPECT_FALSE(picture_draw(store, {0, 0, 1, 1, 9, 1, 0, 0}, 0, 0, 10, 20, 1));  // still decoding
}

TEST(PictureDraw, DrawingMarksThePictureAtTheDrawTick) {
  ImageStore store = store_with(4, 4, pixel_size(4, 4, 1, 1));
  store.draw_tick = 42;
  ASSERT_TRUE(picture_draw(store, {0, 0, 1, 1, 7, 1, 0, 0}, 0, 0, 10, 20, 1));
  EXPECT_EQ(store.images.at(7).last_drawn, 42u);
}

}  // namespace
}  // namespace zelta::terminal
