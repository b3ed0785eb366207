#pragma once
// Sixel pictures (DEC STD 070, the graphics chapter) decoded as the bytes
// stream in: the sixel text is never stored, only the canvas it paints.
// Threads: the PTY thread only; one decoder per DCS.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/image.hpp"

namespace zelta::terminal {

// The canvas grows on demand within the picture limits (256 MB of RGBA).
inline constexpr std::uint64_t max_sixel_side = 10'000;
inline constexpr std::uint64_t max_sixel_pixels = 64'000'000;

class SixelDecoder {
 public:
  // `params` are the DCS parameter bytes before the "q": a second parameter
  // of exactly "1" keeps unpainted pixels transparent.
  explicit SixelDecoder(std::string_view params = {});

  // Data bytes in order, any split; the scanner hands over bytes of 0x20 and above.
  void feed(std::string_view bytes);
  // The picture, or nothing when nothing was painted. Ends the decoder.
  std::optional<codec::RgbaImage> finish();
  // Pixels painted or moved and bytes read so far, finish() included: what
  // the caller charges against its work budget. Finishing is not free: rows
  // up to the declared height are added, repacked and filled, so a few bytes
  // of raster attributes and "-" can cost a whole 64-megapixel canvas.
  std::uint64_t work() const { return work_; }

  struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
  };

 private:
  void feed_byte(std::uint8_t b);
  void finish_command();
  void put_sixel(std::uint32_t bits, std::uint64_t repeat);
  // Grows the canvas toward the wanted size within the limits; returns the
  // usable width and height.
  std::pair<std::uint64_t, std::uint64_t> ensure_size(std::uint64_t want_width, std::uint64_t want_height);
  std::uint64_t canvas_height() const;

  std::vector<std::uint8_t> canvas_;
  std::uint64_t canvas_width_ = 0;
  std::uint64_t width_ = 0;
  std::uint64_t height_ = 0;
  std::uint64_t declared_height_ = 0;
  std::array<Rgb, 256> palette_{};
  std::uint8_t current_ = 0;
  std::uint64_t x_ = 0;
  std::uint64_t y_ = 0;
  char command_ = 0;  // 0, '!', '"' or '#'
  std::uint32_t count_ = 0;
  std::array<std::uint32_t, 5> params_{};
  bool transparent_ = false;
  std::uint64_t work_ = 0;
};

}  // namespace zelta::terminal
