#pragma once
// What the image protocol tests share: a terminal to place pictures in,
// picture files of a chosen size, base64, and reading the messages back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/graphics/image_registry.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace zelta::terminal::test {

inline std::string base64(std::string_view data) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t v = std::uint32_t(std::uint8_t(data[i])) << 16 | std::uint32_t(std::uint8_t(data[i + 1])) << 8 |
                            std::uint8_t(data[i + 2]);
    for (int s : {18, 12, 6, 0}) out += alphabet[(v >> s) & 63];
  }
  if (const std::size_t rest = data.size() - i) {
    std::uint32_t v = std::uint32_t(std::uint8_t(data[i])) << 16;
    if (rest == 2) v |= std::uint32_t(std::uint8_t(data[i + 1])) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A GIF whose header says w × h (one red pixel painted): the header is all
// the protocols read before the picture is decoded.
inline std::string gif_of_size(std::uint16_t w, std::uint16_t h) {
  std::string g = "GIF89a";
  g += char(w), g += char(w >> 8), g += char(h), g += char(h >> 8);
  g += std::string("\x80\x00\x00\xFF\x00\x00\x00\x00\x00", 9);
  g += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B", 16);
  return g;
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
