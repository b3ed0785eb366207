#pragma once
// One xdg-shell toplevel: its surface, the size and states the compositor
// configures, the scale it is shown at, and frame callbacks that pace
// drawing. UI thread only.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ui/platform.hpp"
#include "ui/platform/wayland/state.hpp"

namespace ui {

class WaylandWindow final : public PlatformWindow {
 public:
  // The surface is created and asked for its first configure; configured()
  // tells when it has come.
  WaylandWindow(wl::State& state, const WindowOptions& options, PlatformWindowHandler& handler);
  ~WaylandWindow() override;

  // Wayland gives clients no global position: the origin reads (0, 0).
  Bounds bounds() const override { return Bounds{{0, 0}, size_}; }
  float scale_factor() const override { return scale_; }
  bool is_active() const override { return active_; }
  Appearance appearance() const override { return state_->appearance; }
  Modifiers modifiers() const override;
  Point mouse_position() const override { return state_->pointer_position; }
  bool is_fullscreen() const override { return fullscreen_; }

  void set_title(std::string_view title) override;
  void set_background(WindowBackground background) override;
  void toggle_fullscreen() override;
  void zoom() override;
  void minimize() override;
  void activate() override;
  void request_frame() override;
  void set_cursor_style(CursorStyle style) override;
  std::optional<NativeSurface> native_surface() const override;

  wl_surface* surface() const { return surface_; }
  PlatformWindowHandler& handler() { return *handler_; }
  bool configured() const { return configured_; }
  std::optional<CursorStyle> cursor_style() const { return cursor_style_; }
  // Shows a frame when one was asked for and the compositor is ready for
  // it; true when it did.
  bool deliver_frame();
  // An output's scale changed, or an output went away.
  void outputs_changed();

  // Events from the compositor, through the listeners in the .cpp.
  void on_toplevel_configure(std::int32_t width, std::int32_t height, const wl_array* states);
  void on_surface_configure(std::uint32_t serial);
  void on_close() { handler_->on_close_requested(); }
  void on_frame_done();
  void on_output_entered(wl_output* output, bool entered);
  void on_preferred_scale(std::uint32_t scale_120);
  void on_activation_token(const char* token);

 private:
  void update_scale();
  void update_opaque_region();

  wl::State* state_;
  PlatformWindowHandler* handler_;
  wl_surface* surface_ = nullptr;
  xdg_surface* xdg_surface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  xdg_activation_token_v1* activation_token_ = nullptr;
  wl_callback* frame_callback_ = nullptr;

  Size size_;            // logical; what the last configure set
  Size floating_size_;   // ours, for a configure of 0 × 0
  std::optional<Size> pending_size_;
  bool pending_active_ = false, pending_fullscreen_ = false, pending_maximized_ = false;
  bool configured_ = false;
  bool active_ = false, fullscreen_ = false, maximized_ = false;
  bool frame_wanted_ = true;
  bool announce_active_ = false;
  WindowBackground background_ = WindowBackground::Opaque;
  Size opaque_size_;  // the size the opaque region was set for
  float scale_ = 1;
  std::uint32_t fractional_120_ = 0;  // 0: none announced
  std::set<wl_output*> entered_;
  std::int32_t buffer_scale_ = 1;     // set on the surface
  std::optional<CursorStyle> cursor_style_;
};

}  // namespace ui
