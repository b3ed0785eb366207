/*
 * Feeds short sixel strings through a fresh decoder and checks the finished RGBA picture, then
 * hands such pictures to a terminal and checks the cells, the messages and the cursor. Decoder
 * tests mostly go through one helper that constructs, feeds once and finishes; the split test
 * feeds twice to show that parser state survives between calls. Finishing yields an empty optional
 * when nothing was painted, so tests assert the picture exists before reading pixels.
 */
#include "terminal/sixel/sixel_decoder.hpp"
#include "terminal/sixel/place_sixel_image.hpp"

#include <gtest/gtest.h>

#include <string>

#include "image_test_support.hpp"

namespace zelta::terminal {
namespace {

using Rgba = std::uint32_t;  // 0xRRGGBBAA

// The default parameters have 0 in second place, so unpainted pixels come out opaque unless a test
// passes its own.
std::optional<codec::RgbaImage> decode(std::string_view data, std::string_view params = "0;0;0") {
  SixelDecoder d(params);
  d.feed(data);
  return d.finish();
}

// Pixels are stored row by row, four bytes each with red first, so (0, 3) in a picture one pixel
// wide starts at byte 12. Nothing checks the range: x and y must lie inside the picture.
Rgba at(const codec::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

TEST(SixelDecoder, PicturesHaveThePaintedSize) {
  struct Case {
    const char* name;
    std::string data;
    std::uint32_t width, height;
    Rgba top_left;
  };
  // A sixel character minus 0x3F gives six bits, lowest bit on top: "~" is 63 and fills six rows,
  // "@" is 1 and fills one. The raster cases show that the declared width widens the picture,
  // while the height follows the painted bands: 100;200 with one band gives 100 by 6.
  const Case cases[] = {
      {"RedBlockOfARepeat", "#1;2;100;0;0#1!10~", 10, 6, 0xFF0000FF},
      {"OneSixelOneBitIsOneRowHigh", "#1@", 1, 1, 0x3333CCFF},
      {"ALineStopsAtTheSideLimit", "!20000~", 10'000, 6, 0x000000FF},
      {"RasterWidthAndOneBand", "\"1;1;100;200~", 100, 6, 0x000000FF},
      {"RasterWidthAndTwoBands", "\"1;1;100;200~-~", 100, 12, 0x000000FF},
      {"RasterHeightBelowThePaintedBand", "\"1;1;4;3#3~~", 4, 6, 0x33CC33FF},
      {"GraphicsCarriageReturnOverpaints", "#1~~$#2~", 2, 6, 0xCC2121FF},
      {"RepeatThenCarriageReturnRepeatsNothing", "#3~!5$~", 1, 6, 0x33CC33FF},
      {"BlanksAndControlsSkipped", "#3 ~\x7f~", 2, 6, 0x33CC33FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode(c.data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    // Fatal on a mismatch, because the pixel read below has no bounds check.
    ASSERT_EQ(image->pixels.size(), std::size_t{c.width} * c.height * 4);
    EXPECT_EQ(at(*image, 0, 0), c.top_left);
  }
}

// Defining a colour, sixels without bits ("?"), a repeat cancelled by "$" and a raster prefix
// without a size all leave the canvas unpainted.
TEST(SixelDecoder, NothingPaintedGivesNoPicture) {
  for (const char* data : {"", "#1;2;100;0;0", "???", "!5$-", "\"1;1"}) {
    SCOPED_TRACE(data);
    EXPECT_FALSE(decode(data));
  }
}

TEST(SixelDecoder, ColourRegisters) {
  struct Case {
    const char* name;
    std::string data;
    Rgba colour;
  };
  // Hue 0 is blue here, with red at 120 and green at 240. Register numbers wrap at 256, so 300 and
  // 44 name the same one. Half intensity is 0x7F through RGB percent but 0x80 through HLS.
  const Case cases[] = {
      {"RgbPercent", "#2;2;100;50;0#2~", 0xFF7F00FF},
      {"RgbPercentClamped", "#2;2;200;0;100#2~", 0xFF00FFFF},
      {"HlsHue120IsRed", "#2;1;120;50;100#2~", 0xFF0000FF},
      {"HlsHue240IsGreen", "#2;1;240;50;100#2~", 0x00FF00FF},
      {"HlsHue0IsBlue", "#2;1;0;50;100#2~", 0x0000FFFF},
      {"HlsGrey", "#2;1;0;50;0#2~", 0x808080FF},
      {"UnknownSpaceKeepsTheColour", "#2;3;100;100;100#2~", 0xCC2121FF},
      {"SelectionOnly", "#15~", 0xCCCCCCFF},
      {"RegisterNumberWraps", "#300;2;0;0;100#44~", 0x0000FFFF},
      {"ParameterSaturates", "#99999999999999;2;0;100;0#255~", 0x00FF00FF},
      {"SixthParameterIgnored", "#2;2;0;0;100;7#2~", 0x0000FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode(c.data);
    ASSERT_TRUE(image);
    EXPECT_EQ(at(*image, 0, 0), c.colour);
  }
}

TEST(SixelDecoder, UnpaintedPixelsTransparentOnlyWithTheSecondParameterOne) {
  // "@" paints the top row only; the five rows below are unpainted.
  struct Case {
    const char* params;
    Rgba below;
  };
  // An omitted first parameter still counts as a position, and "11" must not pass for a 1.
  const Case cases[] = {
      {"0;1;0", 0x00000000}, {"0;1", 0x00000000}, {";1", 0x00000000}, {"0;2", 0x000000FF},
      {"0;0;0", 0x000000FF}, {"", 0x000000FF},    {"0;11", 0x000000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto image = decode("#1@-#1@", c.params);
    ASSERT_TRUE(image);
    // The first band keeps its full six rows though only its top one is painted, and the second
    // adds one: 6 + 1 = 7.
    ASSERT_EQ(image->height, 7u);
    EXPECT_EQ(at(*image, 0, 0), 0x3333CCFFu);
    EXPECT_EQ(at(*image, 0, 3), c.below);
  }
  // Without transparency the unpainted pixels take register 0's colour.
  const auto redefined = decode("#0;2;0;0;100#1@-#1@", "0;0");
  ASSERT_TRUE(redefined);
  EXPECT_EQ(at(*redefined, 0, 3), 0x0000FFFFu);
}

TEST(SixelDecoder, AnySplitOfTheBytesGivesTheSamePicture) {
  const std::string data = "\"1;1;12;10#5;2;10;20;30#5!3~$#1;1;120;50;50~~-#5!12N";
  const auto whole = decode(data);
  ASSERT_TRUE(whole);
  // The cuts include both ends, so one feed may be empty, and others fall inside a number or
  // between "!" and its count.
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    SixelDecoder d("0;0");
    d.feed(data.substr(0, cut));
    d.feed(data.substr(cut));
    const auto split = d.finish();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->pixels, whole->pixels) << "cut at " << cut;
  }
}

TEST(SixelDecoderLimits, TheCanvasStaysWithinThePixelLimits) {
  // One column of bands past 10,000 rows stops there.
  std::string data;
  // 1700 bands of six rows would be 10,200 rows, so the limit falls inside a band and row 9,999
  // must still be painted.
  for (int i = 0; i < 1700; ++i) data += "~-";
  const auto image = decode(data);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1u);
  EXPECT_EQ(image->height, 10'000u);
  EXPECT_EQ(at(*image, 0, 9'999), 0x000000FFu);
  // Raster attributes cannot ask for more than the limits either.
  const auto declared = decode("\"1;1;4000000000;4000000000~");
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->width, 10'000u);
  EXPECT_LE(std::uint64_t{declared->width} * declared->height, max_sixel_pixels);
}

}  // namespace
}  // namespace zelta::terminal

namespace zelta::terminal {
namespace {

TEST(SixelPlacement, APictureCoversItsCellsAndTheCursorEndsBelowIt) {
  test::TermFixture f;
  f.feed("\x1b[3;5H");
  SixelDecoder d("0;0");
  // 80 × 30 pixels: five bands.
  d.feed("\"1;1;80;30#1!80~-!80~-!80~-!80~-!80~");
  auto picture = d.finish();
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->height, 30u);
  // The picture is moved away here, so the checks below use literal sizes.
  place_sixel_image(f.term, f.images, std::move(*picture), f.messages);
  const auto placed = f.all<graphics::Placed>();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].record.columns, 8u);
  EXPECT_EQ(placed[0].record.rows, 2u);
  EXPECT_EQ(placed[0].record.width, 80.0f);
  const auto added = f.all<graphics::ImageAdded>();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].id, 4'294'967'295u);
  EXPECT_EQ(added[0].bytes.size(), 80u * 30 * 4);
  EXPECT_EQ(added[0].source, (codec::ImageSource{codec::ImageSource::Kind::Raw, true, false}));
  // The escape sequence counts from one, so the picture starts at row 2, column 4 counted from
  // zero. Two rows of cells take it through row 3, leaving the cursor at row 4, column 0.
  EXPECT_EQ(f.term.cursor(), (vt::Point{4, 0}));
  EXPECT_FALSE(f.term.pending_wrap());
  // Column 11 of row 3 is the bottom right cell covered: 4 + 8 - 1 = 11.
  EXPECT_EQ(graphics::line_image_cells(f.term, 3)[11].id, 4'294'967'295u);
}

TEST(SixelPlacement, ARefusedPictureLeavesTheCursor) {
  test::TermFixture f;
  // With the pending count already at its limit, even this 1 by 6 picture of 24 bytes is refused.
  f.images.pending->store(graphics::max_pending_decode_bytes);
  SixelDecoder d;
  d.feed("~");
  place_sixel_image(f.term, f.images, *d.finish(), f.messages);
  EXPECT_TRUE(f.messages.empty());
  EXPECT_EQ(f.term.cursor(), (vt::Point{0, 0}));
}

}  // namespace
}  // namespace zelta::terminal
