#pragma once
// What the Wayland platform, its windows and its seat share: the globals
// the compositor offers, the outputs, the one seat we use, the selections.
// UI thread only.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform.hpp"
#include "ui/platform/wayland/appearance.hpp"
#include "ui/platform/wayland/client_library.hpp"
#include "ui/platform/wayland/key_repeat.hpp"
#include "ui/platform/wayland/pipe_reader.hpp"
#include "ui/platform/x11/pointer.hpp"
#include "ui/platform/xkb/keys.hpp"

struct xkb_context;

namespace ui {
class WaylandWindow;
}

namespace ui::wl {

struct State;

struct Output {
  State* state = nullptr;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg_output = nullptr;  // when the compositor offers xdg-output
  std::uint32_t name = 0;
  std::int32_t scale = 1;
  std::int32_t transform = 0;          // WL_OUTPUT_TRANSFORM_*
  std::int32_t x = 0, y = 0;           // compositor space
  std::int32_t width = 0, height = 0;  // current mode, device pixels, before the transform
  // The size in the compositor's logical space, from xdg-output: the only
  // one that knows a fractional scale (wl_output rounds it up).
  std::int32_t logical_width = 0, logical_height = 0;
};

// What we offer as a selection owner: the item, in memory until another
// program takes the selection.
struct OwnedSelection {
  ClipboardItem item;
  // Set until the compositor shows the selection as ours. A focused window
  // knows a refusal by the round trip after asking (`check`); an unfocused
  // one by the next selection shown that is not ours (data_device.cpp).
  bool pending = true;
  wl_callback* check = nullptr;
};

// An offer from another program (or from us): its mime types as they
// arrive.
struct Offer {
  std::vector<std::string> mime_types;
  bool has(std::string_view mime) const {
    for (const auto& m : mime_types)
      if (m == mime) return true;
    return false;
  }
};

// The path list of a drag from another program, read as it comes so the
// window goes on drawing while a slow source answers. A drop before the
// list is complete waits for it, as long as the read may take.
struct DragListRead {
  int fd = -1;
  PipeCollector collector;
  bool dropped = false;
};

// A selection sent to a reader through a pipe, a piece at a time as the
// pipe takes it, so a slow reader never stalls the UI thread.
struct Transfer {
  int fd = -1;
  std::shared_ptr<const std::string> bytes;
  std::size_t offset = 0;
};

struct State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  int epoll = -1;   // the platform's fd: the display, the waker, the timer, transfers
  int wake = -1;    // eventfd: come back to dispatch (frames, events read by others)
  int repeat_timer = -1;
  int drag_timer = -1;  // when a drag's path list is given up on
  bool flush_blocked = false;  // waiting for the socket to take our requests

  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  zxdg_decoration_manager_v1* decorations = nullptr;
  wl_data_device_manager* data_devices = nullptr;
  zwp_primary_selection_device_manager_v1* primary_devices = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractional = nullptr;
  xdg_activation_v1* activation = nullptr;
  zxdg_output_manager_v1* xdg_outputs = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;

  // The first seat the compositor offers; its devices come and go with its
  // capabilities.
  wl_seat* seat = nullptr;
  std::uint32_t seat_name = 0;
  wl_keyboard* keyboard = nullptr;
  wl_pointer* pointer = nullptr;
  std::uint32_t serial = 0;  // of the latest input event, for requests that need one
  xkb_context* xkb = nullptr;
  std::unique_ptr<xkb::Keys> keys;
  KeyRepeat repeat;
  WaylandWindow* keyboard_focus = nullptr;
  WaylandWindow* pointer_focus = nullptr;
  std::uint32_t pointer_serial = 0;  // of the pointer's enter, for set_cursor
  Point pointer_position;            // surface-local, logical
  std::optional<MouseButton> held;
  x11::ClickCounter clicks;
  int click_count = 1;
  std::uint32_t double_click_ms = x11::double_click_ms;
  // The axis events of one pointer frame, delivered together.
  Point axis_pixels;
  Point axis_steps;
  bool axis_pending = false;
  bool axis_discrete = false;

  wl_cursor_theme* cursor_theme = nullptr;
  int cursor_theme_scale = 0;
  wl_surface* cursor_surface = nullptr;

  // Selections. An offer's object stays alive while it is the current
  // selection or drag; our own sources answer reads from memory.
  wl_data_device* data_device = nullptr;
  zwp_primary_selection_device_v1* primary_device = nullptr;
  std::map<void*, std::unique_ptr<Offer>> offers;  // by proxy
  wl_data_offer* clipboard_offer = nullptr;
  zwp_primary_selection_offer_v1* primary_offer = nullptr;
  wl_data_source* clipboard_source = nullptr;
  zwp_primary_selection_source_v1* primary_source = nullptr;
  std::optional<OwnedSelection> clipboard_owned;
  std::optional<OwnedSelection> primary_owned;
  std::vector<Transfer> transfers;
  // A drag from another program over one of our windows.
  wl_data_offer* drag_offer = nullptr;
  WaylandWindow* drag_window = nullptr;
  std::uint32_t drag_serial = 0;
  std::optional<std::vector<std::string>> drag_paths;  // set once the list is read
  std::optional<DragListRead> drag_read;

  std::map<wl_surface*, WaylandWindow*> windows;
  Appearance appearance = Appearance::Dark;
  std::unique_ptr<PortalAppearance> portal;  // none without a session bus
  std::string hostname;
  std::string error;  // why the connection ended; empty while it lives

  bool lost() const { return !error.empty(); }
};

// Brings the loop back to dispatch_events (frames to deliver, events the
// GPU driver read from the socket into our queue).
void wake(const State& s);

// Seat, keyboard and pointer: seat.cpp.
void bind_seat(State& s, wl_registry* registry, std::uint32_t name, std::uint32_t version);
void release_seat(State& s);
// Fires the repeats that are due; the timer is armed again.
void fire_key_repeat(State& s);
void arm_key_repeat(State& s);
// The pointer's shape for a window the pointer is over.
void apply_cursor(State& s, WaylandWindow& window);

// Selections and drops: data_device.cpp.
void bind_data_devices(State& s);
std::optional<ClipboardItem> read_selection(State& s, bool primary);
void own_selection(State& s, bool primary, ClipboardItem item);
// Moves pending selection transfers on; called when their pipes can take more.
void pump_transfers(State& s);
// Reads on in a drag's path list; called when its pipe is readable or its
// timer fired.
void pump_drag_list(State& s);
void release_data_devices(State& s);

// A window going away: drops every pointer to it.
void forget_window(State& s, WaylandWindow* window);

// The state a listener was registered with.
inline State& state_of(void* data) { return *static_cast<State*>(data); }

}  // namespace ui::wl
