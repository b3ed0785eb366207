#pragma once
// What the image protocol tests share: a terminal to place pictures in,
// picture files of a chosen size, and reading the messages back.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/graphics/image_registry.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace zelta::terminal::test {

// A GIF whose header says w × h (one red pixel painted): the header is all
// the protocols read before the picture is decoded.
inline std::string gif_of_size(std::uint16_t w, std::uint16_t h) {
  std::string g = "GIF89a";
  g += char(w), g += char(w >> 8), g += char(h), g += char(h >> 8);
  g += std::string("\x80\x00\x00\xFF\x00\x00\x00\x00\x00", 9);
  g += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B", 16);
  return g;
}

// zlib data in stored (uncompressed) blocks: valid input for any inflater.
inline std::string zlib_stored(std::string_view data) {
  std::string z = "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(data.size() - at, 65'535);
    z += char(at + n == data.size() ? 1 : 0);
    z += char(n), z += char(n >> 8), z += char(~n), z += char(~n >> 8);
    z.append(data.substr(at, n));
    at += n;
  } while (at < data.size());
  std::uint32_t a = 1, b = 0;
  for (unsigned char ch : data) a = (a + ch) % 65521, b = (b + a) % 65521;
  const std::uint32_t adler = b << 16 | a;
  z += char(adler >> 24), z += char(adler >> 16), z += char(adler >> 8), z += char(adler);
  return z;
}

// An RGBA PNG of one colour; `exif_orientation` adds an eXIf chunk.
inline std::string png_of(std::uint32_t w, std::uint32_t h, std::uint32_t rgba, int exif_orientation = 0) {
  auto be32 = [](std::string& s, std::uint32_t v) {
    s += char(v >> 24), s += char(v >> 16), s += char(v >> 8), s += char(v);
  };
  auto chunk = [&](std::string& out, std::string_view type, std::string_view body) {
    be32(out, static_cast<std::uint32_t>(body.size()));
    std::string typed = std::string(type) + std::string(body);
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char ch : typed) {
      crc ^= ch;
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    out += typed;
    be32(out, ~crc);
  };
  std::string raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw += '\0';
    for (std::uint32_t x = 0; x < w; ++x) be32(raw, rgba);
  }
  std::string out = "\x89PNG\r\n\x1a\n", ihdr;
  be32(ihdr, w), be32(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  chunk(out, "IHDR", ihdr);
  if (exif_orientation) {
    std::string exif = "MM";
    exif += std::string("\x00\x2A\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00", 17);
    exif += char(exif_orientation);
    exif += std::string("\x00\x00\x00\x00\x00\x00", 6);
    chunk(out, "eXIf", exif);
  }
  chunk(out, "IDAT", zlib_stored(raw));
  chunk(out, "IEND", "");
  return out;
}

struct TermFixture {
  explicit TermFixture(vt::Size size = {80, 24}) : term(size, vt::Options{}, [](vt::Event&&) {}) {
    images.cell_width_px = 10;
    images.cell_height_px = 20;
  }
  void feed(std::string_view bytes) {
    parser.advance(term, bytes);
  }
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& m : messages)
      if (const T* t = std::get_if<T>(&m)) out.push_back(*t);
    return out;
  }
  vt::Term term;
  vt::Parser parser;
  graphics::ImageRegistry images;
  std::vector<graphics::ImageMsg> messages;
  std::string replies;
};

}  // namespace zelta::terminal::test
