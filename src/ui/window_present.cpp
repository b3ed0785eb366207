// Showing windows on screen: the App's one GPU device, a swapchain renderer
// per window, presenting a window's last scene when the back end asks for a
// frame, and starting over when the device is lost.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/app.hpp"
#include "ui/gpu/gpu.hpp"
#include "ui/gpu/window_renderer.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/task.hpp"
#include "ui/window.hpp"

namespace ui {
namespace {

SizePx device_size(const Window& window) {
  const Size size = window.viewport_size();
  const float scale = window.scale_factor();
  auto px = [&](float v) {
    const float d = std::round(v * scale);
    return d > 0 ? static_cast<std::uint32_t>(d) : 0u;
  };
  return {px(size.width), px(size.height)};
}

// The App's one device, made on first use and again after a loss.
Result<void> ensure_gpu(std::shared_ptr<Gpu>& gpu, const Platform& platform) {
  if (gpu && !gpu->is_lost()) return {};
  GpuOptions options;
  options.wayland_surfaces = platform.name() == "wayland";
  auto made = Gpu::create(options);
  if (!made) return made.error();
  gpu = std::move(made.value());
  return {};
}

SceneAtlases atlases_for(TextShaper& shaper) {
  // Only the system shaper paints sprites; the fixed-metrics stand-in
  // paints none.
  if (auto* system = dynamic_cast<SystemTextShaper*>(&shaper)) return atlases_of(system->text_system());
  return {};
}

}  // namespace

Result<void> App::attach_renderer(Window& window) {
  const std::optional<NativeSurface> surface = window.platform_->native_surface();
  if (!surface) return {};  // nothing to present to (headless)
  if (auto made = ensure_gpu(gpu_, *platform_); !made) return made;
  auto renderer =
      surface->kind == NativeSurface::Kind::Wayland
          ? WindowRenderer::create(gpu_, WaylandWindowHandle{surface->display, reinterpret_cast<void*>(surface->window)},
                                   device_size(window))
          : WindowRenderer::create(gpu_, XcbWindowHandle{surface->display, static_cast<std::uint32_t>(surface->window)},
                                   device_size(window));
  if (!renderer) return renderer.error();
  window.renderer_ = std::move(renderer.value());
  window.renderer_warm_ = false;
  return {};
}

std::optional<Size> App::largest_window_size() {
  if (!platform_->presents() || !gpu_ || gpu_->is_lost()) return std::nullopt;
  const float scale = platform_->scale_factor();
  if (!(scale > 0)) return std::nullopt;
  // Rounded down, so the window's size in device pixels stays within it.
  const float side = std::floor(static_cast<float>(gpu_->largest_image_px()) / scale);
  return Size{side, side};
}

void App::recover_lost_device() {
  // Every renderer belongs to the lost device: drop them all first, then the
  // device, and build both again. The atlases keep every tile on the CPU,
  // so the new device uploads whole pages on the next frame.
  for (auto& w : windows_) w->renderer_.reset();
  gpu_.reset();
  for (auto& w : windows_) {
    if (w->closing_) continue;
    if (auto attached = attach_renderer(*w); !attached) {
      std::fprintf(stderr, "window %llu: cannot draw after losing the GPU device: %s\n",
                   static_cast<unsigned long long>(w->id()), attached.error().c_str());
      continue;
    }
    w->damage_.add_all();  // the new renderer starts from nothing
    w->refresh();
    w->platform_->request_frame();
  }
}

namespace {
// How often to look again while the GPU still draws the last frame.
constexpr Duration busy_retry = std::chrono::milliseconds(2);
}  // namespace

void Window::present_later(Instant at) {
  // A frame asked for sooner than the one scheduled (the stream stopped, so
  // the usual pacing holds again) gets a timer of its own; the later one
  // then only asks for a frame that is already drawn.
  if (present_at_ && at >= *present_at_) return;
  present_at_ = at;
  const std::uint64_t timer = ++present_timer_;
  app_->spawn([id = id_, at, timer](AsyncApp cx) -> Async<> {
        const Instant now = cx.now();
        co_await cx.timer(at > now ? at - now : Duration::zero());
        Window* w = cx.app().window(id);
        if (w == nullptr) co_return;
        if (w->present_timer_ == timer) w->present_at_.reset();
        if (!w->closing_ && w->platform_) w->platform_->request_frame();
      })
      .detach();
}

bool Window::frame_held_back() {
  if (!renderer_ || closing_) return false;
  const Instant now = app_->now();
  const Instant at = renderer_->busy() ? now + busy_retry : pacer_.due();
  if (at <= now) return false;
  present_later(at);
  return true;
}

void Window::present() {
  if (!renderer_ || closing_) return;
  // Nothing changed and the screen kept its pixels: no frame at all.
  if (damage_.empty() && !exposed_) return;
  // Paced: never a second frame while one is being drawn, nor sooner than
  // the display could show it; the damage waits and adds up meanwhile.
  const Instant now = app_->now();
  if (renderer_->busy()) {
    pacer_.seen_busy();
    present_later(now + busy_retry);
    return;
  }
  pacer_.found_idle(now);
  if (now < pacer_.due()) {
    present_later(pacer_.due());
    return;
  }
  pacer_.submitted(now, renderer_warm_);
  renderer_->resize(device_size(*this));
  FrameOptions options;
  options.scale = scale_factor();
  auto status = renderer_->draw(scene_, atlases_for(text_shaper()), options, damage_);
  pacer_.drawn(app_->now());
  if (!status) {
    // Reported once: the next frame may well succeed, and a failing one
    // would repeat the message at the frame rate.
    if (!reported_present_error_)
      std::fprintf(stderr, "window %llu: frame not shown: %s\n",
                   static_cast<unsigned long long>(id_), status.error().c_str());
    reported_present_error_ = true;
    return;
  }
  reported_present_error_ = false;
  // A skipped frame (zero size, out-of-date surface) waits for the back end:
  // its next configure or expose asks again, so nothing spins here. Its
  // damage waits with it.
  if (status.value() == PresentStatus::Presented) {
    damage_.clear();
    exposed_ = false;
    renderer_warm_ = true;
  }
  if (status.value() == PresentStatus::DeviceLost) app_->recover_lost_device();
}

void Window::apply_cursor_style() {
  const CursorStyle style = cursor_style();
  if (applied_cursor_ == style) return;
  applied_cursor_ = style;
  platform_->set_cursor_style(style);
}

}  // namespace ui
