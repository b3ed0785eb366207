#pragma once
// One top-level X window: its properties for the window manager, its
// geometry and state, and the input the server sends to it. UI thread only.

#include <xcb/xcb.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/platform.hpp"
#include "ui/style.hpp"
#include "ui/platform/x11/pointer.hpp"
#include "ui/platform/x11/state.hpp"
#include "ui/platform/x11/xinput.hpp"

namespace ui {

class X11Window final : public PlatformWindow {
 public:
  X11Window(x11::State& state, const WindowOptions& options, PlatformWindowHandler& handler);
  ~X11Window() override;

  Bounds bounds() const override;
  float scale_factor() const override { return state_->scale; }
  bool is_active() const override { return active_; }
  Appearance appearance() const override { return state_->appearance; }
  Modifiers modifiers() const override;
  Point mouse_position() const override { return mouse_; }
  bool is_fullscreen() const override { return fullscreen_; }

  void set_title(std::string_view title) override;
  void set_background(WindowBackground background) override;
  void toggle_fullscreen() override;
  void zoom() override;
  void minimize() override;
  void activate() override;
  void request_frame() override;
  std::optional<NativeSurface> native_surface() const override;

  // The pointer's shape over the window, from the cursor theme.
  void set_cursor_style(CursorStyle style) override;

  xcb_window_t id() const { return window_; }
  PlatformWindowHandler& handler() { return *handler_; }
  // An event whose window is this one.
  void handle(const xcb_generic_event_t& event);
  // Pointer input, from core events or XInput 2.
  void on_pointer(const x11::PointerEvent& e);
  // Delivers a requested frame when the window is shown; false otherwise.
  bool deliver_frame();
  // The scale or appearance changed for every window.
  void scale_changed();

 private:
  void on_client_message(const xcb_client_message_event_t& e);
  void on_configure(const xcb_configure_notify_event_t& e);
  void on_wm_state();
  void set_net_state(xcb_atom_t first, xcb_atom_t second, bool on);
  void fill_screen(bool on);
  Point to_logical(std::int16_t x, std::int16_t y) const;
  void deliver(const PlatformInput& input) { handler_->on_input(input); }
  // Drops from other programs.
  void xdnd_message(const xcb_client_message_event_t& e);
  void xdnd_request(xcb_timestamp_t time);
  void xdnd_finish(bool accepted);
  void xdnd_data(const xcb_selection_notify_event_t& e);
  void xdnd_reset();

  x11::State* state_;
  PlatformWindowHandler* handler_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_colormap_t colormap_ = XCB_NONE;
  xcb_window_t parent_ = XCB_WINDOW_NONE;
  // Device pixels, origin relative to the root window.
  std::int32_t x_ = 0, y_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
  // Where the window was before it filled the screen without a manager.
  std::int32_t saved_x_ = 0, saved_y_ = 0;
  std::uint32_t saved_width_ = 0, saved_height_ = 0;
  bool active_ = false;
  bool mapped_ = false;
  bool fullscreen_ = false;
  bool maximized_ = false;
  bool frame_requested_ = true;
  bool focus_on_map_ = false;
  Point mouse_;
  x11::ClickCounter clicks_;
  int last_click_count_ = 1;
  xcb_cursor_t cursor_ = XCB_NONE;
  std::optional<CursorStyle> cursor_style_;

  // A drag from another program over the window. Its paths are asked for
  // at the first position, so drop targets can show them while hovering.
  xcb_window_t drag_source_ = XCB_WINDOW_NONE;
  bool drag_accepted_ = false;
  bool drag_requested_ = false;
  bool drag_entered_ = false;
  bool drop_pending_ = false;
  std::optional<std::vector<std::string>> drag_paths_;
};

}  // namespace ui
