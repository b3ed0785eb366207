// The seat: its keyboard (keymap into xkbcommon, modifiers, key repeat made
// here) and pointer (buttons with click counts, axis events grouped by
// frame, the cursor). Devices come and go with the seat's capabilities.
// UI thread only.

#include <sys/timerfd.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/platform/wayland/keymap_reader.hpp"
#include "ui/platform/wayland/state.hpp"
#include "ui/platform/wayland/wayland_window.hpp"

namespace ui::wl {
namespace {

// wl_seat 7: pointer frames and discrete axis steps, keymaps mapped
// read-only (we read them with pread anyway).
constexpr std::uint32_t seat_version = 7;
// Linux input button codes (linux/input-event-codes.h).
constexpr std::uint32_t btn_left = 0x110, btn_right = 0x111, btn_middle = 0x112, btn_side = 0x113,
                        btn_extra = 0x114;
// evdev key codes are xkbcommon's less 8.
constexpr std::uint32_t evdev_offset = 8;

// A surface that is not in s.windows gives null, which the enter handlers store as no focus and
// deliver() ignores.
WaylandWindow* window_for(State& s, wl_surface* surface) {
  auto it = s.windows.find(surface);
  return it == s.windows.end() ? nullptr : it->second;
}

// The handler of a window may close it while it handles the event: nothing
// is touched after it returns.
void deliver(WaylandWindow* window, const PlatformInput& input) {
  if (window != nullptr) window->handler().on_input(input);
}

std::optional<MouseButton> mouse_button(std::uint32_t code) {
  switch (code) {
    case btn_left: return MouseButton::Left;
    case btn_right: return MouseButton::Right;
    case btn_middle: return MouseButton::Middle;
    case btn_side: return MouseButton::Back;
    case btn_extra: return MouseButton::Forward;
    default: return std::nullopt;
  }
}

Modifiers current_modifiers(const State& s) { return s.keys ? s.keys->modifiers() : Modifiers{}; }

// ---- Keyboard ----

void on_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
  State& s = state_of(data);
  std::optional<std::string> text;
  // Another format leaves the text empty, but the descriptor is still closed below: it belongs to
  // the client once the event arrives, and each keymap event brings a new one.
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) text = read_keymap(fd, size);
  ::close(fd);
  if (!text || !s.keys) return;
  xkb_keymap* keymap = xkb_keymap_new_from_string(s.xkb, text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return;  // the old keymap, if any, stays
  xkb_state* state = xkb_state_new(keymap);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    return;
  }
  // Handed over only once both exist, so a failure in either step leaves the earlier keymap and
  // state in use together.
  s.keys->set_keymap(keymap, state);
}

void on_keyboard_enter(void* data, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array*) {
  State& s = state_of(data);
  s.serial = serial;
  s.keyboard_focus = window_for(s, surface);
  // Keys already down when the focus came are not ours to repeat or type.
  if (s.keys) s.keys->reset_keys();
  // With no key repeating, next() is empty and arm_key_repeat() disarms the timer, so a repeat
  // begun under the earlier focus cannot fire into this window.
  s.repeat.stop();
  arm_key_repeat(s);
}

void on_keyboard_leave(void* data, wl_keyboard*, std::uint32_t serial, wl_surface*) {
  State& s = state_of(data);
  s.serial = serial;
  s.keyboard_focus = nullptr;
  if (s.keys) s.keys->reset_keys();
  s.repeat.stop();
  arm_key_repeat(s);
}

void on_key(void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  State& s = state_of(data);
  s.serial = serial;
  // The last test keeps the addition below from wrapping: UINT32_MAX - 7 plus 8 would come out as
  // key code 0.
  if (!s.keys || s.keyboard_focus == nullptr || key > UINT32_MAX - evdev_offset) return;
  const std::uint32_t code = key + evdev_offset;
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
    // A key that does not repeat skips press(), so one already repeating goes on. Repeat and timer
    // are settled before the event is delivered, because the handler may close the window or move
    // the focus, and arming afterwards would work on changed state.
    if (s.keys->repeats(code)) s.repeat.press(code, KeyRepeat::Clock::now());
    arm_key_repeat(s);
    if (auto down = s.keys->press(code)) deliver(s.keyboard_focus, *down);
  } else {
    // Has an effect only for the repeating key: with A then B held, B repeats, and letting go of A
    // leaves it running.
    s.repeat.release(code);
    arm_key_repeat(s);
    if (auto up = s.keys->release(code)) deliver(s.keyboard_focus, *up);
  }
}

void on_modifiers(void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t depressed, std::uint32_t latched,
                  std::uint32_t locked, std::uint32_t group) {
  State& s = state_of(data);
  s.serial = serial;
  if (!s.keys) return;
  // Compared before and after the update, because the compositor also sends this event when only
  // the layout group changes. The new group still reaches the key state, but the window hears only
  // of a real change in modifiers.
  const Modifiers before = s.keys->modifiers();
  s.keys->update_mask(depressed, latched, locked, 0, 0, group);
  const Modifiers after = s.keys->modifiers();
  if (!(after == before)) deliver(s.keyboard_focus, ModifiersChangedEvent{after});
}

void on_repeat_info(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
  State& s = state_of(data);
  // A rate of 0 drops the repeating key, and arming then disarms the timer. With a key already
  // repeating, the due time stays as it was: the new interval counts from there, and the new delay
  // from the next press.
  s.repeat.set_info(rate, delay);
  arm_key_repeat(s);
}

// libwayland keeps a pointer to this table, not a copy, so it has to outlive the keyboard; the
// same holds for the pointer and seat tables below.
const wl_keyboard_listener keyboard_listener = {
    .keymap = on_keymap,
    .enter = on_keyboard_enter,
    .leave = on_keyboard_leave,
    .key = on_key,
    .modifiers = on_modifiers,
    .repeat_info = on_repeat_info,
};

// ---- Pointer ----

Point surface_point(wl_fixed_t x, wl_fixed_t y) {
  return Point{static_cast<float>(wl_fixed_to_double(x)), static_cast<float>(wl_fixed_to_double(y))};
}

void on_pointer_enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                      wl_fixed_t y) {
  State& s = state_of(data);
  // Kept apart from s.serial, which key and button events overwrite: setting the cursor needs the
  // serial of the enter event.
  s.pointer_serial = serial;
  s.pointer_focus = window_for(s, surface);
  s.pointer_position = surface_point(x, y);
  // Clicks and a held button from before do not carry over into the surface just entered.
  s.clicks.reset();
  s.held.reset();
  if (s.pointer_focus == nullptr) return;
  // Wayland leaves the cursor undefined on enter until the client sets one. It is set before the
  // event goes out, as the handler may close the window this call reads.
  apply_cursor(s, *s.pointer_focus);
  deliver(s.pointer_focus, MouseMoveEvent{s.pointer_position, s.held, current_modifiers(s)});
}

void on_pointer_leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
  State& s = state_of(data);
  // The focus is cleared first and the window kept in a local, so a handler that looks at the
  // state already finds the pointer gone.
  WaylandWindow* was = s.pointer_focus;
  s.pointer_focus = nullptr;
  s.clicks.reset();
  s.held.reset();
  deliver(was, MouseExitEvent{s.pointer_position, current_modifiers(s)});
}

void on_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  State& s = state_of(data);
  s.pointer_position = surface_point(x, y);
  deliver(s.pointer_focus, MouseMoveEvent{s.pointer_position, s.held, current_modifiers(s)});
}

void on_button(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t code,
               std::uint32_t state) {
  State& s = state_of(data);
  s.serial = serial;
  const std::optional<MouseButton> button = mouse_button(code);
  if (!button || s.pointer_focus == nullptr) return;
  if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
    // Holds the latest button pressed: with left and then right down, releasing left keeps right
    // as the held one.
    s.held = button;
    // Buttons are numbered from 1 for the click counter: left is 0x110 - 0x110 + 1 = 1 and forward
    // 0x114 - 0x110 + 1 = 5. mouse_button() has already turned away other codes, so the value fits
    // in a byte.
    s.click_count = s.clicks.press(static_cast<std::uint8_t>(code - btn_left + 1), s.pointer_position, time,
                                   s.double_click_ms);
    deliver(s.pointer_focus, MouseDownEvent{*button, s.pointer_position, current_modifiers(s), s.click_count});
  } else {
    if (s.held == button) s.held.reset();
    deliver(s.pointer_focus, MouseUpEvent{*button, s.pointer_position, current_modifiers(s), s.click_count});
  }
}

void deliver_axis(State& s) {
  // A frame also closes groups of motion or button events, which leave nothing to scroll.
  if (!s.axis_pending) return;
  ScrollDelta delta;
  // A wheel notch comes as both a distance and a step, so only one may count or it would scroll
  // twice. A notch down with value 10 and step 1 gathers -10 pixels and -1 line; the line is sent
  // and the pixels dropped.
  if (s.axis_discrete) {
    delta = ScrollDelta{ScrollDelta::Unit::Lines, s.axis_steps};
  } else {
    delta = ScrollDelta{ScrollDelta::Unit::Pixels, s.axis_pixels};
  }
  // Cleared before delivery, so the handler finds no old scroll pending and the next frame starts
  // from zero. Without a focused window the gathered amounts are dropped too.
  s.axis_pending = s.axis_discrete = false;
  s.axis_pixels = s.axis_steps = Point{};
  deliver(s.pointer_focus, ScrollWheelEvent{s.pointer_position, delta, current_modifiers(s)});
}

// Wayland's axes grow down and right; ours grow towards the top and left
// of the content (the wheel rolled up).
void on_axis(void* data, wl_pointer* pointer, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
  State& s = state_of(data);
  const float v = -static_cast<float>(wl_fixed_to_double(value));
  // Added up rather than assigned, so vertical and horizontal parts of one frame leave as a single
  // diagonal scroll.
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) s.axis_pixels.y += v;
  if (axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL) s.axis_pixels.x += v;
  s.axis_pending = true;
  // Before version 5 there are no frames: each event stands alone.
  if (wl_pointer_get_version(pointer) < WL_POINTER_FRAME_SINCE_VERSION) deliver_axis(s);
}

void on_axis_discrete(void* data, wl_pointer*, std::uint32_t axis, std::int32_t discrete) {
  State& s = state_of(data);
  // A step count is a small number; a wild one is clamped, not trusted.
  const float steps = -static_cast<float>(std::clamp(discrete, -1000, 1000));
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) s.axis_steps.y += steps;
  if (axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL) s.axis_steps.x += steps;
  // Not delivered here: this event exists only from version 5 on, where a frame follows it.
  s.axis_discrete = s.axis_pending = true;
}

const wl_pointer_listener pointer_listener = {
    .enter = on_pointer_enter,
    .leave = on_pointer_leave,
    .motion = on_motion,
    .button = on_button,
    .axis = on_axis,
    .frame = [](void* data, wl_pointer*) { deliver_axis(state_of(data)); },
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = on_axis_discrete,
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

// ---- Seat ----

void release_keyboard(State& s) {
  // on_capabilities() calls this whenever the keyboard bit is missing, also when there was no
  // keyboard to begin with.
  if (s.keyboard == nullptr) return;
  // The release request tells the compositor that the device is no longer used; older versions
  // lack it, and destroy then drops just the client's own object.
  if (wl_keyboard_get_version(s.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
    wl_keyboard_release(s.keyboard);
  else
    wl_keyboard_destroy(s.keyboard);
  s.keyboard = nullptr;
  s.keyboard_focus = nullptr;
  if (s.keys) s.keys->reset_keys();
  // The key's release event can no longer arrive, so the repeat has to be ended here.
  s.repeat.stop();
  arm_key_repeat(s);
}

void release_pointer(State& s) {
  if (s.pointer == nullptr) return;
  if (wl_pointer_get_version(s.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
    wl_pointer_release(s.pointer);
  else
    wl_pointer_destroy(s.pointer);
  // Null lets a later capabilities event create the pointer again, and makes apply_cursor() return
  // early meanwhile.
  s.pointer = nullptr;
  s.pointer_focus = nullptr;
  s.held.reset();
}

// The bits give the seat's whole present set, not a change. When a keyboard joins a seat that has
// a pointer, both bits are set: the keyboard is created and the pointer left as it is.
void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
  State& s = state_of(data);
  const bool keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  const bool pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (keyboard && s.keyboard == nullptr) {
    s.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(s.keyboard, &keyboard_listener, &s);
  } else if (!keyboard) {
    release_keyboard(s);
  }
  if (pointer && s.pointer == nullptr) {
    s.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(s.pointer, &pointer_listener, &s);
  } else if (!pointer) {
    release_pointer(s);
  }
}

const wl_seat_listener seat_listener = {
    .capabilities = on_capabilities,
    .name = [](void*, wl_seat*, const char*) {},
};

}  // namespace

void bind_seat(State& s, wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  // Binding above the advertised version is a protocol error, and above seat_version could bring
  // events these listeners do not handle.
  s.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, seat_version)));
  s.seat_name = name;
  // Made before the listener is added, so keyboard events find it; release_seat() leaves it in
  // place, and a seat bound later uses it again.
  if (!s.keys) s.keys = std::make_unique<xkb::Keys>(s.xkb);
  wl_seat_add_listener(s.seat, &seat_listener, &s);
  bind_data_devices(s);
}

void release_seat(State& s) {
  if (s.seat == nullptr) return;
  // The devices came from the seat, so they go first; their releases still use the shared repeat
  // timer to stop a running key.
  release_keyboard(s);
  release_pointer(s);
  release_data_devices(s);
  if (wl_seat_get_version(s.seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
    wl_seat_release(s.seat);
  else
    wl_seat_destroy(s.seat);
  s.seat = nullptr;
}

void arm_key_repeat(State& s) {
  // An all-zero time disarms the timer, so calling this after each change to s.repeat is enough
  // both to start and to stop it.
  itimerspec spec{};
  if (auto next = s.repeat.next()) {
    // steady_clock is CLOCK_MONOTONIC on Linux: the time arms the timer as
    // an absolute one.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(next->time_since_epoch()).count();
    // 5,250,000,000 ns becomes 5 s and 250,000,000 ns. A time already past is fine: an absolute
    // timer then fires at once.
    spec.it_value.tv_sec = ns / 1'000'000'000;
    spec.it_value.tv_nsec = ns % 1'000'000'000;
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
  }
  ::timerfd_settime(s.repeat_timer, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void fire_key_repeat(State& s) {
  // Taken once, before any delivery: this moves the due time beyond now, so arming at the end
  // waits for a new repeat instead of firing again for these.
  const int due = s.repeat.take_due(KeyRepeat::Clock::now());
  for (int i = 0; i < due; ++i) {
    // A repeat may close the window or move the focus: check each time.
    const std::optional<std::uint32_t> key = s.repeat.key();
    if (!key || s.keyboard_focus == nullptr || !s.keys) break;
    if (auto down = s.keys->press(*key)) deliver(s.keyboard_focus, *down);
  }
  arm_key_repeat(s);
}

void apply_cursor(State& s, WaylandWindow& window) {
  if (s.pointer == nullptr || s.shm == nullptr || !library.has_cursors) return;
  // Buffer scales are whole numbers, so a window at 1.25 gets a cursor drawn at 2, which the
  // compositor shrinks rather than enlarges.
  const int scale = std::max(1, static_cast<int>(std::ceil(window.scale_factor())));
  // Themes are loaded for one pixel size, so a window with another scale needs a reload. A failed
  // load leaves null and is tried again on the next call.
  if (s.cursor_theme == nullptr || s.cursor_theme_scale != scale) {
    if (s.cursor_theme != nullptr) wl_cursor_theme_destroy(s.cursor_theme);
    const char* size_env = std::getenv("XCURSOR_SIZE");
    int size = size_env != nullptr ? std::atoi(size_env) : 0;
    // Covers an unset variable, text that atoi() reads as 0, and sizes out of range. At scale 2
    // the default loads as 48 pixels.
    if (size < 8 || size > 256) size = 24;
    s.cursor_theme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, s.shm);
    s.cursor_theme_scale = scale;
  }
  if (s.cursor_theme == nullptr) return;
  // Each shape by its current name, then the older one themes may use.
  static constexpr std::pair<const char*, const char*> names[] = {
      {"default", "left_ptr"},             // Arrow
      {"pointer", "hand2"},                // PointingHand
      {"text", "xterm"},                   // IBeam
      {"ew-resize", "sb_h_double_arrow"},  // ResizeLeftRight
      {"ns-resize", "sb_v_double_arrow"},  // ResizeUpDown
  };
  // The style's number is the index, so the rows must keep the order of CursorStyle, and a new
  // style needs its row here.
  const auto& [name, old] = names[static_cast<std::size_t>(window.cursor_style().value_or(CursorStyle::Arrow))];
  wl_cursor* cursor = wl_cursor_theme_get_cursor(s.cursor_theme, name);
  if (cursor == nullptr) cursor = wl_cursor_theme_get_cursor(s.cursor_theme, old);
  if (cursor == nullptr || cursor->image_count == 0) return;
  // Only the first image is shown, so an animated cursor stands still.
  wl_cursor_image* image = cursor->images[0];
  // The buffer belongs to the theme and must not be destroyed here.
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (buffer == nullptr) return;
  // Created once and reused for later shapes and scales.
  if (s.cursor_surface == nullptr) s.cursor_surface = wl_compositor_create_surface(s.compositor);
  // Scale, buffer and damage are pending until the commit, which applies them together; the damage
  // covers the whole surface whatever the image's size.
  wl_surface_set_buffer_scale(s.cursor_surface, scale);
  wl_surface_attach(s.cursor_surface, buffer, 0, 0);
  wl_surface_damage(s.cursor_surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(s.cursor_surface);
  // The hotspot is given in surface units, not buffer pixels: 8 pixels at scale 2 become 4.
  wl_pointer_set_cursor(s.pointer, s.pointer_serial, s.cursor_surface,
                        static_cast<std::int32_t>(image->hotspot_x) / scale,
                        static_cast<std::int32_t>(image->hotspot_y) / scale);
}

}  // namespace ui::wl
