/*
 * Builds PNG, JPEG, BMP, WebP and GIF files, raw pixels and zlib streams in memory and returns
 * each as a byte string. Where a picture comes from a PixelAt callback, rgba samples it into one
 * 8-bit RGBA buffer, which is then framed by hand (PNG), given to stb or libwebp, or copied out
 * raw. The progressive and sequential JPEGs and the GIF are written byte by byte, without an
 * encoder. Nothing is kept between calls, and a failed encoder or zlib setup ends in
 * std::runtime_error.
 */
#include "picture_files.hpp"

#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace codec::test {
namespace {

std::vector<std::uint8_t> rgba(std::uint32_t w, std::uint32_t h, const PixelAt& at) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba c = at(x, y);
      std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
      // Narrowing to uint8_t keeps the low byte of each shift, so 0xFF0000FF is stored as 255, 0,
      // 0, 255: opaque red.
      p[0] = c >> 24, p[1] = c >> 16, p[2] = c >> 8, p[3] = c;
    }
  }
  return px;
}

void put_be32(std::string& s, std::uint32_t v) {
  s += char(v >> 24), s += char(v >> 16), s += char(v >> 8), s += char(v);
}
void put_le32(std::string& s, std::uint32_t v) {
  s += char(v), s += char(v >> 8), s += char(v >> 16), s += char(v >> 24);
}

// The length field counts the body alone, while the CRC covers type and body together, which is
// why both are joined in one string before crc32 runs.
void png_chunk(std::string& out, std::string_view type, std::string_view body) {
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  std::string typed(type);
  typed += body;
  out += typed;
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// Write callback for the stb encoders, which may deliver a file in several pieces; context must
// point to the std::string that collects them.
void append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void jpeg_segment(std::string& out, std::uint8_t marker, std::string_view body) {
  // The length counts its own two bytes but not the marker. A quantizer body of 65 bytes gives 67,
  // written 00 43. Only 16 bits are written, so a body may hold at most 65,533 bytes.
  const std::size_t length = body.size() + 2;
  out += '\xFF', out += char(marker), out += char(length >> 8), out += char(length);
  out += body;
}

std::string png_header(std::uint32_t w, std::uint32_t h, PngLayout layout) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, w), put_be32(ihdr, h);
  ihdr += char(layout.depth);
  // The explicit length 3 keeps the two zero bytes, which would otherwise end the C string after
  // the 6.
  ihdr += std::string("\x06\x00\x00", 3);  // RGBA, deflate, no filter choice
  ihdr += char(layout.interlaced ? 1 : 0);
  png_chunk(out, "IHDR", ihdr);
  return out;
}

}  // namespace

Rgba quadrants(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  // Integer division gives the extra row or column of an odd size to the bottom or right: with w =
  // 5, columns 0 and 1 are left and 2 to 4 are right.
  const bool right = x >= w / 2, bottom = y >= h / 2;
  if (!bottom) return right ? 0x00FF00FF : 0xFF0000FF;
  return right ? 0xFFFFFFFF : 0x0000FFFF;
}

std::string exif_block(int orientation, bool little_endian) {
  std::string t;
  auto u16 = [&](std::uint32_t v) {
    if (little_endian)
      t += char(v), t += char(v >> 8);
    else
      t += char(v >> 8), t += char(v);
  };
  // Both the halves and the bytes inside them follow the chosen order, so 8 becomes 08 00 00 00 in
  // little endian and 00 00 00 08 in big endian.
  auto u32 = [&](std::uint32_t v) {
    if (little_endian)
      u16(v & 0xFFFF), u16(v >> 16);
    else
      u16(v >> 16), u16(v & 0xFFFF);
  };
  t += little_endian ? "II" : "MM";
  u16(42);
  u32(8);  // IFD0 right after the header
  u16(2);  // two entries: a resolution unit first, then the orientation
  // Each entry is 12 bytes: tag, type 3 (a 16-bit number), count 1 and a 4-byte value field. The
  // value takes the first two bytes of that field in either byte order, and the zero after it
  // fills the rest.
  u16(0x0128), u16(3), u32(1), u16(2), u16(0);
  u16(0x0112), u16(3), u32(1), u16(static_cast<std::uint32_t>(orientation)), u16(0);
  u32(0);
  return t;
}

std::string png_file(std::uint32_t w, std::uint32_t h, const PixelAt& at, std::string_view exif, PngLayout layout) {
  const std::vector<std::uint8_t> px = rgba(w, h, at);
  // Adam7 takes every 8th pixel of every 8th row first, and so on down to
  // the odd rows; a picture without interlacing is one pass of all pixels.
  struct Pass {
    std::uint32_t x, y, dx, dy;
  };
  constexpr Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  constexpr Pass whole[] = {{0, 0, 1, 1}};
  std::string raw;
  for (const Pass& pass : layout.interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(whole)) {
    // A pass without columns must add nothing, not even filter bytes. For w = 3 the pass starting
    // at x = 4 is skipped; a pass without rows needs no such test, as its row loop never runs.
    if (pass.x >= w) continue;
    for (std::uint32_t y = pass.y; y < h; y += pass.dy) {
      raw += '\0';  // filter: none
      for (std::uint32_t x = pass.x; x < w; x += pass.dx) {
        for (int c = 0; c < 4; ++c) {
          const std::uint8_t v = px[(std::size_t{y} * w + x) * 4 + static_cast<std::size_t>(c)];
          raw += char(v);
          // Writing the byte twice scales 8 bits to the full 16-bit range: 0x80 becomes 0x8080,
          // and 255 becomes 65,535.
          if (layout.depth == 16) raw += char(v);  // v × 257
        }
      }
    }
  }
  std::string out = png_header(w, h, layout);
  if (!exif.empty()) png_chunk(out, "eXIf", exif);
  png_chunk(out, "IDAT", zlib_compress(raw));
  png_chunk(out, "IEND", "");
  return out;
}

// The chunk lengths and CRCs are computed from zlib_data as given, so the PNG framing stays valid
// even if the data is corrupt or inflates to the wrong size.
std::string png_with_data(std::uint32_t w, std::uint32_t h, std::string_view zlib_data) {
  std::string out = png_header(w, h, {});
  png_chunk(out, "IDAT", zlib_data);
  png_chunk(out, "IEND", "");
  return out;
}

std::string jpeg_file(std::uint32_t w, std::uint32_t h, const PixelAt& at, std::string_view exif) {
  const std::vector<std::uint8_t> px = rgba(w, h, at);
  std::string out;
  if (!stbi_write_jpg_to_func(append, &out, static_cast<int>(w), static_cast<int>(h), 4, px.data(), 95))
    throw std::runtime_error("jpeg");
  if (!exif.empty()) {
    std::string app1 = "\xFF\xE1";
    const std::string body = std::string("Exif\0\0", 6) + std::string(exif);
    const std::size_t length = body.size() + 2;
    app1 += char(length >> 8), app1 += char(length);
    app1 += body;
    // Offset 2 is just behind the two SOI bytes, so the EXIF segment comes before everything else
    // the encoder wrote.
    out.insert(2, app1);
  }
  return out;
}

// The count includes the shared DC scan, so a value of 3 with 3 components gives one DC scan and
// six AC scans, for bands 1 and 2. AC bands end at 63, which limits the argument to 64.
std::string progressive_jpeg_file(std::uint16_t w, std::uint16_t h, int components, int scans_per_component) {
  // Partial blocks at the right and bottom edges count as whole ones: 17 × 8 pixels take 3 × 1
  // blocks.
  const std::size_t blocks = std::size_t{(w + 7u) / 8} * ((h + 7u) / 8);
  std::string out = "\xFF\xD8";
  jpeg_segment(out, 0xDB, '\0' + std::string(64, '\1'));  // quantizer 0: all 1
  std::string frame{'\x08', char(h >> 8), char(h), char(w >> 8), char(w), char(components)};
  for (int c = 1; c <= components; ++c) frame += {char(c), '\x11', '\0'};  // no subsampling
  jpeg_segment(out, 0xC2, frame);
  // Each table holds one code, "0": DC difference 0, and for AC a run of
  // 2^14 or more blocks with nothing more to code. Zero bytes then code
  // every block of a scan: one bit a block for DC, 15 bits for all of AC.
  jpeg_segment(out, 0xC4, std::string("\x00\x01", 2) + std::string(15, '\0') + '\0');
  // The symbol 0xE0 is followed by 14 extra bits. All zero, they mean a run of exactly 16,384
  // blocks, which is one component of a 1024 × 1024 picture.
  jpeg_segment(out, 0xC4, std::string("\x10\x01", 2) + std::string(15, '\0') + '\xE0');
  std::string dc{char(components)};
  for (int c = 1; c <= components; ++c) dc += {char(c), '\0'};
  jpeg_segment(out, 0xDA, dc + std::string(3, '\0'));
  // The bits are rounded up to whole bytes: 3 blocks of 3 components need 9 bits, so 2 bytes.
  out += std::string((blocks * static_cast<std::size_t>(components) + 7) / 8, '\0');
  for (int band = 1; band < scans_per_component; ++band) {
    for (int c = 1; c <= components; ++c) {
      // Start and end of the band are the same, so the scan carries a single coefficient. A
      // progressive AC scan may name only one component, hence the inner loop.
      jpeg_segment(out, 0xDA, std::string{'\x01', char(c), '\0', char(band), char(band), '\0'});
      out += std::string(2, '\0');
    }
  }
  out += "\xFF\xD9";
  return out;
}

std::string sequential_jpeg_file(std::uint16_t w, std::uint16_t h, int components) {
  const std::size_t blocks = std::size_t{(w + 7u) / 8} * ((h + 7u) / 8);
  std::string out = "\xFF\xD8";
  jpeg_segment(out, 0xDB, '\0' + std::string(64, '\1'));
  std::string frame{'\x08', char(h >> 8), char(h), char(w >> 8), char(w), char(components)};
  for (int c = 1; c <= components; ++c) frame += {char(c), '\x11', '\0'};
  jpeg_segment(out, 0xC0, frame);
  // Each table holds one code, "0": DC difference 0, and end of block.
  jpeg_segment(out, 0xC4, std::string("\x00\x01", 2) + std::string(15, '\0') + '\0');
  jpeg_segment(out, 0xC4, std::string("\x10\x01", 2) + std::string(15, '\0') + '\0');
  std::string scan{char(components)};
  for (int c = 1; c <= components; ++c) scan += {char(c), '\0'};
  jpeg_segment(out, 0xDA, scan + std::string("\x00\x3F\x00", 3));
  // Each block takes one DC bit and one end-of-block bit. A 16 × 16 picture with 3 components has
  // 12 blocks, so 24 bits or 3 bytes.
  out += std::string((blocks * static_cast<std::size_t>(components) * 2 + 7) / 8, '\0');
  out += "\xFF\xD9";
  return out;
}

std::string bmp_file(std::uint32_t w, std::uint32_t h, const PixelAt& at) {
  const std::vector<std::uint8_t> px = rgba(w, h, at);
  std::string out;
  if (!stbi_write_bmp_to_func(append, &out, static_cast<int>(w), static_cast<int>(h), 4, px.data()))
    throw std::runtime_error("bmp");
  return out;
}

std::string webp_file(std::uint32_t w, std::uint32_t h, const PixelAt& at, std::string_view exif) {
  const std::vector<std::uint8_t> px = rgba(w, h, at);
  std::uint8_t* encoded = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(px.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w * 4), &encoded);
  if (size == 0) throw std::runtime_error("webp");
  std::string simple(reinterpret_cast<const char*>(encoded), size);
  // The buffer belongs to libwebp's allocator and is released here, after its bytes were copied
  // into simple.
  WebPFree(encoded);
  if (exif.empty()) return simple;
  // The extended format: a VP8X chunk with the EXIF flag, the image chunk of
  // the simple file, then the EXIF chunk.
  std::string body = "WEBP";
  body += "VP8X";
  put_le32(body, 10);
  body += '\x08';  // EXIF present
  body += std::string(3, '\0');
  // The canvas size is stored as width and height minus one, in 24 bits each, so a width of 1 is
  // written as 0.
  const std::uint32_t w1 = w - 1, h1 = h - 1;
  body += char(w1), body += char(w1 >> 8), body += char(w1 >> 16);
  body += char(h1), body += char(h1 >> 8), body += char(h1 >> 16);
  // Skips the simple file's own 12-byte start (RIFF, size, WEBP), since a new one is written
  // around the chunks.
  body += simple.substr(12);
  body += "EXIF";
  put_le32(body, static_cast<std::uint32_t>(exif.size()));
  body += exif;
  // RIFF chunks start at even offsets. The pad byte is left out of the chunk's own size but counts
  // in the outer RIFF size below.
  if (exif.size() % 2) body += '\0';
  std::string out = "RIFF";
  put_le32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

std::string gif_file(std::uint16_t w, std::uint16_t h, std::initializer_list<int> frame_colours) {
  std::string out = "GIF89a";
  out += char(w), out += char(w >> 8), out += char(h), out += char(h >> 8);
  out += std::string("\x80\x00\x00", 3);              // global palette of 2 colours
  out += std::string("\xFF\x00\x00\x00\xFF\x00", 6);  // red, green
  for (int colour : frame_colours) {
    out += std::string("\x2C\x00\x00\x00\x00", 5);
    out += char(w), out += char(w >> 8), out += char(h), out += char(h >> 8);
    out += '\0';
    // LZW with 2-bit codes (3-bit at the start): clear, then the colour for
    // every pixel, re-cleared before the code table would widen, then end.
    std::string bits;
    std::uint32_t acc = 0;
    int n = 0;
    auto put = [&](std::uint32_t code) {
      // Codes fill each byte from the lowest bit. The codes 4, 1, 1 make 4 + 8 + 64 = 76, so 0x4C
      // is written and one bit stays in acc for the next code.
      acc |= code << n;
      n += 3;
      while (n >= 8) bits += char(acc & 0xFF), acc >>= 8, n -= 8;
    };
    put(4);
    for (std::uint32_t i = 0; i < std::uint32_t{w} * h; ++i) {
      put(static_cast<std::uint32_t>(colour));
      if (i % 2 == 1) put(4);  // two codes after a clear keep the width at 3 bits
    }
    put(5);
    if (n > 0) bits += char(acc & 0xFF);
    out += '\x02';
    // GIF data comes in sub-blocks with a one-byte length, hence at most 255 bytes each; the zero
    // length written after the loop ends the frame's data.
    for (std::size_t at = 0; at < bits.size(); at += 255) {
      const std::string block = bits.substr(at, 255);
      out += char(block.size());
      out += block;
    }
    out += '\0';
  }
  out += ';';
  return out;
}

std::string raw_pixels(std::uint32_t w, std::uint32_t h, const PixelAt& at, bool alpha) {
  const std::vector<std::uint8_t> px = rgba(w, h, at);
  std::string out;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    out.append(reinterpret_cast<const char*>(px.data()) + i, alpha ? 4 : 3);
  }
  return out;
}

std::string zlib_zeros(std::size_t count) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("zlib");
  const std::string zeros(1 << 20, '\0');
  std::string out, buffer(1 << 16, '\0');
  auto pump = [&](int flush) {
    // A full output buffer may mean that deflate holds more, so it is called again until some room
    // is left. Only then may the caller replace next_in.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (std::size_t left = count; left > 0;) {
    const std::size_t n = std::min(left, zeros.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    pump(Z_NO_FLUSH);
    left -= n;
  }
  // Ends the stream and writes its checksum; with a count of 0 this is the only call and still
  // gives a valid, empty stream.
  pump(Z_FINISH);
  deflateEnd(&z);
  return out;
}

std::string zlib_compress(std::string_view data) {
  // Goes in as the capacity of out and comes back as the number of bytes written, which the resize
  // below depends on.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), 1) != Z_OK)
    throw std::runtime_error("zlib");
  out.resize(size);
  return out;
}

}  // namespace codec::test
