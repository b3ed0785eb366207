/*
 * Maps keysyms to the lower-case names used for keystrokes. key_name tries three sources in order:
 * the fixed table behind named_key, the character from keysym_text, and last the name xkbcommon
 * has for the keysym. An empty string from one step means that the next is tried. is_modifier_key
 * stands apart and is not consulted by key_name.
 */
#include "ui/platform/x11/key_names.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <cctype>
#include <utility>

namespace ui::x11 {

std::string_view named_key(xkb_keysym_t sym) {
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) {
    static constexpr std::array<std::string_view, 24> f = {
        "f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",  "f9",  "f10", "f11", "f12",
        "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24"};
    // The F keysyms are consecutive, so F5 - F1 = 4 picks "f5".
    return f[sym - XKB_KEY_F1];
  }
  static constexpr std::pair<xkb_keysym_t, std::string_view> names[] = {
      {XKB_KEY_Up, "up"},           {XKB_KEY_KP_Up, "up"},
      {XKB_KEY_Down, "down"},       {XKB_KEY_KP_Down, "down"},
      {XKB_KEY_Left, "left"},       {XKB_KEY_KP_Left, "left"},
      {XKB_KEY_Right, "right"},     {XKB_KEY_KP_Right, "right"},
      {XKB_KEY_Home, "home"},       {XKB_KEY_KP_Home, "home"},
      {XKB_KEY_End, "end"},         {XKB_KEY_KP_End, "end"},
      {XKB_KEY_Prior, "pageup"},    {XKB_KEY_KP_Prior, "pageup"},
      {XKB_KEY_Next, "pagedown"},   {XKB_KEY_KP_Next, "pagedown"},
      {XKB_KEY_Insert, "insert"},   {XKB_KEY_KP_Insert, "insert"},
      {XKB_KEY_Delete, "delete"},   {XKB_KEY_KP_Delete, "delete"},
      {XKB_KEY_BackSpace, "backspace"},
      {XKB_KEY_Return, "enter"},    {XKB_KEY_KP_Enter, "enter"},
      {XKB_KEY_ISO_Enter, "enter"},
      {XKB_KEY_Escape, "escape"},
      {XKB_KEY_Tab, "tab"},         {XKB_KEY_ISO_Left_Tab, "tab"},
      {XKB_KEY_KP_Tab, "tab"},
      {XKB_KEY_space, "space"},     {XKB_KEY_KP_Space, "space"},
  };
  for (const auto& [s, name] : names)
    if (s == sym) return name;
  return {};
}

// A keysym not listed, such as Scroll Lock, counts as an ordinary key.
bool is_modifier_key(xkb_keysym_t sym) {
  switch (sym) {
    case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: case XKB_KEY_Control_L: case XKB_KEY_Control_R:
    case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R:
    case XKB_KEY_Super_L: case XKB_KEY_Super_R: case XKB_KEY_Hyper_L: case XKB_KEY_Hyper_R:
    case XKB_KEY_Caps_Lock: case XKB_KEY_Shift_Lock: case XKB_KEY_Num_Lock:
    case XKB_KEY_ISO_Level3_Shift: case XKB_KEY_ISO_Level3_Latch: case XKB_KEY_ISO_Level3_Lock:
    case XKB_KEY_ISO_Level5_Shift: case XKB_KEY_ISO_Level5_Latch: case XKB_KEY_ISO_Level5_Lock:
    case XKB_KEY_ISO_Group_Latch: case XKB_KEY_ISO_Group_Lock:
    case XKB_KEY_ISO_Next_Group: case XKB_KEY_ISO_Prev_Group: case XKB_KEY_Mode_switch:
      return true;
    default:
      return false;
  }
}

std::string keysym_text(xkb_keysym_t sym) {
  char buf[8];
  const int n = xkb_keysym_to_utf8(sym, buf, sizeof buf);
  // The returned length includes the terminating NUL: "a" gives 2, hence n - 1 below. Zero means
  // no character and a negative value a failure.
  if (n <= 1) return {};
  std::string s(buf, static_cast<std::size_t>(n - 1));
  // Unsigned, because with a signed char the UTF-8 bytes from 0x80 up would be negative and fail
  // the test as control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return {};
  return s;
}

std::string key_name(xkb_keysym_t sym, xkb_keysym_t base) {
  if (auto n = named_key(sym); !n.empty()) return std::string(n);
  // Keypad digits and operators (with Num Lock) are their characters; their
  // first level is a navigation key, which would misname them.
  const bool keypad = sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_9;
  // Using base keeps Shift out of the name: on a US layout Shift+1 has sym "!" and base "1", and
  // reads as "1".
  std::string text = keysym_text(keypad ? sym : base);
  // The base may have no text, as with a dead key, while the keysym produced does.
  if (text.empty()) text = keysym_text(sym);
  if (!text.empty()) {
    // Only a single byte can be lowered this way; tolower on the parts of a multi-byte character
    // could corrupt it.
    if (text.size() == 1)
      text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
  }
  char buf[64];
  const int n = xkb_keysym_get_name(sym, buf, sizeof buf);
  if (n <= 0) return {};
  // Unlike the UTF-8 call, this length leaves out the NUL, so n is used whole.
  text.assign(buf, static_cast<std::size_t>(n));
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace ui::x11
