#pragma once
// The keyboard of one X connection: the server's keymap and modifier state
// through the XKB extension (reloaded when the server announces a new
// keyboard or map, from what a watcher read at the announcement), compose
// sequences from the locale's table, and key repeat as the server sends it.
// UI thread only; the watcher has a thread of its own.

#include <xcb/xcb.h>

#include <bitset>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ui/input.hpp"
#include "ui/result.hpp"
#include "ui/platform/x11/keymap_watcher.hpp"
#include "ui/platform/xkb/keys.hpp"

struct xkb_context;

namespace ui::x11 {

class Keyboard {
 public:
  // How long a reload waits for the watcher to have read the keymap that
  // goes with an announcement before it reads the server's current one.
  static constexpr std::chrono::milliseconds watcher_wait{250};

  // Fails when the server lacks XKB or its keymap cannot be read. `display`
  // is the one `conn` was opened on (null: $DISPLAY), for the watcher's own
  // connection.
  static Result<std::unique_ptr<Keyboard>> create(xcb_connection_t* conn, const char* display);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  std::uint8_t event_base() const { return event_base_; }
  // An XKB event (its response type is event_base()); true when the
  // modifiers changed.
  bool handle_xkb_event(const xcb_generic_event_t& event);

  Modifiers modifiers() const { return keys_->modifiers(); }

  // A key went down: the keystroke, or none for modifier keys and keys
  // taken by a compose sequence in progress.
  std::optional<KeyDownEvent> press(xcb_keycode_t keycode) { return keys_->press(keycode); }
  // A key press another program sent (XSendEvent): the server's keyboard
  // state never saw its modifiers, so the event's own core state (modifier
  // bits and group) stands for this one key.
  std::optional<KeyDownEvent> press_sent(xcb_keycode_t keycode, std::uint16_t core_state);
  std::optional<KeyUpEvent> release(xcb_keycode_t keycode) { return keys_->release(keycode); }
  // Focus went elsewhere: keys held now are not repeats when they return,
  // and a half-typed compose sequence is dropped.
  void reset_keys() { keys_->reset_keys(); }

 private:
  explicit Keyboard(xcb_connection_t* conn) : conn_(conn) {}
  // `announcement`: the XKB event that asked for the reload, if any.
  bool load_keymap(const xcb_generic_event_t* announcement = nullptr);

  xcb_connection_t* conn_;
  std::int32_t device_ = -1;
  std::uint8_t event_base_ = 0;
  xkb_context* context_ = nullptr;
  std::unique_ptr<xkb::Keys> keys_;
  std::unique_ptr<KeymapWatcher> watcher_;  // null: reloads read the server's map
};

}  // namespace ui::x11
