// The one translation unit that compiles stb_image_resize, from the Debian header.
#include "codec/detail/resize.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

namespace codec::detail {

ImageSize fitted_size(std::uint32_t w, std::uint32_t h, std::uint32_t side) {
  const std::uint64_t larger = std::max(w, h);
  // A picture that already fits keeps its exact size, which fit_texture_side relies on to tell
  // that no work is needed.
  if (larger <= side) return {w, h};
  // Integer rounding of a × side / larger, halves away from zero.
  auto scale = [&](std::uint64_t a) {
    const std::uint64_t v = (2 * a * side + larger) / (2 * larger);
    // At side 4096 a 10,000 × 1 strip gives (8192 + 10000) / 20000 = 0 for its height, and the
    // minimum of 1 keeps that side from vanishing.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(v, 1));
  };
  return {scale(w), scale(h)};
}

bool fit_texture_side(RgbaImage& image, std::uint32_t side) {
  const ImageSize to = fitted_size(image.width, image.height, side);
  if (to.width == image.width && to.height == image.height) return true;
  std::vector<std::uint8_t> out(std::size_t{to.width} * to.height * 4);
  // The zero strides mean tightly packed rows. Channel 3 is named as alpha, not premultiplied, so
  // transparent pixels don't bleed their colour into neighbours.
  const int ok = stbir_resize_uint8_generic(image.pixels.data(), static_cast<int>(image.width),
                                            static_cast<int>(image.height), 0, out.data(), static_cast<int>(to.width),
                                            static_cast<int>(to.height), 0, 4, 3, 0, STBIR_EDGE_CLAMP,
                                            STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_SRGB, nullptr);
  if (!ok) return false;
  // The picture changes only after the scaler succeeds, so a failure leaves it whole.
  image.pixels = std::move(out);
  image.width = to.width;
  image.height = to.height;
  return true;
}

}  // namespace codec::detail
