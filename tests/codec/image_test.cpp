#include "codec/image.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "picture_files.hpp"

#if defined(__SANITIZE_ADDRESS__)
// Fresh heap blocks read as 0xFF, not as whatever was there before, so a
// decoder that reads memory it never wrote fails the same way on every run.
extern "C" const char* __asan_default_options() { return "malloc_fill_byte=255:max_malloc_fill_size=1048576"; }
#endif

namespace {

using codec::ImageSize;
using codec::ImageSource;
using codec::RgbaImage;
namespace t = codec::test;

t::PixelAt quadrants_of(std::uint32_t w, std::uint32_t h) {
  return [w, h](std::uint32_t x, std::uint32_t y) { return t::quadrants(x, y, w, h); };
}

t::Rgba pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Lossy formats land near the colour: each channel within `slack`.
bool near(t::Rgba a, t::Rgba b, int slack) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > slack || d < -slack) return false;
  }
  return true;
}

const ImageSource encoded{ImageSource::Kind::Encoded, false, false};

// The four quadrant colours sampled at the centre of each quadrant.
void expect_quadrants(const RgbaImage& image, int slack) {
  const std::uint32_t w = image.width, h = image.height;
  EXPECT_TRUE(near(pixel(image, w / 4, h / 4), 0xFF0000FF, slack));
  EXPECT_TRUE(near(pixel(image, w * 3 / 4, h / 4), 0x00FF00FF, slack));
  EXPECT_TRUE(near(pixel(image, w / 4, h * 3 / 4), 0x0000FFFF, slack));
  EXPECT_TRUE(near(pixel(image, w * 3 / 4, h * 3 / 4), 0xFFFFFFFF, slack));
}

TEST(ImageFormats, EachFormatReadIsProbedAndDecodedToRgba) {
  struct Case {
    const char* name;
    std::string file;
    int slack;
  };
  const Case cases[] = {
      {"Png", t::png_file(40, 20, quadrants_of(40, 20)), 0},
      {"Jpeg", t::jpeg_file(40, 20, quadrants_of(40, 20)), 40},
      {"Bmp", t::bmp_file(40, 20, quadrants_of(40, 20)), 0},
      {"Webp", t::webp_file(40, 20, quadrants_of(40, 20)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codec::probe_image_header(c.file), (ImageSize{40, 20}));
    const auto image = codec::decode_image(encoded, 40, 20, c.file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 40u);
    EXPECT_EQ(image->height, 20u);
    ASSERT_EQ(image->pixels.size(), 40u * 20 * 4);
    expect_quadrants(*image, c.slack);
  }
}

TEST(ImageFormats, AnAnimatedGifShowsItsFirstFrame) {
  const std::string gif = t::gif_file(3, 2, {0, 1});
  EXPECT_EQ(codec::probe_image_header(gif), (ImageSize{3, 2}));
  const auto image = codec::decode_image(encoded, 3, 2, gif);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(pixel(*image, x, y), 0xFF0000FF);
  const auto second = codec::decode_image(encoded, 3, 2, t::gif_file(3, 2, {1}));
  ASSERT_TRUE(second);
  EXPECT_EQ(pixel(*second, 2, 1), 0x00FF00FF);
}

TEST(ImageFormats, FormatsNotReadAreRefusedByProbeAndDecoder) {
  const std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string(64, '\0');
  const std::string pnm = "P6\n2 2\n255\n" + std::string(12, '\x7f');
  const std::string tga = std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x02\0\x20\0", 18) + std::string(16, '\x7f');
  for (const std::string& file : {tiff, pnm, tga, std::string(), std::string("\x89PNG")}) {
    EXPECT_EQ(codec::probe_image_header(file), std::nullopt);
    EXPECT_EQ(codec::decode_image(encoded, 2, 2, file), std::nullopt);
  }
}

TEST(ImageFormats, TruncatedOrCorruptFilesGiveNothing) {
  const std::string png = t::png_file(16, 16, quadrants_of(16, 16));
  EXPECT_EQ(codec::decode_image(encoded, 16, 16, png.substr(0, png.size() / 2)), std::nullopt);
  std::string webp = t::webp_file(16, 16, quadrants_of(16, 16));
  EXPECT_EQ(codec::decode_image(encoded, 16, 16, webp.substr(0, webp.size() - 10)), std::nullopt);
}

TEST(ImageFormats, AJpegHuffmanTableOfMoreThan256CodesIsRefused) {
  // Found by fuzzing: the JPEG reader wrote past its 257-entry size table
  // when a DHT segment declared more codes than a table holds (reported by
  // the sanitizer build as an index out of bounds).
  std::string jpeg = t::jpeg_file(8, 8, quadrants_of(8, 8));
  const std::size_t dht = jpeg.find("\xFF\xC4");
  ASSERT_NE(dht, std::string::npos);
  for (int i = 0; i < 16; ++i) jpeg[dht + 5 + i] = '\x20';  // 16 × 32 = 512 codes
  EXPECT_EQ(codec::probe_image_header(jpeg), std::nullopt);
  EXPECT_EQ(codec::decode_image(encoded, 8, 8, jpeg), std::nullopt);
}

TEST(ImageFormats, AJpegThatNeverDefinesItsHuffmanTablesDecodesWithoutReadingStaleMemory) {
  // Found by fuzzing: a scan whose Huffman tables no DHT segment defined was
  // decoded with whatever the heap held in their place, and indexed a
  // 256-entry table gigabytes away. Under AddressSanitizer this test binary
  // fills new blocks with 0xFF (__asan_default_options at the top of this
  // file), which sends such a decode out of bounds every time.
  std::string jpeg = t::jpeg_file(16, 16, quadrants_of(16, 16));
  for (std::size_t dht = jpeg.find("\xFF\xC4"); dht != std::string::npos; dht = jpeg.find("\xFF\xC4", dht)) {
    const std::size_t length = static_cast<unsigned char>(jpeg[dht + 2]) << 8 | static_cast<unsigned char>(jpeg[dht + 3]);
    jpeg.erase(dht, 2 + length);
  }
  const std::size_t scan = jpeg.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  ASSERT_EQ(scan, jpeg.rfind("\xFF\xDA"));
  EXPECT_EQ(codec::probe_image_header(jpeg), (ImageSize{16, 16}));
  // What it decodes to is noise or nothing; only that it ends cleanly matters.
  (void)codec::decode_image(encoded, 16, 16, jpeg);
}

TEST(ImageFormats, PngsOfEveryLayoutDecode) {
  // 16-bit RGBA interlaced is the layout for which stb holds the most per
  // pixel, so a decoder budget too tight for real pictures fails it first.
  struct Case {
    std::uint32_t w, h;
    t::PngLayout layout;
  };
  const Case cases[] = {
      {1, 1, {8, true}},         {37, 23, {8, false}},       {37, 23, {8, true}},       {37, 23, {16, true}},
      {1500, 1000, {8, true}},   {1500, 1000, {16, false}},  {1500, 1000, {16, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " depth " << c.layout.depth
                                    << (c.layout.interlaced ? " interlaced" : ""));
    const auto at = quadrants_of(c.w, c.h);
    const auto image = codec::decode_image(encoded, c.w, c.h, t::png_file(c.w, c.h, at, {}, c.layout));
    ASSERT_TRUE(image);
    ASSERT_EQ((ImageSize{image->width, image->height}), (ImageSize{c.w, c.h}));
    for (const auto& [x, y] : {std::pair{0u, 0u}, {c.w - 1, 0u}, {0u, c.h - 1}, {c.w - 1, c.h - 1}, {c.w / 2, c.h / 2}})
      EXPECT_EQ(pixel(*image, x, y), at(x, y)) << x << "," << y;
  }
}

TEST(ImageLimits, PngDataBeyondWhatItsHeaderHoldsEndsTheDecode) {
  // Found by exploratory testing: a 1 × 1 PNG whose data inflated to 1 GiB
  // (a 1 MB file) had stb inflate up to the whole decoder budget of
  // 512 MiB, on every background thread at once. The budget now follows
  // the header; a little trailing data, as some writers leave, still fits.
  struct Case {
    const char* name;
    std::size_t inflated;
    bool decodes;
  };
  const Case cases[] = {{"ExactRow", 5, true}, {"TrailingKiB", 1 << 10, true}, {"SixtyFourMiB", 64u << 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = t::png_with_data(1, 1, t::zlib_zeros(c.inflated));
    EXPECT_EQ(codec::probe_image_header(png), (ImageSize{1, 1}));
    EXPECT_EQ(codec::decode_image(encoded, 1, 1, png).has_value(), c.decodes);
  }
}

TEST(ImageLimits, JpegScansBeyondWhatEachComponentNeedsAreRefused) {
  // Found by exploratory testing: a 3000 × 3000 progressive JPEG that
  // repeated its scan header a million times took 400 s to decode, since
  // every scan walks every block even without data. A progressive picture
  // may code each component in 16 scans, a sequential one in one.
  struct Case {
    int components, scans_per_component;
    bool decodes;
  };
  const Case cases[] = {{1, 6, true}, {1, 16, true}, {1, 17, false}, {3, 16, true}, {3, 17, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.components << " components, " << c.scans_per_component << " scans each");
    const std::string jpeg = t::progressive_jpeg_file(320, 240, c.components, c.scans_per_component);
    EXPECT_EQ(codec::probe_image_header(jpeg), (ImageSize{320, 240}));
    const auto image = codec::decode_image(encoded, 320, 240, jpeg);
    ASSERT_EQ(image.has_value(), c.decodes);
    if (image) {
      EXPECT_EQ(pixel(*image, 100, 100), 0x808080FF);
    }
  }
  // A sequential JPEG whose one scan comes twice.
  std::string twice = t::jpeg_file(16, 16, quadrants_of(16, 16));
  const std::size_t scan = twice.find("\xFF\xDA"), end = twice.rfind("\xFF\xD9");
  ASSERT_TRUE(codec::decode_image(encoded, 16, 16, twice));
  twice.insert(end, twice.substr(scan, end - scan));
  EXPECT_EQ(codec::decode_image(encoded, 16, 16, twice), std::nullopt);
}

TEST(ImageLimits, AJpegWhoseDataCannotFillItsFrameIsRefused) {
  // Found by exploratory testing: a 148-byte JPEG whose header said
  // 10,000 × 6,400 and which had no scan data cost 480 MB, since the reader
  // allocates the frame before its scans and decodes missing data as zero
  // bits. Each block needs at least two bits of data in a sequential file
  // and one in a progressive one; a grey picture with one-code tables has
  // exactly that, and a byte less is refused.
  const std::string quadrant_picture = t::jpeg_file(64, 48, quadrants_of(64, 48));
  std::string header_only = quadrant_picture;
  const std::size_t scan = header_only.find("\xFF\xDA");
  const std::size_t data = scan + 2 + (std::size_t{static_cast<unsigned char>(header_only[scan + 2])} << 8 |
                                       static_cast<unsigned char>(header_only[scan + 3]));
  header_only.erase(data, header_only.rfind("\xFF\xD9") - data);
  const auto less_data = [](std::string jpeg) { return jpeg.erase(jpeg.size() - 3, 1); };
  struct Case {
    const char* name;
    std::string jpeg;
    std::uint32_t w, h;
    bool decodes, grey = true;
  };
  const Case cases[] = {
      {"SequentialGrey", t::sequential_jpeg_file(320, 240, 3), 320, 240, true},
      {"SequentialGreyAByteShort", less_data(t::sequential_jpeg_file(320, 240, 3)), 320, 240, false},
      {"SequentialOneComponentOddSize", t::sequential_jpeg_file(1001, 77, 1), 1001, 77, true},
      {"ProgressiveGrey", t::progressive_jpeg_file(320, 240, 3, 1), 320, 240, true},
      {"ProgressiveGreyAByteShort", less_data(t::progressive_jpeg_file(320, 240, 3, 1)), 320, 240, false},
      {"RealPicture", quadrant_picture, 64, 48, true, false},
      {"RealPictureWithoutItsData", header_only, 64, 48, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codec::probe_image_header(c.jpeg), (ImageSize{c.w, c.h}));
    const auto image = codec::decode_image(encoded, c.w, c.h, c.jpeg);
    ASSERT_EQ(image.has_value(), c.decodes);
    if (image && c.grey) {
      EXPECT_EQ(pixel(*image, c.w / 2, c.h / 2), 0x808080FF);
    }
  }
}

TEST(ImageExif, OrientationsTurnAndMirrorThePicture) {
  // A 4 × 2 picture whose quadrants have four colours: after each turn the
  // corner colours say where each quadrant went.
  const auto at = quadrants_of(4, 2);
  struct Case {
    int orientation;
    ImageSize size;
    t::Rgba top_left, top_right, bottom_left, bottom_right;
  };
  const t::Rgba r = 0xFF0000FF, g = 0x00FF00FF, b = 0x0000FFFF, w = 0xFFFFFFFF;
  const Case cases[] = {
      {1, {4, 2}, r, g, b, w}, {2, {4, 2}, g, r, w, b}, {3, {4, 2}, w, b, g, r}, {4, {4, 2}, b, w, r, g},
      {5, {2, 4}, r, b, g, w}, {6, {2, 4}, b, r, w, g}, {7, {2, 4}, w, g, b, r}, {8, {2, 4}, g, w, r, b},
  };
  for (const Case& c : cases) {
    for (bool little : {false, true}) {
      SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (little ? " II" : " MM"));
      const std::string png = t::png_file(4, 2, at, t::exif_block(c.orientation, little));
      EXPECT_EQ(codec::probe_image_header(png), c.size);
      const auto image = codec::decode_image(encoded, 4, 2, png);
      ASSERT_TRUE(image);
      ASSERT_EQ((ImageSize{image->width, image->height}), c.size);
      EXPECT_EQ(pixel(*image, 0, 0), c.top_left);
      EXPECT_EQ(pixel(*image, c.size.width - 1, 0), c.top_right);
      EXPECT_EQ(pixel(*image, 0, c.size.height - 1), c.bottom_left);
      EXPECT_EQ(pixel(*image, c.size.width - 1, c.size.height - 1), c.bottom_right);
    }
  }
}

TEST(ImageExif, JpegAndWebpCarryTheirOrientationToo) {
  const auto at = quadrants_of(300, 400);
  const std::string jpeg = t::jpeg_file(300, 400, at, t::exif_block(6));
  EXPECT_EQ(codec::probe_image_header(jpeg), (ImageSize{400, 300}));
  const auto turned = codec::decode_image(encoded, 400, 300, jpeg);
  ASSERT_TRUE(turned);
  EXPECT_EQ((ImageSize{turned->width, turned->height}), (ImageSize{400, 300}));
  // Turned clockwise, the blue bottom-left quadrant is now at the top left.
  EXPECT_TRUE(near(pixel(*turned, 50, 50), 0x0000FFFF, 40));

  const std::string webp = t::webp_file(30, 40, quadrants_of(30, 40), t::exif_block(8, true));
  EXPECT_EQ(codec::probe_image_header(webp), (ImageSize{40, 30}));
  const auto webp_turned = codec::decode_image(encoded, 40, 30, webp);
  ASSERT_TRUE(webp_turned);
  // Turned counter-clockwise, the green top-right quadrant is at the top left.
  EXPECT_EQ(pixel(*webp_turned, 0, 0), 0x00FF00FF);
  // An orientation outside 1..8 changes nothing.
  EXPECT_EQ(codec::probe_image_header(t::png_file(4, 2, quadrants_of(4, 2), t::exif_block(9))), (ImageSize{4, 2}));
}

TEST(ImageLimits, SidesAndAreaOutsideTheLimitsAreRefused) {
  const auto white = [](std::uint32_t, std::uint32_t) -> t::Rgba { return 0xFFFFFFFF; };
  EXPECT_EQ(codec::probe_image_header(t::png_file(10'000, 1, white)), (ImageSize{10'000, 1}));
  EXPECT_EQ(codec::probe_image_header(t::png_file(10'001, 1, white)), std::nullopt);
  EXPECT_EQ(codec::probe_image_header(t::png_file(1, 10'001, white)), std::nullopt);
  // The header alone decides: a GIF canvas of 8001 × 8000 passes 64,000,000 pixels.
  std::string gif = t::gif_file(1, 1, {0});
  gif[6] = char(8001 & 0xFF), gif[7] = char(8001 >> 8), gif[8] = char(8000 & 0xFF), gif[9] = char(8000 >> 8);
  EXPECT_EQ(codec::probe_image_header(gif), std::nullopt);
  // Decoding refuses such a header as well, without decoding the picture
  // first: a BMP of 8196 × 8196 (each side within the limit, the area not).
  std::string bmp = t::bmp_file(1, 1, white);
  for (const std::size_t at : {std::size_t{18}, std::size_t{22}})
    bmp[at] = char(8196 & 0xFF), bmp[at + 1] = char(8196 >> 8), bmp[at + 2] = 0, bmp[at + 3] = 0;
  EXPECT_EQ(codec::probe_image_header(bmp), std::nullopt);
  EXPECT_EQ(codec::decode_image(encoded, 1, 1, bmp), std::nullopt);
  // Raw pixels: the announced size is checked first.
  const ImageSource rgba{ImageSource::Kind::Raw, true, false};
  EXPECT_EQ(codec::decode_image(rgba, 10'001, 1, std::string(40'004, '\0')), std::nullopt);
  EXPECT_EQ(codec::decode_image(rgba, 0, 1, ""), std::nullopt);
}

TEST(ImageLimits, TheDecoderBudgetEndsAGifWhoseCanvasWouldTakeTooMuch) {
  // An 8000 × 8000 GIF canvas is within the pixel limit, but the GIF reader
  // would hold three canvases (576 MB): its allocator refuses the third and
  // the decode fails cleanly instead of taking the memory.
  std::string gif = t::gif_file(1, 1, {0});
  gif[6] = char(8000 & 0xFF), gif[7] = char(8000 >> 8), gif[8] = char(8000 & 0xFF), gif[9] = char(8000 >> 8);
  EXPECT_EQ(codec::probe_image_header(gif), (ImageSize{8000, 8000}));
  EXPECT_EQ(codec::decode_image(encoded, 8000, 8000, gif), std::nullopt);
}

TEST(ImageRaw, RawPixelsCompressedOrNotBecomeRgba) {
  const auto at = quadrants_of(6, 4);
  const std::string rgb = t::raw_pixels(6, 4, at, false), rgba = t::raw_pixels(6, 4, at, true);
  struct Case {
    const char* name;
    ImageSource source;
    std::string bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"Rgb", {ImageSource::Kind::Raw, false, false}, rgb, true},
      {"Rgba", {ImageSource::Kind::Raw, true, false}, rgba, true},
      {"RgbLongerIsCut", {ImageSource::Kind::Raw, false, false}, rgb + "extra", true},
      {"RgbaCompressed", {ImageSource::Kind::Raw, true, true}, t::zlib_compress(rgba), true},
      {"RgbCompressed", {ImageSource::Kind::Raw, false, true}, t::zlib_compress(rgb), true},
      {"RgbaOneByteShort", {ImageSource::Kind::Raw, true, false}, rgba.substr(1), false},
      {"CompressedShort", {ImageSource::Kind::Raw, true, true}, t::zlib_compress(rgba.substr(1)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = codec::decode_image(c.source, 6, 4, c.bytes);
    ASSERT_EQ(image.has_value(), c.decodes);
    if (!image) continue;
    EXPECT_EQ(image->pixels.size(), 6u * 4 * 4);
    expect_quadrants(*image, 0);
  }
  const std::string png = t::png_file(6, 4, at);
  const auto packed = codec::decode_image({ImageSource::Kind::Encoded, false, true}, 6, 4, t::zlib_compress(png));
  ASSERT_TRUE(packed);
  expect_quadrants(*packed, 0);
}

TEST(ImageDownscale, TheLargerSideBecomes4096) {
  const std::string png = t::png_file(5000, 2000, quadrants_of(5000, 2000));
  EXPECT_EQ(codec::probe_image_header(png), (ImageSize{5000, 2000}));
  const auto image = codec::decode_image(encoded, 5000, 2000, png);
  ASSERT_TRUE(image);
  EXPECT_EQ((ImageSize{image->width, image->height}), (ImageSize{4096, 1638}));
  expect_quadrants(*image, 2);

  struct Case {
    ImageSize from, to;
  };
  const Case cases[] = {{{4096, 10}, {4096, 10}}, {{4097, 1}, {4096, 1}}, {{1, 9000}, {1, 4096}}, {{8192, 3}, {4096, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.width << "x" << c.from.height);
    const ImageSource rgba{ImageSource::Kind::Raw, true, false};
    const auto scaled = codec::decode_image(
        rgba, c.from.width, c.from.height, std::string(std::size_t{c.from.width} * c.from.height * 4, '\x40'));
    ASSERT_TRUE(scaled);
    EXPECT_EQ((ImageSize{scaled->width, scaled->height}), c.to);
  }
}

}  // namespace
