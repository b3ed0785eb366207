#pragma once
// Pixels of small damaged rectangles kept from earlier frames, for a device
// that draws on the CPU: a cursor blink turns one cell between two looks,
// and drawing either again costs a submit that wakes every rasterizer
// thread. A rectangle whose scene content equals one drawn before is copied
// from here instead. Pure CPU code, no Vulkan; UI thread only.
//
// The key is the whole input of the rectangle's pixels, not a digest: the
// rectangle and the frame's size, the scale, the clear colour, and every
// primitive that may reach the rectangle, in paint order, with all its
// fields (colours, mask, atlas tile with its id and the page's size as the
// GPU holds it, picture id and whether the GPU has its texture), and the
// atlas generations (bumped whenever a page is made or uploaded whole, so a
// cleared or another atlas whose tile ids start again never matches).
// Lookups compare the full key; its 64-bit hash only finds candidates.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <span>
#include <vector>

#include "ui/gpu/detail/frame_batches.hpp"
#include "ui/gpu/xcb_pixels.hpp"

namespace ui::detail {

// Copies a block of width x height pixels (4 bytes each) row by row between
// two frames whose rows are `to_pitch` and `from_pitch` bytes apart; both
// pointers address the block's top-left pixel.
inline void copy_pixels(std::uint8_t* to, std::size_t to_pitch, const std::uint8_t* from, std::size_t from_pitch,
                        std::uint32_t width, std::uint32_t height) {
  const std::size_t row_bytes = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) std::memcpy(to + y * to_pitch, from + y * from_pitch, row_bytes);
}

struct RectKey {
  std::uint64_t hash = 0;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const RectKey& a, const RectKey& b) { return a.hash == b.hash && a.bytes == b.bytes; }
};

// What the pixels of a rectangle depend on besides the scene.
struct RectKeyInputs {
  float scale = 1;
  Hsla clear;
  std::uint32_t frame_width = 0, frame_height = 0;  // device pixels
  std::uint64_t atlas_generation[2] = {0, 0};       // by AtlasKind
  PageSize page_size;                               // as build_frame takes it
  HasPicture has_picture;
};

// The key of each of `rects` (device pixels), in one pass over the scene.
std::vector<RectKey> rect_keys(const Scene& scene, const RectKeyInputs& inputs, std::span<const PixelRect> rects);

class RectCache {
 public:
  // Bounds on memory and on the work of a lookup: a few cells' worth of
  // rectangles (a cursor in two looks, in a few windows' panes), each at
  // most 64K pixels (256 KiB), 1 MiB of pixels in all.
  static constexpr std::size_t max_entries = 8;
  static constexpr std::uint64_t max_rect_pixels = 64 * 1024;
  static constexpr std::uint64_t max_total_pixels = 256 * 1024;

  static bool keeps(const PixelRect& r) {
    return r.width > 0 && r.height > 0 && std::uint64_t{r.width} * r.height <= max_rect_pixels;
  }

  // The rectangle's pixels (rows of width * 4 bytes) kept under `key`, or
  // null; a hit becomes the most recently used entry.
  const std::vector<std::uint8_t>* find(const RectKey& key);
  // Keeps the rectangle `rect` of a frame whose rows are `pitch` bytes apart
  // from `frame`, dropping the least recently used entries to make room.
  void store(RectKey key, const PixelRect& rect, const std::uint8_t* frame, std::size_t pitch);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    RectKey key;
    std::uint64_t pixel_count = 0;
    std::vector<std::uint8_t> pixels;
  };
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace ui::detail
