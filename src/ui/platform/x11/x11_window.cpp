/*
 * Runs one top-level X11 window: creates it with the properties window managers read, turns X
 * events into calls on the handler, and acts as the target of XDND drops. Events enter through
 * handle(), which changes the cached geometry, state and focus, and passes pointer events through
 * on_pointer() and drag messages through xdnd_message() and xdnd_data(). Geometry is cached in
 * device pixels and divided by the shared scale whenever it leaves the class. State changes go to
 * the window manager as requests if there is one, and otherwise the window makes them itself. The
 * shared state is held by plain pointer and used even in the destructor, so it must outlive the
 * window.
 */
#include "ui/platform/x11/x11_window.hpp"

#include <unistd.h>
#include <xcb/xcb_cursor.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/platform/title.hpp"
#include "ui/platform/x11/uri_list.hpp"

namespace ui {
namespace {

using x11::ReplyPtr;

// ICCCM WM_NORMAL_HINTS flags and WM_HINTS flags and states.
constexpr std::uint32_t hint_us_position = 1, hint_p_position = 4, hint_p_size = 8,
                        hint_min_size = 16, hint_max_size = 32;
constexpr std::uint32_t wm_hint_input = 1, wm_hint_state = 2, normal_state = 1, iconic_state = 3;
// Motif hints, which window managers read for decorations and functions.
constexpr std::uint32_t mwm_flag_functions = 1, mwm_flag_decorations = 2;
// Leaving out bit 1, which in Motif means all functions, makes the remaining bits a list of what
// is allowed.
constexpr std::uint32_t mwm_func_resize = 2, mwm_func_move = 4, mwm_func_minimize = 8,
                        mwm_func_maximize = 16, mwm_func_close = 32;
// _NET_WM_STATE client message actions.
constexpr std::uint32_t net_state_remove = 0, net_state_add = 1;
constexpr std::uint32_t xdnd_version = 5;

// X sizes are 16-bit and at least 1; positions are signed 16-bit.
std::uint32_t device(float logical, float scale) {
  const float v = std::round(logical * scale);
  // The finite check comes before the cast because converting NaN or infinity to an integer is
  // undefined. A length of 100.5 at scale 1.25 is 125.625 and gives 126; a length of 0 gives 1,
  // since X refuses empty windows.
  return std::isfinite(v) ? static_cast<std::uint32_t>(std::clamp(v, 1.0f, 32767.0f)) : 1;
}

std::int32_t device_position(float logical, float scale) {
  const float v = std::round(logical * scale);
  // Unlike a size, a position may be zero or negative, so the fallback is the origin. The clamp
  // lets the result be narrowed to 16 bits at window creation without wrapping.
  return std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(v, -32768.0f, 32767.0f)) : 0;
}

std::string program_name() {
  const char* n = program_invocation_short_name;
  return n != nullptr && *n != '\0' ? n : "zelta";
}

// A 32-bit visual with alpha, for transparent windows; none when the
// server has none.
std::optional<xcb_visualid_t> argb_visual(xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
  }
  return std::nullopt;
}

}  // namespace

// The order matters: geometry and visual first, then the window, then its properties, and mapping
// last, because a window manager reads the properties when it is asked to map the window. Requests
// are only queued here and go out with a flush.
X11Window::X11Window(x11::State& state, const WindowOptions& options,
                     PlatformWindowHandler& handler)
    : state_(&state), handler_(&handler) {
  x11::Connection& conn = *state_->conn;
  xcb_connection_t* c = conn.get();
  xcb_screen_t* screen = conn.screen();
  const x11::Atoms& a = conn.atoms();
  const float scale = state_->scale;

  // Missing bounds still give a position of 0,0, but the size hints below then claim no position,
  // which leaves the placing to the window manager.
  const Bounds b = options.bounds.value_or(Bounds{{0, 0}, WindowOptions::default_size});
  x_ = device_position(b.origin.x, scale);
  y_ = device_position(b.origin.y, scale);
  width_ = device(b.size.width, scale);
  height_ = device(b.size.height, scale);
  parent_ = screen->root;

  std::uint8_t depth = XCB_COPY_FROM_PARENT;
  xcb_visualid_t visual = screen->root_visual;
  if (options.background != WindowBackground::Opaque) {
    // If the server has no such visual, the window silently keeps the root's depth and visual and
    // is created as an opaque one.
    if (auto v = argb_visual(screen)) {
      depth = 32;
      visual = *v;
      colormap_ = xcb_generate_id(c);
      xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap_, screen->root, visual);
    }
  }

  window_ = xcb_generate_id(c);
  // Structure events bring the configure, map, unmap and reparent notices that keep the cached
  // geometry and mapped_ current. Property events tell of _NET_WM_STATE changes and also carry
  // server times.
  const std::uint32_t events =
      XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE |
      XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
      XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
  // Values in the order of their mask bits. The background is the dark
  // default until the renderer's first frame; a 32-bit visual needs its own
  // colormap and a border pixel.
  std::uint32_t values[5];
  std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
                       XCB_CW_EVENT_MASK;
  int n = 0;
  // Zero in a 32-bit visual is fully transparent, so nothing dark flashes behind a transparent
  // window before its first frame.
  values[n++] = depth == 32 ? 0 : 0x1e1e1e;
  values[n++] = 0;
  // Keeps the old contents at the top left during a resize, where the default gravity would
  // discard them.
  values[n++] = XCB_GRAVITY_NORTH_WEST;
  values[n++] = events;
  // The colormap has the highest mask bit of the five, so its value must come last.
  if (colormap_ != XCB_NONE) {
    mask |= XCB_CW_COLORMAP;
    values[n++] = colormap_;
  }
  xcb_create_window(c, depth, window_, screen->root, static_cast<std::int16_t>(x_),
                    static_cast<std::int16_t>(y_), static_cast<std::uint16_t>(width_),
                    static_cast<std::uint16_t>(height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                    mask, values);
  // Registered before any event for the window can be read; the destructor takes the entry out
  // again.
  state_->windows[window_] = this;

  set_title(options.title);
  const std::string app_id = options.app_id.empty() ? program_name() : options.app_id;
  // WM_CLASS: instance name and class name, each ending in NUL.
  const std::string wm_class = app_id + '\0' + app_id + '\0';
  conn.set_string(window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wm_class);

  // Announcing WM_DELETE_WINDOW makes a close arrive as a message the handler can answer. Without
  // it a manager may cut the whole connection to close one window.
  const xcb_atom_t protocols[] = {a.WM_DELETE_WINDOW, a._NET_WM_PING};
  conn.set_property(window_, a.WM_PROTOCOLS, XCB_ATOM_ATOM, 32, protocols, 2);
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  conn.set_property(window_, a._NET_WM_PID, XCB_ATOM_CARDINAL, 32, &pid, 1);
  // A process id means something only on its own host, so the host name goes with it.
  conn.set_string(window_, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, state_->hostname);

  // Slots as WM_SIZE_HINTS lays them out: flags, x, y, width, height, minimum width and height,
  // maximum width and height. The rest stay zero, and a slot counts only if its flag is set.
  std::uint32_t normal[18] = {};
  normal[0] = options.bounds ? hint_us_position | hint_p_position | hint_p_size : hint_p_size;
  normal[1] = static_cast<std::uint32_t>(x_);
  normal[2] = static_cast<std::uint32_t>(y_);
  normal[3] = width_;
  normal[4] = height_;
  if (options.min_size) {
    normal[0] |= hint_min_size;
    normal[5] = device(options.min_size->width, scale);
    normal[6] = device(options.min_size->height, scale);
  }
  // Equal minimum and maximum are how X expresses a fixed size. This comes after min_size and
  // overrides it: 800 by 600 at scale 2 pins both limits to 1600 by 1200.
  if (!options.resizable) {
    normal[0] |= hint_min_size | hint_max_size;
    normal[5] = normal[7] = width_;
    normal[6] = normal[8] = height_;
  }
  conn.set_property(window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, normal, 18);

  std::uint32_t hints[9] = {};
  hints[0] = wm_hint_input | wm_hint_state;
  hints[1] = 1;
  hints[2] = normal_state;
  conn.set_property(window_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hints, 9);

  const bool popup = options.kind == WindowKind::PopUp;
  const xcb_atom_t type = popup ? a._NET_WM_WINDOW_TYPE_NOTIFICATION : a._NET_WM_WINDOW_TYPE_NORMAL;
  conn.set_property(window_, a._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 32, &type, 1);
  if (popup) conn.set_property(window_, a._NET_WM_STATE, XCB_ATOM_ATOM, 32, &a._NET_WM_STATE_SKIP_TASKBAR, 1);

  // Popups go without a frame whatever decorations the options ask for.
  const bool client_decorations = options.decorations == WindowDecorations::Client || popup;
  const bool limited = !options.movable || !options.resizable || !options.minimizable;
  if (client_decorations || limited) {
    std::uint32_t motif[5] = {};
    // The flag says the decorations slot is valid, and that slot stays zero, which asks for no
    // border or title bar.
    if (client_decorations) motif[0] |= mwm_flag_decorations;  // and none of them
    if (limited) {
      motif[0] |= mwm_flag_functions;
      // Closing is allowed in each case. A window that may be moved and minimised but not resized
      // gets 32 + 4 + 8 = 44.
      motif[1] = mwm_func_close;
      if (options.movable) motif[1] |= mwm_func_move;
      if (options.resizable) motif[1] |= mwm_func_resize | mwm_func_maximize;
      if (options.minimizable) motif[1] |= mwm_func_minimize;
    }
    conn.set_property(window_, a._MOTIF_WM_HINTS, a._MOTIF_WM_HINTS, 32, motif, 5);
  }

  conn.set_property(window_, a.XdndAware, XCB_ATOM_ATOM, 32, &xdnd_version, 1);
  if (state_->xinput) state_->xinput->select(window_);

  if (options.show) {
    // Set before the map request because the focus can only be given once MapNotify arrives;
    // handle() reads the flag there.
    focus_on_map_ = options.focus;
    xcb_map_window(c, window_);
  }
  xcb_flush(c);
}

// Leaves the window table first, so that no later lookup there finds a dying object. The colormap
// and cursor are freed only if this window made them.
X11Window::~X11Window() {
  state_->windows.erase(window_);
  xcb_connection_t* c = state_->conn->get();
  xcb_destroy_window(c, window_);
  if (colormap_ != XCB_NONE) xcb_free_colormap(c, colormap_);
  if (cursor_ != XCB_NONE) xcb_free_cursor(c, cursor_);
  xcb_flush(c);
}

// Converts on each call, so the result follows the current scale: 1000 pixels at scale 1.25 are
// 800 logical units.
Bounds X11Window::bounds() const {
  const float s = state_->scale;
  return Bounds{{static_cast<float>(x_) / s, static_cast<float>(y_) / s},
                {static_cast<float>(width_) / s, static_cast<float>(height_) / s}};
}

Modifiers X11Window::modifiers() const {
  return state_->keyboard ? state_->keyboard->modifiers() : Modifiers{};
}

// The connection is lent, not handed over, and the window id is valid only until this object is
// destroyed.
std::optional<NativeSurface> X11Window::native_surface() const {
  return NativeSurface{NativeSurface::Kind::Xcb, state_->conn->get(), window_};
}

void X11Window::set_title(std::string_view title) {
  title = cut_title(title);
  x11::Connection& conn = *state_->conn;
  const x11::Atoms& a = conn.atoms();
  // The _NET names are what current window managers read; WM_NAME carries the same text for those
  // that know only the older property.
  conn.set_string(window_, a._NET_WM_NAME, a.UTF8_STRING, title);
  conn.set_string(window_, XCB_ATOM_WM_NAME, a.UTF8_STRING, title);
  conn.set_string(window_, a._NET_WM_ICON_NAME, a.UTF8_STRING, title);
  xcb_flush(conn.get());
}

void X11Window::set_background(WindowBackground) {
  // The visual is chosen when the window is created; what the renderer
  // clears with decides the rest.
}

void X11Window::request_frame() {
  // A dead connection presents nothing; waking for it would spin the loop.
  if (frame_requested_ || state_->conn->broken()) return;
  frame_requested_ = true;
  state_->conn->wake();
}

// Runs the frame asked for by request_frame(). A request made while the window is unmapped stays
// set and is served once it is mapped.
bool X11Window::deliver_frame() {
  if (!frame_requested_ || !mapped_ || state_->conn->broken()) return false;
  // Cleared before the callback, so that a handler asking for the next frame from inside
  // on_frame() is not ignored or wiped out.
  frame_requested_ = false;
  handler_->on_frame();
  return true;
}

// The pixel size stays as it is, but the logical size that bounds() reports does not: 1600 pixels
// are 1600 units at scale 1 and 800 at scale 2.
void X11Window::scale_changed() {
  handler_->on_bounds_changed();
}

Point X11Window::to_logical(std::int16_t x, std::int16_t y) const {
  return Point{static_cast<float>(x) / state_->scale, static_cast<float>(y) / state_->scale};
}

// ---- Window manager state ----

void X11Window::set_net_state(xcb_atom_t first, xcb_atom_t second, bool on) {
  // Only asks: fullscreen_ and maximized_ keep their values until the manager changes the property
  // and on_wm_state() reads it back. One message can carry two atoms, so both maximised directions
  // change together.
  x11::Connection& conn = *state_->conn;
  const std::uint32_t data[5] = {on ? net_state_add : net_state_remove, first, second, 1, 0};
  conn.send_client_message(conn.screen()->root, window_, conn.atoms()._NET_WM_STATE, data,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  xcb_flush(conn.get());
}

// Without a window manager nobody acts on state requests, so the window
// fills the screen itself and records the state as a manager would.
void X11Window::fill_screen(bool on) {
  x11::Connection& conn = *state_->conn;
  const x11::Atoms& a = conn.atoms();
  if (on) {
    saved_x_ = x_, saved_y_ = y_, saved_width_ = width_, saved_height_ = height_;
  }
  // The values stand in the order of the configure mask bits: x, y, width, height. Turning off
  // uses the geometry saved when turning on.
  const std::uint32_t values[4] = {
      on ? 0u : static_cast<std::uint32_t>(saved_x_), on ? 0u : static_cast<std::uint32_t>(saved_y_),
      on ? conn.screen()->width_in_pixels : saved_width_,
      on ? conn.screen()->height_in_pixels : saved_height_};
  xcb_configure_window(conn.get(), window_,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  std::vector<xcb_atom_t> states;
  // The callers flip the flags before calling, so this writes the new state. With neither flag set
  // the property becomes an empty list.
  if (on && fullscreen_) states.push_back(a._NET_WM_STATE_FULLSCREEN);
  if (on && maximized_) {
    states.push_back(a._NET_WM_STATE_MAXIMIZED_VERT);
    states.push_back(a._NET_WM_STATE_MAXIMIZED_HORZ);
  }
  conn.set_property(window_, a._NET_WM_STATE, XCB_ATOM_ATOM, 32, states.data(),
                    static_cast<std::uint32_t>(states.size()));
  xcb_flush(conn.get());
}

void X11Window::toggle_fullscreen() {
  const x11::Atoms& a = state_->conn->atoms();
  if (state_->has_wm) {
    set_net_state(a._NET_WM_STATE_FULLSCREEN, XCB_ATOM_NONE, !fullscreen_);
    return;
  }
  fullscreen_ = !fullscreen_;
  // The two states exclude each other here, because both fill the same screen and share one saved
  // geometry.
  maximized_ = false;
  fill_screen(fullscreen_);
}

void X11Window::zoom() {
  const x11::Atoms& a = state_->conn->atoms();
  if (state_->has_wm) {
    set_net_state(a._NET_WM_STATE_MAXIMIZED_VERT, a._NET_WM_STATE_MAXIMIZED_HORZ, !maximized_);
    return;
  }
  maximized_ = !maximized_;
  fullscreen_ = false;
  fill_screen(maximized_);
}

// With a manager this is the ICCCM request to iconify, sent to the root window. Without one the
// window is unmapped, and activate() maps it again.
void X11Window::minimize() {
  x11::Connection& conn = *state_->conn;
  if (state_->has_wm) {
    const std::uint32_t data[5] = {iconic_state, 0, 0, 0, 0};
    conn.send_client_message(conn.screen()->root, window_, conn.atoms().WM_CHANGE_STATE, data,
                             XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  } else {
    xcb_unmap_window(conn.get(), window_);
  }
  xcb_flush(conn.get());
}

void X11Window::activate() {
  x11::Connection& conn = *state_->conn;
  if (state_->has_wm) {
    // Source 1: an application acting on the user's behalf.
    const std::uint32_t data[5] = {1, conn.time(), XCB_WINDOW_NONE, 0, 0};
    conn.send_client_message(conn.screen()->root, window_, conn.atoms()._NET_ACTIVE_WINDOW, data,
                             XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  } else if (mapped_) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(conn.get(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(conn.get(), XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
  } else {
    // X refuses focus to a window that is not viewable, so the focus waits for MapNotify.
    focus_on_map_ = true;
    xcb_map_window(conn.get(), window_);
  }
  xcb_flush(conn.get());
}

void X11Window::on_wm_state() {
  x11::Connection& conn = *state_->conn;
  const x11::Atoms& a = conn.atoms();
  const std::vector<xcb_atom_t> states = conn.read_list(window_, a._NET_WM_STATE, XCB_ATOM_ATOM);
  auto has = [&](xcb_atom_t s) { return std::find(states.begin(), states.end(), s) != states.end(); };
  fullscreen_ = has(a._NET_WM_STATE_FULLSCREEN);
  // A window maximised in one direction only does not count as maximised, so zoom() then asks for
  // both.
  maximized_ = has(a._NET_WM_STATE_MAXIMIZED_VERT) && has(a._NET_WM_STATE_MAXIMIZED_HORZ);
}

void X11Window::set_cursor_style(CursorStyle style) {
  if (cursor_style_ == style || state_->cursors == nullptr) return;
  // Each shape by its current name, then the older one themes may use.
  static constexpr std::pair<const char*, const char*> names[] = {
      {"default", "left_ptr"},            // Arrow
      {"pointer", "hand2"},               // PointingHand
      {"text", "xterm"},                  // IBeam
      {"ew-resize", "sb_h_double_arrow"},  // ResizeLeftRight
      {"ns-resize", "sb_v_double_arrow"},  // ResizeUpDown
  };
  const auto& [name, old] = names[static_cast<std::size_t>(style)];
  xcb_connection_t* c = state_->conn->get();
  xcb_cursor_t cursor = xcb_cursor_load_cursor(state_->cursors, name);
  if (cursor == XCB_NONE) cursor = xcb_cursor_load_cursor(state_->cursors, old);
  // The new cursor is set before the old one is freed. If the theme has neither name, the cursor
  // is none and the window shows its parent's.
  xcb_change_window_attributes(c, window_, XCB_CW_CURSOR, &cursor);
  if (cursor_ != XCB_NONE) xcb_free_cursor(c, cursor_);
  cursor_ = cursor;
  cursor_style_ = style;
  xcb_flush(c);
}

// ---- Events ----

void X11Window::on_configure(const xcb_configure_notify_event_t& e) {
  // Real events from inside a manager's frame carry coordinates relative to
  // the frame; the manager's synthetic ones and those on the bare root carry
  // root coordinates.
  const bool root_coordinates = (e.response_type & 0x80) != 0 || parent_ == state_->conn->screen()->root;
  // Taken before the fields change, so that a notice repeating the known geometry does not reach
  // the handler.
  const Bounds before = bounds();
  if (root_coordinates) {
    x_ = e.x;
    y_ = e.y;
  }
  // The size is right in both kinds of event, so only the position depends on the coordinates'
  // origin.
  width_ = e.width;
  height_ = e.height;
  if (!(bounds() == before)) handler_->on_bounds_changed();
}

void X11Window::on_client_message(const xcb_client_message_event_t& e) {
  x11::Connection& conn = *state_->conn;
  const x11::Atoms& a = conn.atoms();
  if (e.type == a.WM_PROTOCOLS && e.format == 32) {
    const xcb_atom_t protocol = e.data.data32[0];
    if (protocol == a.WM_DELETE_WINDOW) {
      handler_->on_close_requested();
    } else if (protocol == a._NET_WM_PING) {
      xcb_client_message_event_t reply = e;
      // The manager matches the answer by the data, which goes back unchanged; only the window
      // field becomes the root, as the ping protocol requires.
      reply.window = conn.screen()->root;
      xcb_send_event(conn.get(), 0, conn.screen()->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                     reinterpret_cast<const char*>(&reply));
      xcb_flush(conn.get());
    }
    return;
  }
  xdnd_message(e);
}

void X11Window::handle(const xcb_generic_event_t& event) {
  x11::Connection& conn = *state_->conn;
  switch (x11::event_type(event)) {
    case XCB_EXPOSE:
      // The count tells how many expose events still follow, so a burst of damaged rectangles
      // causes one redraw, at its last event.
      if (reinterpret_cast<const xcb_expose_event_t&>(event).count == 0) {
        handler_->on_exposed();
        request_frame();
      }
      break;
    case XCB_CONFIGURE_NOTIFY:
      on_configure(reinterpret_cast<const xcb_configure_notify_event_t&>(event));
      break;
    case XCB_REPARENT_NOTIFY:
      parent_ = reinterpret_cast<const xcb_reparent_notify_event_t&>(event).parent;
      break;
    case XCB_MAP_NOTIFY:
      mapped_ = true;
      // A window manager decides the focus itself; only on a bare server must the window take it.
      if (focus_on_map_ && !state_->has_wm) {
        xcb_set_input_focus(conn.get(), XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
        xcb_flush(conn.get());
      }
      focus_on_map_ = false;
      handler_->on_exposed();
      request_frame();
      break;
    case XCB_UNMAP_NOTIFY:
      mapped_ = false;
      break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      const auto& f = reinterpret_cast<const xcb_focus_in_event_t&>(event);
      // Grabs (a manager's window switcher) and the pointer's own focus do
      // not move the keyboard focus away from the window.
      if (f.detail == XCB_NOTIFY_DETAIL_POINTER || f.mode == XCB_NOTIFY_MODE_GRAB ||
          f.mode == XCB_NOTIFY_MODE_UNGRAB)
        break;
      const bool active = x11::event_type(event) == XCB_FOCUS_IN;
      // Keys let go after the focus has left are reported to another window, so without this they
      // would seem held for good.
      if (!active && state_->keyboard) state_->keyboard->reset_keys();
      if (active != active_) {
        active_ = active;
        handler_->on_active_changed();
      }
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      conn.note_time(p.time);
      if (p.atom == conn.atoms()._NET_WM_STATE) {
        const bool was_fullscreen = fullscreen_;
        on_wm_state();
        // A maximise change calls nothing here; if it changes the geometry, the configure event
        // reports that.
        if (was_fullscreen != fullscreen_) handler_->on_bounds_changed();
      }
      break;
    }
    case XCB_CLIENT_MESSAGE:
      on_client_message(reinterpret_cast<const xcb_client_message_event_t&>(event));
      break;
    case XCB_SELECTION_NOTIFY:
      xdnd_data(reinterpret_cast<const xcb_selection_notify_event_t&>(event));
      break;
    case XCB_KEY_PRESS: {
      const auto& k = reinterpret_cast<const xcb_key_press_event_t&>(event);
      conn.note_time(k.time);
      if (!state_->keyboard) break;
      // The top bit marks an event sent by another client. Its own modifier state goes along with
      // it, while a real press passes only the key code.
      const bool sent = (k.response_type & 0x80) != 0;
      auto down = sent ? state_->keyboard->press_sent(k.detail, k.state) : state_->keyboard->press(k.detail);
      if (down) handler_->on_input(*down);
      break;
    }
    case XCB_KEY_RELEASE: {
      const auto& k = reinterpret_cast<const xcb_key_release_event_t&>(event);
      conn.note_time(k.time);
      if (!state_->keyboard) break;
      if (auto up = state_->keyboard->release(k.detail)) handler_->on_input(*up);
      break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      const auto& b = reinterpret_cast<const xcb_button_press_event_t&>(event);
      x11::PointerEvent p{x11::event_type(event) == XCB_BUTTON_PRESS ? x11::PointerEvent::Kind::Press
                                                                     : x11::PointerEvent::Kind::Release};
      p.position = {static_cast<float>(b.event_x), static_cast<float>(b.event_y)};
      p.button = b.detail;
      p.time = b.time;
      on_pointer(p);
      break;
    }
    case XCB_MOTION_NOTIFY: {
      const auto& m = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
      x11::PointerEvent p{x11::PointerEvent::Kind::Motion};
      p.position = {static_cast<float>(m.event_x), static_cast<float>(m.event_y)};
      p.held = x11::held_button(m.state);
      p.time = m.time;
      on_pointer(p);
      break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      const auto& m = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
      // Crossings into and out of our own child windows are not the
      // pointer leaving; grabs end and start without the pointer moving.
      if (m.detail == XCB_NOTIFY_DETAIL_INFERIOR || m.mode != XCB_NOTIFY_MODE_NORMAL) break;
      x11::PointerEvent p{x11::event_type(event) == XCB_ENTER_NOTIFY ? x11::PointerEvent::Kind::Enter
                                                                     : x11::PointerEvent::Kind::Leave};
      p.position = {static_cast<float>(m.event_x), static_cast<float>(m.event_y)};
      p.held = x11::held_button(m.state);
      p.time = m.time;
      on_pointer(p);
      break;
    }
    default:
      break;
  }
}

// Takes positions in device pixels and stores the logical one in mouse_, which drag events also
// use.
void X11Window::on_pointer(const x11::PointerEvent& e) {
  using Kind = x11::PointerEvent::Kind;
  state_->conn->note_time(e.time);
  mouse_ = Point{e.position.x / state_->scale, e.position.y / state_->scale};
  switch (e.kind) {
    case Kind::Press:
    case Kind::Release: {
      if (auto lines = x11::wheel_lines(e.button)) {
        // The server sends each wheel step as a press and a release.
        if (e.kind == Kind::Press)
          deliver(ScrollWheelEvent{mouse_, {ScrollDelta::Unit::Lines, *lines}, modifiers()});
        return;
      }
      const std::optional<MouseButton> button = x11::mouse_button(e.button);
      if (!button) return;
      if (e.kind == Kind::Press) {
        // The count is kept for the matching release, so a double click reports 2 both on the
        // press and on the release.
        last_click_count_ = clicks_.press(e.button, mouse_, e.time, state_->double_click_ms);
        deliver(MouseDownEvent{*button, mouse_, modifiers(), last_click_count_});
      } else {
        deliver(MouseUpEvent{*button, mouse_, modifiers(), last_click_count_});
      }
      return;
    }
    case Kind::Scroll:
      deliver(ScrollWheelEvent{mouse_, {ScrollDelta::Unit::Lines, e.lines}, modifiers()});
      return;
    case Kind::Enter:
    case Kind::Motion:
      // A press after the pointer has been away must not count as the second half of a double
      // click.
      if (e.kind == Kind::Enter) clicks_.reset();
      deliver(MouseMoveEvent{mouse_, e.held, modifiers()});
      return;
    case Kind::Leave:
      clicks_.reset();
      deliver(MouseExitEvent{mouse_, modifiers()});
      return;
  }
}

// ---- Drops (XDND, target side) ----

void X11Window::xdnd_reset() {
  drag_source_ = XCB_WINDOW_NONE;
  drag_accepted_ = drag_requested_ = drag_entered_ = drop_pending_ = false;
  drag_paths_.reset();
}

// Asks the source to convert its data to a URI list and put it in a property of this window. The
// answer comes later as a SelectionNotify, handled by xdnd_data().
void X11Window::xdnd_request(xcb_timestamp_t time) {
  const x11::Atoms& a = state_->conn->atoms();
  drag_requested_ = true;
  xcb_convert_selection(state_->conn->get(), window_, a.XdndSelection, a.uri_list,
                        a.XdndSelection, time);
  xcb_flush(state_->conn->get());
}

// The usual course is Enter, then Position messages, then Leave or Drop. Messages after Enter
// count only if they name the current source, which drops stragglers from an earlier drag.
void X11Window::xdnd_message(const xcb_client_message_event_t& e) {
  x11::Connection& conn = *state_->conn;
  const x11::Atoms& a = conn.atoms();
  if (e.format != 32) return;
  const std::uint32_t* d = e.data.data32;
  if (e.type == a.XdndEnter) {
    // A source that vanished without Leave is closed off here, so that the handler sees an exit
    // before the next drag begins.
    if (drag_entered_) deliver(FileDropEvent{FileDropEvent::Phase::Exited, mouse_, {}});
    xdnd_reset();
    drag_source_ = d[0];
    std::vector<xcb_atom_t> types;
    // Bit 0 says that the source has more than three types and lists them in a property of its
    // window; otherwise the up to three types are in the message itself.
    if (d[1] & 1) {
      types = conn.read_list(drag_source_, a.XdndTypeList, XCB_ATOM_ATOM);
    } else {
      types.assign(d + 2, d + 5);
    }
    drag_accepted_ = std::find(types.begin(), types.end(), a.uri_list) != types.end();
  } else if (e.type == a.XdndPosition && d[0] == drag_source_) {
    // Both root coordinates share one word: 0x012C0064 is x 300, y 100. For a window at 100, 50
    // and scale 2 that becomes the logical point 100, 25.
    const auto root_x = static_cast<std::int16_t>(d[2] >> 16);
    const auto root_y = static_cast<std::int16_t>(d[2] & 0xffff);
    mouse_ = Point{static_cast<float>(root_x - x_) / state_->scale,
                   static_cast<float>(root_y - y_) / state_->scale};
    conn.note_time(d[3]);
    // Bit 1: send every position, not only those outside a rectangle.
    const std::uint32_t status[5] = {window_, drag_accepted_ ? 3u : 2u, 0, 0,
                                     drag_accepted_ ? a.XdndActionCopy : xcb_atom_t{XCB_ATOM_NONE}};
    conn.send_client_message(drag_source_, window_, a.XdndStatus, status, XCB_EVENT_MASK_NO_EVENT);
    xcb_flush(conn.get());
    // The paths are fetched at the first position, since that message brings the timestamp the
    // request needs and Enter has none. The flag keeps it to one request for each drag.
    if (drag_accepted_ && !drag_requested_) xdnd_request(d[3]);
    // drag_entered_ is set only once drag_paths_ holds a list, and both are cleared together, so
    // the dereference relies on that pairing.
    if (drag_entered_) deliver(FileDropEvent{FileDropEvent::Phase::Moved, mouse_, *drag_paths_});
  } else if (e.type == a.XdndLeave && d[0] == drag_source_) {
    const bool entered = drag_entered_;
    xdnd_reset();
    if (entered) deliver(FileDropEvent{FileDropEvent::Phase::Exited, mouse_, {}});
  } else if (e.type == a.XdndDrop && d[0] == drag_source_) {
    if (!drag_accepted_) {
      xdnd_finish(false);
    } else if (drag_paths_) {
      // Moved out first because xdnd_finish() resets the drag and would clear the list.
      std::vector<std::string> paths = std::move(*drag_paths_);
      const bool any = !paths.empty();
      xdnd_finish(any);
      if (any) deliver(FileDropEvent{FileDropEvent::Phase::Dropped, mouse_, std::move(paths)});
    } else {
      // The drop came before the data. xdnd_data() completes it when the answer arrives, and the
      // handler then gets Dropped without an Entered before it.
      drop_pending_ = true;
      if (!drag_requested_) xdnd_request(d[2]);
    }
  }
}

void X11Window::xdnd_data(const xcb_selection_notify_event_t& e) {
  x11::Connection& conn = *state_->conn;
  const x11::Atoms& a = conn.atoms();
  if (e.selection != a.XdndSelection || drag_source_ == XCB_WINDOW_NONE || drag_paths_) return;
  std::vector<std::string> paths;
  // No property means that the source could not convert the data; the list then stays empty and a
  // drop is answered as refused.
  if (e.property != XCB_ATOM_NONE)
    paths = x11::paths_from_uri_list(
        conn.read_property(window_, e.property, XCB_GET_PROPERTY_TYPE_ANY, true), state_->hostname);
  if (drop_pending_) {
    const bool any = !paths.empty();
    xdnd_finish(any);
    if (any) deliver(FileDropEvent{FileDropEvent::Phase::Dropped, mouse_, std::move(paths)});
    return;
  }
  // An empty list is stored too: it marks the request as answered, so a later drop is refused at
  // once instead of waiting, and the handler never hears of the drag.
  drag_paths_ = std::move(paths);
  if (!drag_paths_->empty()) {
    drag_entered_ = true;
    deliver(FileDropEvent{FileDropEvent::Phase::Entered, mouse_, *drag_paths_});
  }
}

// Tells the source that the drop is over and whether it was taken, so that it can let go of the
// data. The reset comes last because the message still needs drag_source_.
void X11Window::xdnd_finish(bool accepted) {
  x11::Connection& conn = *state_->conn;
  const x11::Atoms& a = conn.atoms();
  if (drag_source_ == XCB_WINDOW_NONE) return;
  const std::uint32_t data[5] = {window_, accepted ? 1u : 0u,
                                 accepted ? a.XdndActionCopy : xcb_atom_t{XCB_ATOM_NONE}, 0, 0};
  conn.send_client_message(drag_source_, window_, a.XdndFinished, data, XCB_EVENT_MASK_NO_EVENT);
  xcb_flush(conn.get());
  xdnd_reset();
}

}  // namespace ui
