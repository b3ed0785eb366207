// Prints the time to decode a 4096 x 4096 picture, PNG and JPEG, best and
// median of several runs. The picture is a smooth gradient with fine noise,
// closer to a photo than a flat colour, built from a fixed seed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "codec/image.hpp"
#include "picture_files.hpp"

namespace {

void measure(const char* name, const std::string& file) {
  std::vector<double> ms;
  for (int run = 0; run < 7; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto size = codec::probe_image_header(file);
    const auto image = codec::decode_image({codec::ImageSource::Kind::Encoded, false, false}, size->width,
                                           size->height, file);
    const auto end = std::chrono::steady_clock::now();
    if (!image) {
      std::printf("%s: decode failed\n", name);
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-5s 4096x4096  %6.1f MB file  best %7.1f ms  median %7.1f ms\n", name, file.size() / 1e6, ms.front(),
              ms[ms.size() / 2]);
}

}  // namespace

int main() {
  constexpr std::uint32_t side = 4096;
  std::mt19937 rng(22);
  std::vector<std::uint8_t> noise(std::size_t{side} * side);
  for (auto& n : noise) n = static_cast<std::uint8_t>(rng() % 16);
  const auto at = [&](std::uint32_t x, std::uint32_t y) -> codec::test::Rgba {
    const std::uint32_t n = noise[std::size_t{y} * side + x];
    const std::uint32_t r = (x * 255 / side + n) & 0xFF, g = (y * 255 / side + n) & 0xFF, b = ((x + y) / 32 + n) & 0xFF;
    return r << 24 | g << 16 | b << 8 | 0xFF;
  };
  measure("PNG", codec::test::png_file(side, side, at));
  measure("JPEG", codec::test::jpeg_file(side, side, at));
}
