#pragma once
// Small picture files made in the test, so each one shows exactly what a case
// needs (a size, a colour per quadrant, an EXIF orientation) and no binary
// fixture is committed.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace codec::test {

using Rgba = std::uint32_t;  // 0xRRGGBBAA
using PixelAt = std::function<Rgba(std::uint32_t x, std::uint32_t y)>;

// Four colours, one per quadrant: red top left, green top right, blue bottom
// left, white bottom right.
Rgba quadrants(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);

// A TIFF-structured EXIF block ("MM") with the one orientation tag.
std::string exif_block(int orientation, bool little_endian = false);

struct PngLayout {
  int depth = 8;  // bits a channel: 8 or 16
  bool interlaced = false;  // Adam7
};
// An RGBA PNG; `exif` becomes an eXIf chunk before the image data.
std::string png_file(std::uint32_t w, std::uint32_t h, const PixelAt& at, std::string_view exif = {},
                     PngLayout layout = {});
// A PNG whose header says w × h RGBA and whose image data is `zlib_data`,
// whatever it inflates to.
std::string png_with_data(std::uint32_t w, std::uint32_t h, std::string_view zlib_data);
// A JPEG (quality 95); `exif` becomes an APP1 segment right after SOI.
std::string jpeg_file(std::uint32_t w, std::uint32_t h, const PixelAt& at, std::string_view exif = {});
// A progressive JPEG of 1 or 3 components, every coefficient 0 (mid grey),
// coding each component in `scans_per_component` scans: one DC scan of all
// components, then one AC scan a component for each of the first bands.
std::string progressive_jpeg_file(std::uint16_t w, std::uint16_t h, int components, int scans_per_component);
// A sequential JPEG of 1 or 3 components, every coefficient 0 (mid grey),
// in as little data as a valid file can have: two one-bit codes a block.
std::string sequential_jpeg_file(std::uint16_t w, std::uint16_t h, int components);
std::string bmp_file(std::uint32_t w, std::uint32_t h, const PixelAt& at);
// A lossless WebP; with `exif` an extended file with an EXIF chunk.
std::string webp_file(std::uint32_t w, std::uint32_t h, const PixelAt& at, std::string_view exif = {});
// A GIF of w × h whose frames each fill the picture with one palette colour
// (0 red, 1 green); more than one index makes an animation.
std::string gif_file(std::uint16_t w, std::uint16_t h, std::initializer_list<int> frame_colours);

// Raw pixels as the kitty protocol sends them.
std::string raw_pixels(std::uint32_t w, std::uint32_t h, const PixelAt& at, bool alpha);
std::string zlib_compress(std::string_view data);
// `count` zero bytes compressed, without holding them all at once.
std::string zlib_zeros(std::size_t count);

}  // namespace codec::test
