#pragma once
// The process's Vulkan device: the loader (opened at run time, no link-time
// dependency), the instance, one device and queue, the pipelines, and the
// GPU copies of the glyph and image atlases. Renderers (offscreen, one per
// window) share it. UI thread only.
//
// A missing loader or device is a Result failure with a message for the
// user, never a crash. A lost device is a state: is_lost() turns true, every
// draw reports it, and the owner drops the renderers and this Gpu, creates
// both again and redraws (the CPU atlases still hold every tile, and a new
// Gpu uploads whole pages).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ui/result.hpp"
#include "ui/text/atlas.hpp"

namespace ui {

struct GpuOptions {
  std::string loader = "libvulkan.so.1";
  // Present to Wayland surfaces too. Off unless needed: with it, a driver
  // layer may connect to the compositor to choose the device.
  bool wayland_surfaces = false;
  // A device that draws on the CPU draws an X11 window's frame straight
  // into the memory the server reads, where it can. Off: the frame is drawn
  // apart and its changed rectangles copied there (tests run that path).
  bool draw_into_shared_frames = true;
  // Tests: run under the Vulkan validation layer where it is installed,
  // printing what it reports as errors and counting them
  // (Gpu::validation_errors).
  bool validate = false;
};

class Gpu {
 public:
  static Result<std::shared_ptr<Gpu>> create(GpuOptions options = {});
  ~Gpu();
  Gpu(const Gpu&) = delete;
  Gpu& operator=(const Gpu&) = delete;

  // "llvmpipe (LLVM 15.0.6, 256 bits)" and the like.
  std::string_view device_name() const;
  bool is_lost() const;
  // The largest width and height of an image the device draws to
  // (maxImageDimension2D); no window's swapchain can be larger.
  std::uint32_t largest_image_px() const;
  // Errors the validation layer reported so far (GpuOptions::validate).
  int validation_errors() const;

  // Uploads what `atlas` recorded since its last take_updates(), creating or
  // growing the page textures. Renderers call it for the atlases they draw
  // from; call it yourself only to upload ahead of a frame.
  void sync_atlas(Atlas& atlas);

  // The Vulkan objects, for the renderer's own .cpp files.
  struct State;
  State& state() { return *state_; }

 private:
  explicit Gpu(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ui
