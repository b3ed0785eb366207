#pragma once
// A key press as the framework sees it: five modifiers, the key's name and
// the text the keyboard layout typed.
//
// Key names are lower case: up, down, left, right, home, end, pageup,
// pagedown, insert, delete, backspace, enter, escape, tab, space, f1 to f24;
// any other key is the unshifted character it stands for ("a", "=", "[").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // the super key
  bool function = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;

  bool any() const { return control || alt || shift || platform || function; }
};

struct Keystroke {
  Modifiers modifiers;
  std::string key;
  // What the layout produced with the current modifiers ("A" for shift-a);
  // empty when the key types nothing (arrows, ctrl chords).
  std::string text;
  // For a key of another script than Latin pressed without Control or
  // Super: its Latin name, as its chords are named ("v" for the Cyrillic
  // "м"); empty otherwise. Not part of equality.
  std::string latin_key = {};
  // For a chord with Shift (Control, Alt or Super held as well): the
  // character the key gives with Shift ("+" for ctrl-shift-=), as a chord
  // types no text to carry it, even when it is the key's own name; empty
  // otherwise. Not part of equality.
  std::string shifted_key = {};

  // One keystroke in binding syntax: modifier words each followed by "-"
  // (ctrl, control, alt, shift, fn, super, cmd, win, platform, and secondary
  // meaning ctrl), matched without regard to case, then the key: a named
  // key, or one character. "-" as the key is written alone or last
  // ("ctrl--"). A single upper-case ASCII letter means shift and the
  // letter. The parsed keystroke has no text.
  static std::optional<Keystroke> parse(std::string_view source);

  // "fn-ctrl-alt-super-shift-key" with the set modifiers; parses back to an
  // equal keystroke.
  std::string to_string() const;

  // Same modifiers and key; the typed text is not compared.
  friend bool operator==(const Keystroke& a, const Keystroke& b) {
    return a.modifiers == b.modifiers && a.key == b.key;
  }

  // Whether a typed keystroke should trigger this binding keystroke. Besides
  // equality, a binding written with a shifted symbol ("+", "<") matches the
  // typed text of the key that produced it (shift-= types "+"), or for a
  // chord its shifted key (ctrl-shift-= for "ctrl-+").
  bool matches_typed(const Keystroke& typed) const;
  // The same, or by the typed key's Latin name: for the keys after the first
  // of a binding, which follow a chord that already said a command comes
  // (Ctrl+W then the key of V splits on a Cyrillic layout).
  bool matches_typed_or_latin(const Keystroke& typed) const;
};

// Splits at white space and parses each piece; nullopt when any fails or
// there is none.
std::optional<std::vector<Keystroke>> parse_keystrokes(std::string_view source);

}  // namespace ui
