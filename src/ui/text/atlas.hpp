#pragma once
// CPU-side texture atlases for glyphs and images. Tiles are packed with a
// skyline packer into pages; a page doubles in size until it reaches the
// maximum, then another page is opened, and when the last page is full the
// atlas reports it (the renderer then clears the atlas and draws again).
// The GPU side uploads what take_updates() lists. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ui {

enum class AtlasKind : std::uint8_t {
  Monochrome,  // one channel: glyph coverage
  Polychrome,  // four channels, RGBA with premultiplied alpha: colour glyphs, images
};

struct AtlasBounds {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const AtlasBounds&, const AtlasBounds&) = default;
};

struct AtlasTile {
  AtlasKind kind = AtlasKind::Monochrome;
  std::uint32_t page = 0;  // which texture
  std::uint32_t id = 0;    // unique within the atlas, also across clear()
  AtlasBounds bounds;      // in pixels of the page
  friend bool operator==(const AtlasTile&, const AtlasTile&) = default;
};

// A region to copy to the GPU. `whole_page` is set when the page is new or
// grew: the texture must be (re)created at the page's current size.
struct AtlasUpdate {
  std::uint32_t page = 0;
  AtlasBounds bounds;
  bool whole_page = false;
};

struct AtlasLimits {
  std::uint32_t initial_size = 512;  // pages are square
  std::uint32_t max_size = 4096;     // every Vulkan device supports 4096 (maxImageDimension2D)
  std::uint32_t max_pages = 4;
};

class Atlas {
 public:
  explicit Atlas(AtlasKind kind, AtlasLimits limits = {});

  AtlasKind kind() const { return kind_; }
  std::uint32_t bytes_per_pixel() const { return kind_ == AtlasKind::Monochrome ? 1 : 4; }
  // The largest side a tile can have (a page's maximum less the padding).
  std::uint32_t max_tile_size() const { return limits_.max_size - 1; }

  // Reserves a width x height tile (its pixels start zeroed). nullopt when it
  // cannot fit: the atlas is full or the tile is larger than a page may be.
  std::optional<AtlasTile> allocate(std::uint32_t width, std::uint32_t height);

  // Copies `pixels` (rows of `stride` bytes, bytes_per_pixel() per pixel) into
  // the tile and records the region for upload.
  void write(const AtlasTile& tile, std::span<const std::uint8_t> pixels, std::size_t stride);

  std::optional<AtlasTile> insert(std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> pixels, std::size_t stride);

  std::uint32_t page_count() const { return static_cast<std::uint32_t>(pages_.size()); }
  std::uint32_t page_size(std::uint32_t page) const { return pages_[page].size; }
  std::span<const std::uint8_t> page_pixels(std::uint32_t page) const { return pages_[page].pixels; }

  // Regions written since the last call, in order.
  std::vector<AtlasUpdate> take_updates();

  // Drops every tile and page; tiles from before must not be drawn again.
  void clear();

 private:
  struct SkylineNode {
    std::uint32_t x, y, width;
  };
  struct Page {
    std::uint32_t size = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<SkylineNode> skyline;
  };

  AtlasKind kind_;
  AtlasLimits limits_;
  std::vector<Page> pages_;
  std::vector<AtlasUpdate> updates_;
  std::uint32_t next_id_ = 1;
};

}  // namespace ui
