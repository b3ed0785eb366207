/*
 * Turns a rendered RGBA frame into the bytes of a PNG and writes them to disk. encode_png first
 * builds the raw rows with straight alpha, compresses them as one zlib stream and then wraps
 * header, data and end marker as chunks. write_png encodes in memory before it opens the file, so
 * the target is not touched until the bytes are ready.
 */
#include "ui/gpu/png.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace ui {
namespace {

// Most significant byte first, as PNG wants: 640 becomes 00 00 02 80.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The length counts the data alone, while the checksum covers type and data; hence `start` is
// taken after the length is written.
void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> encode_png(const RgbaImage& image) {
  // Each row: filter type 0, then the pixels with alpha undone.
  const std::size_t row = std::size_t{image.width} * 4;
  std::vector<std::uint8_t> raw;
  raw.reserve((row + 1) * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    raw.push_back(0);
    const std::uint8_t* p = image.pixels.data() + y * row;
    for (std::uint32_t x = 0; x < image.width; ++x, p += 4) {
      // Rounded division: 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. A channel above its
      // alpha would exceed 255 and is clamped; alpha 0 has no colour to recover and gives black.
      const unsigned a = p[3];
      for (int c = 0; c < 3; ++c)
        raw.push_back(a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a)));
      raw.push_back(p[3]);
    }
  }
  // The worst-case size goes in; compress2 replaces it with the length used, to which the buffer
  // is then cut.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6);
  packed.resize(packed_size);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, image.width);
  put_u32(header, image.height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

Result<void> write_png(const std::string& path, const RgbaImage& image) {
  const std::vector<std::uint8_t> bytes = encode_png(image);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) return "cannot write " + path + ": " + std::strerror(errno);
  return {};
}

}  // namespace ui
