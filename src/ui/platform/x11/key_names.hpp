#pragma once
// How a keysym reads as a keystroke key name: the named keys of
// ui/keystroke.hpp, else the character. Pure functions, no server needed.

#include <xkbcommon/xkbcommon.h>

#include <string>
#include <string_view>

namespace ui::x11 {

// "enter", "pageup", "f5" … for keys with a name; empty otherwise. Keypad
// keys read as their main-block twins.
std::string_view named_key(xkb_keysym_t sym);

// Shift, Control, Alt, Super, Caps Lock and the other keys that only change
// the modifier state: they produce no keystroke.
bool is_modifier_key(xkb_keysym_t sym);

// The UTF-8 text of a keysym; empty for keysyms without a printable
// character (control characters included).
std::string keysym_text(xkb_keysym_t sym);

// The key name of a key that produced `sym` and whose unshifted keysym (the
// first level of its group) is `base`: the named key, else the unshifted
// character in lower case, else the keysym's own name in lower case.
std::string key_name(xkb_keysym_t sym, xkb_keysym_t base);

}  // namespace ui::x11
