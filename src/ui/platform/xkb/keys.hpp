#pragma once
// What both window systems share of the keyboard: an xkbcommon keymap and
// state, compose sequences from the locale's table, which keys are down,
// and how a key turns into a keystroke. The back ends feed it the keymap
// and the modifier state their servers send. UI thread only.

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/input.hpp"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace ui::xkb {

// Keycodes as xkbcommon numbers them (evdev codes plus 8); higher ones
// still type but are not tracked as held.
inline constexpr std::uint32_t tracked_keycodes = 768;

class Keys {
 public:
  // Compose sequences come from the table of the LC_ALL, LC_CTYPE or LANG
  // locale, when it has one.
  explicit Keys(xkb_context* context);
  ~Keys();
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  // Takes both references. A state that replaces an earlier one starts
  // with the earlier one's modifiers and layout: the events that follow
  // bring it up to date in order.
  void set_keymap(xkb_keymap* keymap, xkb_state* state);
  bool has_keymap() const { return state_ != nullptr; }
  xkb_state* state() const { return state_; }

  void update_mask(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                   std::uint32_t base_group, std::uint32_t latched_group, std::uint32_t locked_group);

  Modifiers modifiers() const;

  // A key went down: the keystroke, or none for modifier keys and keys
  // taken by a compose sequence in progress. A press of a key already down
  // is a repeat.
  std::optional<KeyDownEvent> press(std::uint32_t keycode);
  std::optional<KeyUpEvent> release(std::uint32_t keycode);
  // Whether the keymap lets the key repeat (modifiers do not).
  bool repeats(std::uint32_t keycode) const;
  // Focus went elsewhere: held keys are forgotten, a half-typed compose
  // sequence is dropped.
  void reset_keys();

 private:
  Keystroke keystroke(std::uint32_t keycode, std::uint32_t sym, std::string text) const;

  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_compose_table* compose_table_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
  std::bitset<tracked_keycodes> down_;
};

}  // namespace ui::xkb
