#pragma once
// Screenshots of a window on a private X server as RGB bytes: taken with
// xwd, turned into a binary PPM by ImageMagick, and read back here.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ui/color.hpp"

namespace zelta::test {

using Rgb = std::array<int, 3>;

// The colour's bytes, darkened by `dim` (0 none, 1 black).
inline Rgb rgb_of(const ui::Hsla& colour, float dim = 0) {
  const ui::Rgba c = ui::to_rgba(colour);
  auto byte = [dim](float v) { return static_cast<int>(v * (1 - dim) * 255.0f + 0.5f); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// Each channel within `tolerance`.
inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;

  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  // Within 8 of each channel.
  bool is(int x, int y, const Rgb& colour) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    for (int c = 0; c < 3; ++c)
      if (std::abs(rgb[i + c] - colour[c]) > 8) return false;
    return true;
  }
};

inline std::optional<Shot> read_ppm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> header;
  while (header.size() < 4 && in) {
    std::string token;
    in >> token;
    if (token.starts_with("#")) {
      std::getline(in, token);
      continue;
    }
    header.push_back(token);
  }
  if (header.size() < 4 || header[0] != "P6" || header[3] != "255") return std::nullopt;
  in.get();  // the one white-space byte after the maximum value
  Shot shot;
  shot.width = std::atoi(header[1].c_str());
  shot.height = std::atoi(header[2].c_str());
  if (shot.width <= 0 || shot.height <= 0) return std::nullopt;
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
  if (!in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size())))
    return std::nullopt;
  return shot;
}

}  // namespace zelta::test
