/*
 * Builds shared images from straight-alpha RGBA bytes, checking the size first, then
 * premultiplying the colours and giving out an id.
 */
#include "ui/image.hpp"

#include <atomic>

namespace ui {

ImageHandle Image::from_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  // The division comes first so that the product after it cannot overflow; the product then
  // rejects leftover bytes, such as 17 for 2x2.
  if (width == 0 || height == 0 || rgba.size() / 4 / width != height || rgba.size() != std::size_t{width} * height * 4)
    return nullptr;
  static std::atomic<std::uint64_t> next_id{1};
  auto image = std::shared_ptr<Image>(new Image());
  image->width_ = width;
  image->height_ = height;
  image->id_ = next_id.fetch_add(1, std::memory_order_relaxed);
  image->pixels_.assign(rgba.begin(), rgba.end());
  for (std::size_t i = 0; i < image->pixels_.size(); i += 4) {
    const unsigned a = image->pixels_[i + 3];
    for (std::size_t c = 0; c < 3; ++c)
      image->pixels_[i + c] = static_cast<std::uint8_t>((image->pixels_[i + c] * a + 127) / 255);
  }
  return image;
}

}  // namespace ui
