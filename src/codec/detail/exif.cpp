/*
 * Finds the EXIF block of a JPEG or PNG file, reads the orientation from its TIFF structure and
 * rearranges decoded pixels to match. The two finders return a view into the file's bytes, valid
 * only as long as those are, or an empty one. exif_orientation turns an empty or malformed block
 * into 1, which apply_orientation treats as nothing to do, so broken metadata means an unturned
 * image and not an error.
 */
#include "codec/detail/exif.hpp"

#include <cstddef>
#include <cstring>
#include <utility>

namespace codec::detail {
namespace {

// Does no bounds check: the caller must have made sure that at + 1 lies inside s.
std::uint32_t read_u16(std::string_view s, std::size_t at, bool little) {
  const auto b0 = static_cast<unsigned char>(s[at]), b1 = static_cast<unsigned char>(s[at + 1]);
  return little ? (b0 | b1 << 8) : (b0 << 8 | b1);
}

std::uint32_t read_u32(std::string_view s, std::size_t at, bool little) {
  const std::uint32_t lo = read_u16(s, at, little), hi = read_u16(s, at + 2, little);
  return little ? (lo | hi << 16) : (lo << 16 | hi);
}

std::uint32_t read_be32(std::string_view s, std::size_t at) { return read_u32(s, at, false); }

}  // namespace

int exif_orientation(std::string_view tiff) {
  // jpeg_exif leaves this prefix on its result. It has to go first, because the offsets below
  // count from the TIFF header.
  if (tiff.starts_with(std::string_view("Exif\0\0", 6))) tiff.remove_prefix(6);
  if (tiff.size() < 8) return 1;
  bool little;
  if (tiff.starts_with("II"))
    little = true;
  else if (tiff.starts_with("MM"))
    little = false;
  else
    return 1;
  if (read_u16(tiff, 2, little) != 42) return 1;
  // Held in 64 bits so that an offset near the 32-bit limit cannot wrap in the sums below and pass
  // the size checks.
  const std::uint64_t ifd = read_u32(tiff, 4, little);
  if (ifd + 2 > tiff.size()) return 1;
  const std::uint32_t count = read_u16(tiff, ifd, little);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the two-byte count: with ifd = 8, the second one starts at 8 + 2
    // + 12 = 22.
    const std::uint64_t entry = ifd + 2 + std::uint64_t{i} * 12;
    if (entry + 12 > tiff.size()) return 1;
    if (read_u16(tiff, entry, little) != 0x0112) continue;
    // A SHORT (type 3) with its value in the first two bytes of the field.
    if (read_u16(tiff, entry + 2, little) != 3) return 1;
    const std::uint32_t value = read_u16(tiff, entry + 8, little);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

std::string_view jpeg_exif(std::string_view f) {
  if (f.size() < 4 || static_cast<unsigned char>(f[0]) != 0xFF || static_cast<unsigned char>(f[1]) != 0xD8) return {};
  std::size_t at = 2;
  while (at + 4 <= f.size()) {
    if (static_cast<unsigned char>(f[at]) != 0xFF) return {};
    const auto marker = static_cast<unsigned char>(f[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // Start of scan or end of image: the header segments are over.
    if (marker == 0xDA || marker == 0xD9) return {};
    const std::size_t length = read_u16(f, at + 2, false);
    // The length counts its own two bytes but not the marker, so 16 means 14 bytes of body and a
    // step of 18. Below 2, length - 2 would wrap.
    if (length < 2 || at + 2 + length > f.size()) return {};
    const std::string_view body = f.substr(at + 4, length - 2);
    if (marker == 0xE1 && body.starts_with(std::string_view("Exif\0\0", 6))) return body;
    at += 2 + length;
  }
  return {};
}

std::string_view png_exif(std::string_view f) {
  std::size_t at = 8;  // after the signature
  while (at + 12 <= f.size()) {
    const std::uint64_t length = read_be32(f, at);
    const std::string_view type = f.substr(at + 4, 4);
    // Length, type and checksum add 12 bytes around the data; the checksum is not verified.
    if (at + 12 + length > f.size()) return {};
    if (type == "eXIf") return f.substr(at + 8, length);
    // EXIF after the image data is not looked for: writers put it before.
    if (type == "IDAT" || type == "IEND") return {};
    at += 12 + length;
  }
  return {};
}

void apply_orientation(RgbaImage& image, int orientation) {
  if (orientation < 2 || orientation > 8) return;
  const std::size_t w = image.width, h = image.height;
  const bool swap = orientation_swaps_sides(orientation);
  const std::size_t ow = swap ? h : w, oh = swap ? w : h;
  // A second buffer, since writing in place would overwrite pixels still to be read.
  std::vector<std::uint8_t> out(ow * oh * 4);
  const std::uint8_t* src = image.pixels.data();
  for (std::size_t y = 0; y < oh; ++y) {
    for (std::size_t x = 0; x < ow; ++x) {
      std::size_t sx = x, sy = y;
      // Maps each output pixel back to its source. With orientation 6, a 3 by 2 image becomes 2 by
      // 3, and output (0, 0) comes from source (0, 1), the bottom left corner.
      switch (orientation) {
        case 2: sx = w - 1 - x; break;                      // mirrored left to right
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;      // turned 180°
        case 4: sy = h - 1 - y; break;                      // mirrored top to bottom
        case 5: sx = y, sy = x; break;                      // transposed
        case 6: sx = y, sy = h - 1 - x; break;              // turned 90° clockwise
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;      // transversed
        case 8: sx = w - 1 - y, sy = x; break;              // turned 90° counter-clockwise
      }
      std::memcpy(out.data() + (y * ow + x) * 4, src + (sy * w + sx) * 4, 4);
    }
  }
  image.pixels = std::move(out);
  image.width = static_cast<std::uint32_t>(ow);
  image.height = static_cast<std::uint32_t>(oh);
}

}  // namespace codec::detail
