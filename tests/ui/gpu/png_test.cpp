// The PNG writer: a file other programs can read, holding straight alpha.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/gpu/png.hpp"

namespace ui {
namespace {

// Joins four bytes with the most significant first, the order PNG uses for lengths, sizes and
// CRCs. Widening the top byte before its shift keeps a value of 0x80 or more out of an int's sign
// bit.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits the file into chunks, checking each CRC as a reader would.
std::vector<Chunk> chunks_of(const std::vector<std::uint8_t>& png) {
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  // Twelve bytes is a chunk with no data: length, type and CRC at four bytes each.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(&png[at]);
    Chunk c{std::string(png.begin() + at + 4, png.begin() + at + 8),
            std::vector<std::uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)};
    // The CRC covers the type and the data but not the length field, hence the start at 4 and the
    // 4 added bytes.
    const uLong crc = crc32(0, &png[at + 4], length + 4);
    EXPECT_EQ(be32(&png[at + 8 + length]), crc) << c.type;
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  return chunks;
}

TEST(Png, HeaderChunksAndStraightAlphaRows) {
  // 2x2: opaque red, half-transparent white (premultiplied 128), clear, opaque blue.
  RgbaImage image{2, 2, {255, 0, 0, 255, 128, 128, 128, 128, 0, 0, 0, 0, 0, 0, 255, 255}};
  const std::vector<std::uint8_t> png = encode_png(image);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));

  const auto chunks = chunks_of(png);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  ASSERT_EQ(chunks[0].data.size(), 13u);
  EXPECT_EQ(be32(&chunks[0].data[0]), 2u);
  EXPECT_EQ(be32(&chunks[0].data[4]), 2u);
  EXPECT_EQ(chunks[0].data[8], 8);  // bits per channel
  EXPECT_EQ(chunks[0].data[9], 6);  // RGBA

  // A row is one filter byte and then 4 bytes a pixel, so two rows of two pixels take 18 bytes.
  std::vector<std::uint8_t> raw(2 * (1 + 2 * 4));
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_size, chunks[1].data.data(), chunks[1].data.size()), Z_OK);
  ASSERT_EQ(raw_size, raw.size());
  // The second pixel's 128s come back as 255 once divided by their alpha (128 * 255 / 128); the
  // clear pixel has no alpha to divide by and stays zero.
  const std::vector<std::uint8_t> expected = {0, 255, 0, 0, 255, 255, 255, 255, 128,
                                              0, 0, 0, 0, 0, 0, 0, 255, 255};
  EXPECT_EQ(raw, expected);
}

}  // namespace
}  // namespace ui
