#include "ui/platform/xkb/keys.hpp"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "ui/platform/x11/key_names.hpp"

namespace ui::xkb {
namespace {

using x11::is_modifier_key;
using x11::key_name;
using x11::keysym_text;
using x11::named_key;

// The locale whose compose table applies: what the C library would pick for
// LC_CTYPE, without calling setlocale (the program owns that).
const char* ctype_locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

bool ascii_printable(xkb_keysym_t sym) { return sym >= 0x20 && sym < 0x7f; }

// A character of a script other than Latin: everything from Greek (U+0370)
// on, but for the Latin blocks that lie there and the fullwidth forms.
bool other_script(xkb_keysym_t sym) {
  const std::uint32_t c = xkb_keysym_to_utf32(sym);
  if (c < 0x370) return false;
  const auto in = [c](std::uint32_t first, std::uint32_t last) { return c >= first && c <= last; };
  return !in(0x1E00, 0x1EFF) && !in(0x2C60, 0x2C7F) && !in(0xA720, 0xA7FF) && !in(0xAB30, 0xAB6F) &&
         !in(0xFF00, 0xFFEF);
}

// The main block of a US keyboard by xkbcommon keycode (evdev + 8), from 10
// ("1") to 61 ("/"); 0 where no printable key sits.
constexpr char us_main_block[] =
    "1234567890-=\0\0qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./";

// The ASCII character a chord means on a key whose first level is a letter
// of another script (Cyrillic, Greek …): that of the first layout of the
// keymap with one there, else the key's place on a US keyboard. Ctrl+C
// and Zelta's own chords are then the same keys on every layout, as
// desktop programs do. 0 when the key has none.
xkb_keysym_t latin_sym(xkb_keymap* keymap, std::uint32_t keycode) {
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, keycode);
  for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms) > 0 && ascii_printable(syms[0]))
      return syms[0];
  }
  if (keycode >= 10 && keycode < 10 + sizeof us_main_block - 1) {
    const char c = us_main_block[keycode - 10];
    if (c != '\0') return static_cast<xkb_keysym_t>(c);
  }
  return 0;
}

// The digit a chord means on a key of the top row whose first level is no
// letter or digit but whose second is a digit (the French layout types
// "&" on the 1 key, "1" with Shift): Alt+1 then picks tab 1 there too, as
// on other layouts. 0 when the key is not such a key.
xkb_keysym_t top_row_digit(xkb_keymap* keymap, std::uint32_t keycode, xkb_layout_index_t layout,
                           xkb_keysym_t base) {
  const bool alphanumeric = (base >= '0' && base <= '9') || (base >= 'a' && base <= 'z') || (base >= 'A' && base <= 'Z');
  if (alphanumeric) return 0;
  const xkb_keysym_t* syms = nullptr;
  if (xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 1, &syms) <= 0) return 0;
  return syms[0] >= '0' && syms[0] <= '9' ? syms[0] : 0;
}

// Whether a key pressed in this state may take part in a compose sequence.
// A chord with Control, Alt or Super is a command (Ctrl+C, a binding of
// Zelta's), never a letter of a sequence: it ends a pending one and goes
// through as it is.
bool feeds_compose(xkb_state* state) {
  for (const char* name : {XKB_MOD_NAME_CTRL, XKB_MOD_NAME_ALT, XKB_MOD_NAME_LOGO})
    if (xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0) return false;
  return true;
}

}  // namespace

Keys::Keys(xkb_context* context) {
  compose_table_ = xkb_compose_table_new_from_locale(context, ctype_locale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (compose_table_ != nullptr) compose_ = xkb_compose_state_new(compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);
}

Keys::~Keys() {
  xkb_compose_state_unref(compose_);
  xkb_compose_table_unref(compose_table_);
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
}

void Keys::set_keymap(xkb_keymap* keymap, xkb_state* state) {
  if (state_ != nullptr) {
    xkb_state_update_mask(state, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_DEPRESSED),
                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_LATCHED),
                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_LOCKED));
  }
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
}

void Keys::update_mask(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                       std::uint32_t base_group, std::uint32_t latched_group, std::uint32_t locked_group) {
  if (state_ == nullptr) return;
  xkb_state_update_mask(state_, depressed, latched, locked, base_group, latched_group, locked_group);
}

Modifiers Keys::modifiers() const {
  if (state_ == nullptr) return {};
  auto active = [&](const char* name) {
    return xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  Modifiers m;
  m.control = active(XKB_MOD_NAME_CTRL);
  m.alt = active(XKB_MOD_NAME_ALT);
  m.shift = active(XKB_MOD_NAME_SHIFT);
  m.platform = active(XKB_MOD_NAME_LOGO);
  return m;
}

Keystroke Keys::keystroke(std::uint32_t keycode, std::uint32_t sym, std::string text) const {
  Keystroke k;
  k.modifiers = modifiers();
  const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keycode);
  const xkb_keysym_t* base_syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(keymap_, keycode,
                                                 layout == XKB_LAYOUT_INVALID ? 0 : layout, 0,
                                                 &base_syms);
  const xkb_keysym_t base = n > 0 ? base_syms[0] : sym;
  k.key = key_name(sym, base);
  const bool chord = k.modifiers.control || k.modifiers.platform;
  if (other_script(base)) {
    // A chord is named by the Latin key; a key alone keeps its own name
    // and carries the Latin one beside it.
    if (const xkb_keysym_t latin = latin_sym(keymap_, keycode); latin != 0)
      (chord ? k.key : k.latin_key) = key_name(latin, latin);
  } else if (chord || k.modifiers.alt) {
    const xkb_keysym_t digit = top_row_digit(keymap_, keycode, layout == XKB_LAYOUT_INVALID ? 0 : layout, base);
    if (digit != 0) k.key = key_name(digit, digit);
  }
  // Chords type nothing: the key name and modifiers say what was meant, and
  // with Shift the shifted character, which a binding may name ("ctrl-+")
  // and meta sends after its ESC. It goes with the chord even when it is
  // the key's own name if Shift changed the key: the French "&" key, named
  // "1" in chords, gives "1" with Shift, not the "!" of a US keyboard. A
  // letter under Caps Lock gives its own lower case back with Shift, and
  // carried as such it would let Ctrl+Shift+P pass for "ctrl-p".
  if (k.modifiers.control || k.modifiers.alt || k.modifiers.platform) {
    if (k.modifiers.shift) {
      std::string shifted = keysym_text(sym);
      if (shifted != k.key || sym != base) k.shifted_key = std::move(shifted);
    }
    return k;
  }
  const std::string_view named = named_key(sym);
  if (named == "space") {
    k.text = " ";
  } else if (named == "enter") {
    k.text = "\r";
  } else if (named == "tab") {
    k.text = "\t";
  } else if (sym == XKB_KEY_Linefeed) {
    // Automation and on-screen keyboards send it for a newline in their
    // text; a control character, so the layout's own text is dropped above.
    k.text = "\n";
  } else if (named.empty()) {
    k.text = std::move(text);
  }
  return k;
}

std::optional<KeyDownEvent> Keys::press(std::uint32_t keycode) {
  if (state_ == nullptr) return std::nullopt;
  const bool tracked = keycode < tracked_keycodes;
  const bool held = tracked && down_.test(keycode);
  if (tracked) down_.set(keycode);
  xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, keycode);
  if (sym == XKB_KEY_NoSymbol || is_modifier_key(sym)) return std::nullopt;

  std::string text;
  const bool compose = compose_ != nullptr && !held;
  if (compose && !feeds_compose(state_)) {
    xkb_compose_state_reset(compose_);
  } else if (compose) {
    xkb_compose_state_feed(compose_, sym);
    if (xkb_compose_state_get_status(compose_) == XKB_COMPOSE_CANCELLED) {
      // A key that does not continue the sequence drops what was pending
      // and then counts as if nothing had been: Enter after a dead ^ sends
      // the line as it stands, not with a "^" the user had given up on,
      // and the key may start a sequence of its own. Escape and BackSpace
      // are how an accent is taken back, so they go no further.
      xkb_compose_state_reset(compose_);
      if (sym == XKB_KEY_Escape || sym == XKB_KEY_BackSpace) return std::nullopt;
      xkb_compose_state_feed(compose_, sym);
    }
    switch (xkb_compose_state_get_status(compose_)) {
      case XKB_COMPOSE_COMPOSING:
        return std::nullopt;
      case XKB_COMPOSE_CANCELLED:
        xkb_compose_state_reset(compose_);
        break;
      case XKB_COMPOSE_COMPOSED: {
        char buf[64];
        const int len = xkb_compose_state_get_utf8(compose_, buf, sizeof buf);
        const xkb_keysym_t composed = xkb_compose_state_get_one_sym(compose_);
        xkb_compose_state_reset(compose_);
        if (len > 0) text.assign(buf, static_cast<std::size_t>(std::min<int>(len, sizeof buf - 1)));
        if (composed != XKB_KEY_NoSymbol) sym = composed;
        KeyDownEvent e{keystroke(keycode, sym, text), false};
        // The result stands for itself, not for the last key of the sequence.
        if (!text.empty() && named_key(sym).empty()) e.keystroke.key = key_name(sym, sym);
        return e;
      }
      case XKB_COMPOSE_NOTHING:
        break;
    }
  }
  char buf[64];
  const int len = xkb_state_key_get_utf8(state_, keycode, buf, sizeof buf);
  if (len > 0) text.assign(buf, static_cast<std::size_t>(std::min<int>(len, sizeof buf - 1)));
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) {
      text.clear();
      break;
    }
  return KeyDownEvent{keystroke(keycode, sym, std::move(text)), held};
}

std::optional<KeyUpEvent> Keys::release(std::uint32_t keycode) {
  if (state_ == nullptr) return std::nullopt;
  if (keycode < tracked_keycodes) down_.reset(keycode);
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, keycode);
  if (sym == XKB_KEY_NoSymbol || is_modifier_key(sym)) return std::nullopt;
  Keystroke k = keystroke(keycode, sym, {});
  k.text.clear();
  return KeyUpEvent{std::move(k)};
}

bool Keys::repeats(std::uint32_t keycode) const {
  return keymap_ != nullptr && xkb_keymap_key_repeats(keymap_, keycode) != 0;
}

void Keys::reset_keys() {
  down_.reset();
  if (compose_ != nullptr) xkb_compose_state_reset(compose_);
}

}  // namespace ui::xkb
