#pragma once
// Drawing scenes to a window through a Vulkan swapchain. The window system
// back end supplies the surface handles; the swapchain is rebuilt when the
// window's size changes or the surface reports it out of date.
//
// A lost device is reported, not fatal: draw() returns DeviceLost, and the
// owner then makes a new Gpu (Gpu::create) and a new WindowRenderer for
// every window, and draws again. UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ui/gpu/gpu.hpp"
#include "ui/damage.hpp"
#include "ui/gpu/renderer.hpp"
#include "ui/result.hpp"

namespace ui {

// An X11 window: the xcb_connection_t* and the xcb_window_t.
struct XcbWindowHandle {
  void* connection = nullptr;
  std::uint32_t window = 0;
  // A device that draws on the CPU shows its frames by handing the changed
  // rectangles to the X server itself, unless this asks for the swapchain.
  bool swapchain_always = false;
};

// A Wayland surface: the wl_display* and the wl_surface*.
struct WaylandWindowHandle {
  void* display = nullptr;
  void* surface = nullptr;
};

enum class PresentStatus : std::uint8_t {
  Presented,
  Skipped,     // nothing shown (zero-sized window, surface out of date): draw again next frame
  DeviceLost,  // rebuild the Gpu and the renderers, then draw again
};

class WindowRenderer {
 public:
  // `size` is the window's size in device pixels.
  static Result<std::unique_ptr<WindowRenderer>> create(std::shared_ptr<Gpu> gpu,
                                                        XcbWindowHandle window, SizePx size);
  static Result<std::unique_ptr<WindowRenderer>> create(std::shared_ptr<Gpu> gpu,
                                                        WaylandWindowHandle window, SizePx size);
  ~WindowRenderer();

  // The window's new size in device pixels; the swapchain follows on the
  // next draw.
  void resize(SizePx size);

  // The last frame is still being drawn: a new one now would queue behind
  // it (or wait for it), so the window waits instead.
  bool busy() const;

  // Draws and presents one frame (waits only when two frames are already
  // queued). A failure other than a lost device carries a message.
  //
  // The renderer keeps the last frame it drew in an image of its own, so
  // `damage` (what changed since the frame before, in logical pixels) is
  // all it draws again; that image is then copied to the window: the
  // rectangles each swapchain image missed since it was last shown, and the
  // changed rectangles are named to the window system where the driver can
  // (incremental present). A new or resized swapchain draws everything.
  // Drivers whose swapchain images cannot be copied to draw every frame whole.
  // On X11 a device that draws on the CPU has no swapchain: the kept frame
  // lies in host memory (where it can, the very memory the X server reads),
  // its changed rectangles go to the X server from there, and the frame is
  // finished when draw returns. There, a small damaged rectangle whose
  // content equals one drawn lately (a blinking cursor's two looks) is
  // copied from a cache of such rectangles, and a frame made only of those
  // does not wake the device at all.
  Result<PresentStatus> draw(const Scene& scene, SceneAtlases atlases, FrameOptions options = {},
                             const Damage& damage = Damage::all());

  // Pictures with a texture of this window's: made on the first frame that
  // draws one, freed on the first frame after its last handle went.
  std::size_t picture_texture_count() const;

  // Frames the device drew (for tests and figures): a frame shown wholly
  // from kept pixels does not count.
  std::uint64_t device_frames() const;

  // The kept frame lies in the memory the X server reads (a CPU device that
  // imports host memory, a server with MIT-SHM): drawn there, shown
  // without a copy.
  bool draws_into_shared_frame() const;

  struct State;

 private:
  explicit WindowRenderer(std::unique_ptr<State> state);
  template <class Handle>
  static Result<std::unique_ptr<WindowRenderer>> create_on(std::shared_ptr<Gpu> gpu, Handle window, SizePx size);
  std::unique_ptr<State> state_;
};

}  // namespace ui
