/*
 * Turns compositor events into window state and paces drawing. The listener tables hand each event
 * to a member function; a toplevel configure only fills the pending fields, and the surface
 * configure that follows applies them, tells the handler and wants a frame. deliver_frame() then
 * draws, provided a configure has come and no frame callback is outstanding, and the callback's
 * return opens the way for the next frame. Scale follows its own path, from output or fractional
 * scale events through update_scale() to the surface state sent with a frame.
 */
#include "ui/platform/wayland/wayland_window.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/platform/title.hpp"
#include "ui/platform/wayland/scale.hpp"

namespace ui {
namespace {


// Each add_listener call below passes the window itself as data, so the cast is valid as long as
// the window outlives its proxies; the destructor destroys them all.
WaylandWindow& window_of(void* data) { return *static_cast<WaylandWindow*>(data); }

const xdg_surface_listener surface_listener = {
    .configure = [](void* data, xdg_surface*, std::uint32_t serial) {
      window_of(data).on_surface_configure(serial);
    },
};

// The events we ignore still need an entry: libwayland aborts when one arrives for a null function
// pointer.
const xdg_toplevel_listener toplevel_listener = {
    .configure = [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
      window_of(data).on_toplevel_configure(width, height, states);
    },
    .close = [](void* data, xdg_toplevel*) { window_of(data).on_close(); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_surface_listener wl_surface_events = {
    .enter = [](void* data, wl_surface*, wl_output* output) { window_of(data).on_output_entered(output, true); },
    .leave = [](void* data, wl_surface*, wl_output* output) { window_of(data).on_output_entered(output, false); },
};

const wl_callback_listener frame_listener = {
    .done = [](void* data, wl_callback*, std::uint32_t) { window_of(data).on_frame_done(); },
};

const wp_fractional_scale_v1_listener fractional_listener = {
    .preferred_scale = [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
      window_of(data).on_preferred_scale(scale);
    },
};

const zxdg_toplevel_decoration_v1_listener decoration_listener = {
    .configure = [](void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {},
};

const xdg_activation_token_v1_listener activation_listener = {
    .done = [](void* data, xdg_activation_token_v1*, const char* token) {
      window_of(data).on_activation_token(token);
    },
};

// A logical size as the compositor may be told it: whole, at least 1.
std::int32_t surface_units(float v) {
  // The finite test guards the cast, which is undefined for NaN or infinity; both become 1. Finite
  // values are clamped: 799.6 gives 800, 0.2 gives 1 and 40000 gives 32767.
  const float r = std::round(v);
  return std::isfinite(r) ? static_cast<std::int32_t>(std::clamp(r, 1.0f, 32767.0f)) : 1;
}

}  // namespace

// Keeps plain pointers to the state and the handler, so both must outlive the window.
WaylandWindow::WaylandWindow(wl::State& state, const WindowOptions& options,
                             PlatformWindowHandler& handler)
    : state_(&state), handler_(&handler), background_(options.background) {
  wl::State& s = *state_;
  // Only the size of the requested bounds is used. It is rounded first, so the size we report and
  // the sizes sent to the compositor agree.
  const Size wanted = options.bounds ? options.bounds->size : WindowOptions::default_size;
  floating_size_ = Size{static_cast<float>(surface_units(wanted.width)),
                        static_cast<float>(surface_units(wanted.height))};
  size_ = floating_size_;

  surface_ = wl_compositor_create_surface(s.compositor);
  wl_surface_add_listener(surface_, &wl_surface_events, this);
  s.windows[surface_] = this;
  // Both protocols are needed: a fractional scale has no whole buffer scale to express it, so the
  // viewport has to map the buffer to the logical size. With either missing, whole output scales
  // are used.
  if (s.fractional != nullptr && s.viewporter != nullptr) {
    viewport_ = wp_viewporter_get_viewport(s.viewporter, surface_);
    fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(s.fractional, surface_);
    wp_fractional_scale_v1_add_listener(fractional_, &fractional_listener, this);
  }
  update_scale();

  xdg_surface_ = xdg_wm_base_get_xdg_surface(s.wm_base, surface_);
  xdg_surface_add_listener(xdg_surface_, &surface_listener, this);
  toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
  xdg_toplevel_add_listener(toplevel_, &toplevel_listener, this);
  set_title(options.title);
  const std::string app_id = options.app_id.empty() ? std::string("zelta") : options.app_id;
  xdg_toplevel_set_app_id(toplevel_, app_id.c_str());
  if (options.min_size)
    xdg_toplevel_set_min_size(toplevel_, surface_units(options.min_size->width),
                              surface_units(options.min_size->height));
  // Equal minimum and maximum sizes pin the window, and this minimum replaces the one from
  // min_size.
  if (!options.resizable) {
    xdg_toplevel_set_min_size(toplevel_, surface_units(size_.width), surface_units(size_.height));
    xdg_toplevel_set_max_size(toplevel_, surface_units(size_.width), surface_units(size_.height));
  }
  // The platform's default: the compositor draws a frame when it offers
  // to; without the protocol the window has none (we draw no title bar).
  if (s.decorations != nullptr) {
    decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(s.decorations, toplevel_);
    zxdg_toplevel_decoration_v1_add_listener(decoration_, &decoration_listener, this);
    // A pop-up asks for no compositor frame whatever the options say. The mode is a preference,
    // and the compositor's answer is not recorded.
    const bool client = options.decorations == WindowDecorations::Client || options.kind == WindowKind::PopUp;
    zxdg_toplevel_decoration_v1_set_mode(decoration_, client ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE
                                                             : ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  // The first commit carries no buffer: it asks for the first configure.
  wl_surface_commit(surface_);
}

// Order matters here: the protocols want the decoration gone before its toplevel, the toplevel
// before the xdg_surface, and that before the wl_surface. The flush sends these requests now, so
// the window disappears without waiting for a later flush.
WaylandWindow::~WaylandWindow() {
  wl::forget_window(*state_, this);
  state_->windows.erase(surface_);
  if (activation_token_ != nullptr) xdg_activation_token_v1_destroy(activation_token_);
  if (frame_callback_ != nullptr) wl_callback_destroy(frame_callback_);
  if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
  if (fractional_ != nullptr) wp_fractional_scale_v1_destroy(fractional_);
  if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
  xdg_toplevel_destroy(toplevel_);
  xdg_surface_destroy(xdg_surface_);
  wl_surface_destroy(surface_);
  if (!state_->lost()) wl_display_flush(state_->display);
}

Modifiers WaylandWindow::modifiers() const {
  return state_->keys ? state_->keys->modifiers() : Modifiers{};
}

// The surface travels as an integer and stays owned by this window, so the result must not be used
// after the window is destroyed.
std::optional<NativeSurface> WaylandWindow::native_surface() const {
  return NativeSurface{NativeSurface::Kind::Wayland, state_->display,
                       reinterpret_cast<std::uintptr_t>(surface_)};
}

void WaylandWindow::set_title(std::string_view title) {
  // The copy supplies the terminating zero that the C call needs and a string_view need not have.
  const std::string t(cut_title(title));
  xdg_toplevel_set_title(toplevel_, t.c_str());
}

void WaylandWindow::set_background(WindowBackground background) {
  background_ = background;
  // size_ is never below 1 by 1, so an empty size differs from it and forces the update even
  // though the window was not resized.
  opaque_size_ = Size{};
  update_opaque_region();
}

// No blur protocol: a blurred background is a transparent one.
void WaylandWindow::update_opaque_region() {
  // Skips the requests when the region already fits. What is set here is pending surface state and
  // takes effect with the next commit.
  if (opaque_size_ == size_) return;
  opaque_size_ = size_;
  if (background_ != WindowBackground::Opaque) {
    // A null region means nothing is opaque, so the compositor blends the whole surface with what
    // lies behind it.
    wl_surface_set_opaque_region(surface_, nullptr);
    return;
  }
  wl_region* region = wl_compositor_create_region(state_->compositor);
  wl_region_add(region, 0, 0, surface_units(size_.width), surface_units(size_.height));
  wl_surface_set_opaque_region(surface_, region);
  // The compositor copies the region when it is set, so it can go at once.
  wl_region_destroy(region);
}

// Decides by the last configured state, not by the last request: fullscreen_ changes only when the
// compositor confirms it. The null output leaves the choice of screen to the compositor.
void WaylandWindow::toggle_fullscreen() {
  if (fullscreen_)
    xdg_toplevel_unset_fullscreen(toplevel_);
  else
    xdg_toplevel_set_fullscreen(toplevel_, nullptr);
}

void WaylandWindow::zoom() {
  if (maximized_)
    xdg_toplevel_unset_maximized(toplevel_);
  else
    xdg_toplevel_set_maximized(toplevel_);
}

void WaylandWindow::minimize() { xdg_toplevel_set_minimized(toplevel_); }

// Activation takes two steps: the token asked for here arrives later in on_activation_token(),
// which uses it. Calls made while a token is pending do nothing, nor do calls without the
// protocol.
void WaylandWindow::activate() {
  wl::State& s = *state_;
  if (s.activation == nullptr || activation_token_ != nullptr) return;
  activation_token_ = xdg_activation_v1_get_activation_token(s.activation);
  xdg_activation_token_v1_add_listener(activation_token_, &activation_listener, this);
  // The serial ties the request to an input event, which the compositor may require before it
  // grants focus. A serial of 0 counts as none.
  if (s.seat != nullptr && s.serial != 0) xdg_activation_token_v1_set_serial(activation_token_, s.serial, s.seat);
  xdg_activation_token_v1_set_surface(activation_token_, surface_);
  xdg_activation_token_v1_commit(activation_token_);
}

void WaylandWindow::on_activation_token(const char* token) {
  if (state_->activation != nullptr && token != nullptr)
    xdg_activation_v1_activate(state_->activation, token, surface_);
  // A token serves once. Clearing the pointer lets activate() ask again, even when this token
  // could not be used.
  xdg_activation_token_v1_destroy(activation_token_);
  activation_token_ = nullptr;
}

void WaylandWindow::set_cursor_style(CursorStyle style) {
  // The style starts out unset, which equals no style, so the first call always passes. Away from
  // the pointer the style is only stored.
  if (cursor_style_ == style) return;
  cursor_style_ = style;
  if (state_->pointer_focus == this) wl::apply_cursor(*state_, *this);
}

// ---- Configure ----

void WaylandWindow::on_toplevel_configure(std::int32_t width, std::int32_t height, const wl_array* states) {
  // The event lists every state that holds, so one that is absent has ended. Nothing becomes
  // visible until on_surface_configure() applies it.
  pending_active_ = pending_fullscreen_ = pending_maximized_ = false;
  // The array size is in bytes: 8 bytes hold two states.
  const std::size_t count = states != nullptr ? states->size / sizeof(std::uint32_t) : 0;
  const auto* values = states != nullptr ? static_cast<const std::uint32_t*>(states->data) : nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    switch (values[i]) {
      case XDG_TOPLEVEL_STATE_ACTIVATED: pending_active_ = true; break;
      case XDG_TOPLEVEL_STATE_FULLSCREEN: pending_fullscreen_ = true; break;
      case XDG_TOPLEVEL_STATE_MAXIMIZED: pending_maximized_ = true; break;
      default: break;
    }
  }
  // 0 leaves the size to us; anything else is the compositor's, within
  // what a surface can be.
  if (width > 0 && height > 0)
    pending_size_ = Size{static_cast<float>(std::min(width, 32767)), static_cast<float>(std::min(height, 32767))};
  else
    pending_size_ = floating_size_;
}

// The acknowledgement must precede the commit that answers this configure; that commit comes with
// a later frame.
void WaylandWindow::on_surface_configure(std::uint32_t serial) {
  xdg_surface_ack_configure(xdg_surface_, serial);
  const bool first = !configured_;
  configured_ = true;
  const Size before = size_;
  const bool was_fullscreen = fullscreen_;
  if (pending_size_) size_ = *pending_size_;
  // Only a floating size is remembered. A 900 × 600 window maximized to 1920 × 1080 keeps 900 ×
  // 600 here, and a later configure of 0 × 0 restores it.
  if (!pending_fullscreen_ && !pending_maximized_ && pending_size_) floating_size_ = size_;
  fullscreen_ = pending_fullscreen_;
  maximized_ = pending_maximized_;
  update_opaque_region();
  // Every configure wants a frame that answers it.
  frame_wanted_ = true;
  // A change of the maximized state alone is not reported, only a new size or a fullscreen change.
  if (!first && (!(before == size_) || was_fullscreen != fullscreen_)) handler_->on_bounds_changed();
  // The handler may have closed the window; `this` is alive until the
  // dispatch ends (windows close after it), but touch nothing shared.
  if (pending_active_ != active_) {
    // Stored before the handler is called, so is_active() already gives the new value inside it.
    active_ = pending_active_;
    // The first configure comes while the window is still being opened:
    // its observers hear of it with the first frame.
    if (first)
      announce_active_ = true;
    else
      handler_->on_active_changed();
  }
  wl::wake(*state_);
}

// ---- Scale ----

void WaylandWindow::on_output_entered(wl_output* output, bool entered) {
  if (entered)
    entered_.insert(output);
  else
    entered_.erase(output);
  outputs_changed();
}

void WaylandWindow::on_preferred_scale(std::uint32_t scale_120) {
  fractional_120_ = scale_120;
  outputs_changed();
}

void WaylandWindow::outputs_changed() {
  // The handler hears only of a real change, and not before the first configure.
  const float before = scale_;
  update_scale();
  if (scale_ != before && configured_) handler_->on_bounds_changed();
}

void WaylandWindow::update_scale() {
  // The protocol counts in 120ths, so 180 means 1.5. Until a value has come, the whole output
  // scales below apply.
  if (fractional_ != nullptr && fractional_120_ != 0) {
    scale_ = wl::fractional_scale(fractional_120_);
    return;
  }
  // The largest scale among the outputs the surface is on; before it is on
  // any, the largest of all, so the first frame is rarely too coarse.
  std::int32_t best = 1;
  // With outputs at 1 and 2 and the surface on the first, this gives 1. Once the surface leaves
  // its last output the set is empty again and the result is 2. Without outputs it stays 1.
  for (const auto& o : state_->outputs)
    if (entered_.empty() || entered_.count(o->output) > 0) best = std::max(best, wl::clamp_output_scale(o->scale));
  scale_ = static_cast<float>(best);
}

// ---- Frames ----

void WaylandWindow::request_frame() {
  // Repeated requests merge into one. While a callback is outstanding no wake is needed, since
  // on_frame_done() wakes the loop if a frame is still wanted.
  if (frame_wanted_) return;
  frame_wanted_ = true;
  if (frame_callback_ == nullptr && !state_->lost()) wl::wake(*state_);
}

void WaylandWindow::on_frame_done() {
  wl_callback_destroy(frame_callback_);
  frame_callback_ = nullptr;
  if (frame_wanted_) wl::wake(*state_);
}

bool WaylandWindow::deliver_frame() {
  // xdg-shell forbids attaching a buffer before the first configure. A refusal leaves
  // frame_wanted_ as it was, so the request is kept for a later call.
  if (!frame_wanted_ || !configured_ || frame_callback_ != nullptr || state_->lost()) return false;
  if (announce_active_) {
    announce_active_ = false;
    handler_->on_active_changed();
  }
  // Cleared before on_frame(), so a request_frame() made while drawing counts for the next frame
  // instead of being lost.
  frame_wanted_ = false;
  // Asked for before the frame is drawn, so the commit that presents it
  // carries the request, and the compositor says when the next may come.
  frame_callback_ = wl_surface_frame(surface_);
  wl_callback_add_listener(frame_callback_, &frame_listener, this);
  // Scale state that goes with the buffer this frame attaches.
  if (viewport_ != nullptr && fractional_120_ != 0) {
    // The destination is the logical size: a 1200 × 900 buffer at scale 1.5 is shown as 800 × 600.
    wp_viewport_set_destination(viewport_, surface_units(size_.width), surface_units(size_.height));
  } else {
    // The cast loses nothing: on this path update_scale() took a whole output scale. The surface
    // keeps its buffer scale between commits, so it is sent only when it changes, starting from
    // the protocol's default of 1.
    const std::int32_t wanted = static_cast<std::int32_t>(scale_);
    if (wanted != buffer_scale_) {
      buffer_scale_ = wanted;
      wl_surface_set_buffer_scale(surface_, wanted);
    }
  }
  handler_->on_frame();
  // A frame that presented nothing still commits the request, or the
  // callback would never come and no frame after it either.
  wl_surface_commit(surface_);
  return true;
}

}  // namespace ui
