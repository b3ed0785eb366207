#pragma once
// Showing rectangles of a frame held in memory in an X11 window: through a
// shared-memory segment the server reads from where it shares our memory
// (MIT-SHM), else through plain image requests on the connection. For
// frames drawn by a CPU device, which live in our memory anyway: the
// swapchain of such a driver sends every frame whole, where this sends
// only what changed. UI thread only (it uses the app's connection).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ui {

struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// Where a frame's rows lie in memory: `pitch` bytes apart (a multiple of 4,
// at least the width's), the first at `offset`, in `bytes` in all. Zeros:
// rows of width * 4 bytes one after another.
struct PixelLayout {
  std::size_t pitch = 0, offset = 0, bytes = 0;
  bool operator==(const PixelLayout&) const = default;
};

class XcbPixels {
 public:
  // None when the window's visual does not take 32-bit pixels in B, G, R, X
  // order (the only layout the renderer writes).
  static std::unique_ptr<XcbPixels> create(void* connection, std::uint32_t window);
  ~XcbPixels();
  XcbPixels(const XcbPixels&) = delete;
  XcbPixels& operator=(const XcbPixels&) = delete;

  // A frame of width x height pixels laid out as `layout` says (a layout
  // too small for the frame is taken as the packed one); false when no
  // memory for it.
  bool resize(std::uint32_t width, std::uint32_t height, PixelLayout layout = {});

  // The memory the frame lies in, for the caller to fill before `show`.
  // Waits first until the server has read the last `show`, so that memory
  // is the caller's until the next `show`.
  std::uint8_t* pixels();
  const PixelLayout& layout() const { return layout_; }

  // Copies the rectangles (inside the frame) to the window.
  void show(std::span<const PixelRect> rects);

  bool shared() const { return segment_ != 0; }

 private:
  XcbPixels() = default;
  void release_segment();

  void* connection_ = nullptr;
  std::uint32_t window_ = 0;
  std::uint32_t gc_ = 0;
  std::uint8_t depth_ = 0;
  bool can_share_ = false;
  std::uint32_t width_ = 0, height_ = 0;
  PixelLayout layout_;
  // Shared: the attached segment; else a buffer of our own.
  std::uint32_t segment_ = 0;
  std::uint8_t* shared_memory_ = nullptr;
  std::size_t shared_size_ = 0;
  std::vector<std::uint8_t> own_;
  bool in_flight_ = false;  // the server may not have read the last show yet
};

}  // namespace ui
