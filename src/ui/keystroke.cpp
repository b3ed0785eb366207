/*
 * Turns binding text into keystrokes and decides whether a typed key triggers one.
 * parse_keystrokes splits the text and hands each piece to Keystroke::parse, which takes modifier
 * words off the front and checks the remainder as a key; one bad piece fails the whole text.
 * Matching starts with plain equality and falls back to the symbol reached with shift, then to the
 * Latin name.
 */
#include "ui/keystroke.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace ui {
namespace {

constexpr std::array<std::string_view, 15> named_keys = {
    "up",     "down",  "left",      "right", "home",   "end", "pageup", "pagedown",
    "insert", "delete", "backspace", "enter", "escape", "tab", "space"};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Length in bytes of the one UTF-8 scalar value that makes up s, or 0.
std::size_t single_scalar(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  // The leading bits of the first byte give the length; a continuation byte in first place gives
  // 0.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  if (len == 0 || len != s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return 0;
  return len;
}

bool is_function_key(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return false;
  int n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // The last test refuses a leading zero, so "f1" is a key and "f01" is not.
  return n >= 1 && n <= 24 && name[1] != '0';
}

bool apply_modifier(std::string_view word, Modifiers& m) {
  const std::string w = lower(word);
  // The assignment yields true, so one expression sets the flag and reports the word as known.
  if (w == "ctrl" || w == "control" || w == "secondary") return m.control = true;
  if (w == "alt") return m.alt = true;
  if (w == "shift") return m.shift = true;
  if (w == "fn") return m.function = true;
  if (w == "super" || w == "cmd" || w == "win" || w == "platform") return m.platform = true;
  return false;
}

}  // namespace

std::optional<Keystroke> Keystroke::parse(std::string_view source) {
  Keystroke k;
  std::string_view rest = source;
  for (;;) {
    // Search from 1 so that a leading "-" is the key itself.
    const auto dash = rest.find('-', 1);
    if (dash == std::string_view::npos) break;
    // "ctrl--" finds its dash at 4, takes "ctrl" off and leaves "-", where the search from 1 finds
    // nothing, so "-" is the key. "ctrl-" leaves nothing and fails below.
    if (!apply_modifier(rest.substr(0, dash), k.modifiers)) return std::nullopt;
    rest.remove_prefix(dash + 1);
  }
  if (rest.empty()) return std::nullopt;
  if (single_scalar(rest) != 0) {
    if (rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z') {
      k.modifiers.shift = true;
      k.key = std::string(1, static_cast<char>(rest[0] - 'A' + 'a'));
    } else {
      k.key = std::string(rest);
    }
    return k;
  }
  std::string name = lower(rest);
  if (std::find(named_keys.begin(), named_keys.end(), name) == named_keys.end() &&
      !is_function_key(name))
    return std::nullopt;
  k.key = std::move(name);
  return k;
}

std::string Keystroke::to_string() const {
  std::string out;
  if (modifiers.function) out += "fn-";
  if (modifiers.control) out += "ctrl-";
  if (modifiers.alt) out += "alt-";
  if (modifiers.platform) out += "super-";
  if (modifiers.shift) out += "shift-";
  out += key;
  return out;
}

bool Keystroke::matches_typed(const Keystroke& typed) const {
  if (*this == typed) return true;
  // "+" bound, shift-= pressed: the layout typed "+", and shift is part of
  // how the symbol is reached, not a modifier the binding asked for.
  const std::string& produced = typed.text.empty() ? typed.shifted_key : typed.text;
  // Shift is forgiven only when the binding did not ask for it: "ctrl-+" accepts ctrl-shift-=
  // through its shifted key, while "shift-+" needs an equal keystroke.
  if (produced.empty() || produced != key || !typed.modifiers.shift || modifiers.shift) return false;
  Modifiers without_shift = typed.modifiers;
  without_shift.shift = false;
  return without_shift == modifiers;
}

bool Keystroke::matches_typed_or_latin(const Keystroke& typed) const {
  if (matches_typed(typed)) return true;
  if (typed.latin_key.empty()) return false;
  Keystroke latin = typed;
  latin.key = typed.latin_key;
  // Text and shifted key belong to the other script; without them the second try rests on the
  // Latin name and the modifiers alone.
  latin.text.clear();
  latin.shifted_key.clear();
  return matches_typed(latin);
}

std::optional<std::vector<Keystroke>> parse_keystrokes(std::string_view source) {
  std::vector<Keystroke> out;
  std::size_t i = 0;
  while (i < source.size()) {
    while (i < source.size() && std::isspace(static_cast<unsigned char>(source[i]))) ++i;
    std::size_t j = i;
    while (j < source.size() && !std::isspace(static_cast<unsigned char>(source[j]))) ++j;
    if (j == i) break;
    auto k = Keystroke::parse(source.substr(i, j - i));
    if (!k) return std::nullopt;
    out.push_back(std::move(*k));
    i = j;
  }
  // Text of nothing but white space is refused, so a parsed sequence has at least one keystroke.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace ui
