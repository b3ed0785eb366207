/*
 * Converts keystroke text in two directions: into parsed keystrokes with one normalised spelling,
 * and into the text a key hint shows. Both split the text at white space and parse each piece by
 * itself, but they write modifiers in different orders. The normalised spelling is what the
 * resolver compares and searches for prefixes, so changing it changes which bindings count as
 * equal.
 */
#include "keymap/resolve/keystroke_text.hpp"

#include <array>
#include <utility>

#include "keymap/detail/text.hpp"

namespace zelta::keymap {
namespace {

struct KeySymbol {
  std::string_view key;
  std::string_view shown;
};

constexpr std::array<KeySymbol, 12> key_symbols = {{
    {"up", "\u2191"},
    {"down", "\u2193"},
    {"left", "\u2190"},
    {"right", "\u2192"},
    {"tab", "\u21E5"},
    {"enter", "\u23CE"},
    {"space", "\u2423"},
    {"escape", "\u238B"},
    {"delete", "\u2326"},
    {"backspace", "\u232B"},
    {"pageup", "PgUp"},
    {"pagedown", "PgDn"},
}};

// Named keys are looked up first, so "space" becomes its symbol. The length test counts scalars,
// not bytes: "é" is two bytes but one character, while a name such as "f5" has two and stays as
// written.
std::string key_display(const std::string& key, bool has_modifier) {
  for (const KeySymbol& symbol : key_symbols)
    if (symbol.key == key) return std::string(symbol.shown);
  if (has_modifier && detail::decode_scalars(key).size() == 1) return detail::to_upper(key);
  return key;
}

// The normalised order (fn, ctrl, alt, super, shift) is fixed so that user
// bindings compare equal to built-in ones however their modifiers were
// ordered; it is not the display order.
void append_normalised(std::string& out, const ui::Keystroke& keystroke) {
  const ui::Modifiers& m = keystroke.modifiers;
  if (m.function) out += "fn-";
  if (m.control) out += "ctrl-";
  if (m.alt) out += "alt-";
  if (m.platform) out += "super-";
  if (m.shift) out += "shift-";
  out += keystroke.key;
}

}  // namespace

ui::Result<ParsedKeystrokes> parse_keystrokes(std::string_view text) {
  const auto pieces = detail::split_at_white_space(text);
  // A successful result therefore holds at least one keystroke, which lets the resolver read the
  // first one unchecked.
  if (pieces.empty()) return ui::Result<ParsedKeystrokes>::failure("empty keystroke");
  ParsedKeystrokes parsed;
  for (std::string_view piece : pieces) {
    auto keystroke = ui::Keystroke::parse(piece);
    if (!keystroke) {
      return ui::Result<ParsedKeystrokes>::failure("can't parse keystroke \"" + std::string(text) +
                                                   "\"");
    }
    // Exactly one blank between keystrokes, whatever the user typed, because the resolver finds
    // where a sequence's prefix ends by looking for ' '. "shift-ctrl-p   h" becomes "ctrl-shift-p
    // h".
    if (!parsed.text.empty()) parsed.text += ' ';
    append_normalised(parsed.text, *keystroke);
    // Moved last, since append_normalised still reads the keystroke.
    parsed.keystrokes.push_back(std::move(*keystroke));
  }
  return parsed;
}

std::string format_keystrokes(std::string_view text) {
  std::string out;
  // Pieces are formatted independently, so one that does not parse appears as written while its
  // neighbours still get their display form.
  for (std::string_view piece : detail::split_at_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += format_keystroke(piece);
  }
  return out;
}

std::string format_keystroke(std::string_view keystroke) {
  const auto parsed = ui::Keystroke::parse(keystroke);
  if (!parsed) return std::string(keystroke);
  const ui::Modifiers& m = parsed->modifiers;
  std::string out;
  // Each modifier brings its own '+', so the key can follow directly: "ctrl-up" gives "Ctrl+" and
  // then the arrow.
  const auto part = [&out](std::string_view name) {
    out += name;
    out += '+';
  };
  if (m.control) part("Ctrl");
  if (m.alt) part("Alt");
  if (m.shift) part("Shift");
  if (m.platform) part("Super");
  if (m.function) part("Fn");
  out += key_display(parsed->key, m.any());
  return out;
}

}  // namespace zelta::keymap
