#pragma once
// Decoded pixels for img(): shared by every element that shows them, freed
// when the last owner lets go. Pixels are stored with premultiplied alpha,
// the form the polychrome atlas and the renderer blend with.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ui {

class Image;
using ImageHandle = std::shared_ptr<const Image>;

class Image : public std::enable_shared_from_this<Image> {
 public:
  // `rgba` holds width * height pixels, rows top to bottom, 4 bytes each
  // with straight (not premultiplied) alpha. nullptr when the size is zero
  // or the buffer does not match it.
  static ImageHandle from_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Premultiplied RGBA, width() * 4 bytes a row.
  std::span<const std::uint8_t> pixels() const { return pixels_; }
  // Unique for the life of the process, never reused.
  std::uint64_t id() const { return id_; }

 private:
  Image() = default;
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t id_ = 0;
};

}  // namespace ui
