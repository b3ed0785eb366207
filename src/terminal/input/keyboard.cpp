#include "terminal/input/keyboard.hpp"

#include <array>

#include "terminal/absolute_line.hpp"
#include "unicode/utf8.hpp"
#include "vt/mode.hpp"

namespace zelta::terminal {
namespace {

constexpr char esc = '\x1b';

enum class NamedKind : std::uint8_t { Letter, Tilde, Fixed };

struct NamedKey {
  std::string_view name;
  NamedKind kind;
  char letter = 0;            // Letter: final byte of the sequence
  int number = 0;             // Tilde: the parameter before "~"
  std::string_view bytes{};   // Fixed: sent whatever the modifiers
};

// F1 to F4 keep their SS3 form even with modifiers; programs that read them
// know only that form. There is no 22: F11 and F12 skip it, as xterm does.
constexpr std::array<NamedKey, 22> named_keys{{
    {"up", NamedKind::Letter, 'A'},
    {"down", NamedKind::Letter, 'B'},
    {"right", NamedKind::Letter, 'C'},
    {"left", NamedKind::Letter, 'D'},
    {"home", NamedKind::Letter, 'H'},
    {"end", NamedKind::Letter, 'F'},
    {"f1", NamedKind::Fixed, 0, 0, "\x1bOP"},
    {"f2", NamedKind::Fixed, 0, 0, "\x1bOQ"},
    {"f3", NamedKind::Fixed, 0, 0, "\x1bOR"},
    {"f4", NamedKind::Fixed, 0, 0, "\x1bOS"},
    {"f5", NamedKind::Tilde, 0, 15},
    {"f6", NamedKind::Tilde, 0, 17},
    {"f7", NamedKind::Tilde, 0, 18},
    {"f8", NamedKind::Tilde, 0, 19},
    {"f9", NamedKind::Tilde, 0, 20},
    {"f10", NamedKind::Tilde, 0, 21},
    {"f11", NamedKind::Tilde, 0, 23},
    {"f12", NamedKind::Tilde, 0, 24},
    {"insert", NamedKind::Tilde, 0, 2},
    {"delete", NamedKind::Tilde, 0, 3},
    {"pageup", NamedKind::Tilde, 0, 5},
    {"pagedown", NamedKind::Tilde, 0, 6},
}};

using unicode::decode_single_utf8;

// The C0 byte that Control gives with a character, the way a VT220 keyboard
// maps it; nullopt for characters without one.
std::optional<char> control_byte(char32_t c) {
  if (c >= U'a' && c <= U'z') return static_cast<char>(c & 0x1f);
  switch (c) {
    case U'@':
    case U'2':
      return '\x00';
    case U'[':
      return '\x1b';
    case U'\\':
      return '\x1c';
    case U']':
      return '\x1d';
    case U'^':
    case U'6':
      return '\x1e';
    case U'-':
    case U'_':
      return '\x1f';
    case U'/':
    case U'?':
      return '\x7f';
    default:
      return std::nullopt;
  }
}

std::optional<std::string> encode_named(const ui::Keystroke& key, const KeyModes& modes,
                                        bool has_modifiers, int m) {
  const ui::Modifiers& mods = key.modifiers;
  for (const NamedKey& named : named_keys) {
    if (named.name != key.key) continue;
    switch (named.kind) {
      case NamedKind::Letter:
        return format_letter_key(has_modifiers, m, modes.app_cursor, named.letter);
      case NamedKind::Tilde:
        return format_tilde_key(has_modifiers, m, named.number);
      case NamedKind::Fixed:
        return std::string(named.bytes);
    }
  }
  if (key.key == "tab") return std::string(mods.shift ? "\x1b[Z" : "\t");
  if (key.key == "enter") return std::string("\r");
  if (key.key == "escape") return std::string(1, esc);
  if (key.key == "space") {
    if (mods.control) return std::string(1, '\x00');
    if (mods.alt && modes.meta) return std::string("\x1b ");
    return std::string(" ");
  }
  if (key.key == "backspace") {
    // Alt+Backspace deletes a word in shells and editors through ESC DEL,
    // so the ESC goes first even when Alt is not otherwise a meta key.
    std::string out;
    if (mods.alt) out += esc;
    out += mods.control ? '\x08' : '\x7f';
    return out;
  }
  return std::nullopt;
}

// The character a key stands for where its typed text is not used: its
// name, or with Shift what the layout gives with Shift, which a chord
// carries beside its unshifted name (Shift+2 is '"' on a German keyboard,
// not '@'). A keystroke without it is shifted the US way.
std::optional<char32_t> chord_char(const ui::Keystroke& key) {
  if (key.modifiers.shift && !key.shifted_key.empty())
    if (const std::optional<char32_t> c = decode_single_utf8(key.shifted_key)) return c;
  const std::optional<char32_t> c = decode_single_utf8(key.key);
  if (c && key.modifiers.shift) return shifted_us_char(*c);
  return c;
}

}  // namespace

KeyModes key_modes(std::uint32_t term_mode, config::OptionAsMeta option_as_meta) {
  return KeyModes{
      .app_cursor = (term_mode & vt::Mode::AppCursor) != 0,
      .meta = option_as_meta != config::OptionAsMeta::None,
  };
}

std::optional<std::string> encode_key(const ui::Keystroke& key, const KeyModes& modes) {
  const ui::Modifiers& mods = key.modifiers;
  // Super and function chords belong to the desktop and to key bindings.
  if (mods.platform || mods.function) return std::nullopt;

  const bool has_modifiers = mods.shift || mods.alt || mods.control;
  const int m = 1 + (mods.shift ? 1 : 0) + (mods.alt ? 2 : 0) + (mods.control ? 4 : 0);
  if (auto named = encode_named(key, modes, has_modifiers, m)) return named;

  if (mods.control) {
    // The key name, not the typed text: layouts type nothing or a control
    // character for Control chords, and an upper-case name is not a
    // key this keyboard has.
    const std::optional<char32_t> c = decode_single_utf8(key.key);
    if (!c) return std::nullopt;
    const std::optional<char> byte = control_byte(*c);
    if (!byte) return std::nullopt;
    std::string out;
    if (mods.alt && modes.meta) out += esc;
    out += *byte;
    return out;
  }

  if (mods.alt && modes.meta) {
    // The layout's text for Alt chords is often a special symbol; meta
    // wants the character the key types without Alt.
    const std::optional<char32_t> c = chord_char(key);
    if (!c) return std::nullopt;
    return std::string(1, esc) + unicode::to_utf8(*c);
  }

  if (!key.text.empty()) return key.text;
  const std::optional<char32_t> c = chord_char(key);
  if (!c) return std::nullopt;
  return unicode::to_utf8(*c);
}

KeyRoute route_key(const PaneKeyState& pane, const ui::Keystroke& key) {
  if (pane.search_open) return KeyRoute::SearchBar;
  if (pane.copy_mode) return KeyRoute::CopyMode;
  if (pane.exited) return key.key == "enter" ? KeyRoute::Respawn : KeyRoute::Ignore;
  if (!pane.has_pty) return KeyRoute::Ignore;
  return KeyRoute::Encode;
}

SearchKey search_bar_key(const ui::Keystroke& key, bool copy_mode_bar, bool query_empty) {
  if (key.key == "enter") {
    if (copy_mode_bar) return SearchKey::Commit;
    return key.modifiers.shift ? SearchKey::NextNewer : SearchKey::NextOlder;
  }
  if (key.key == "backspace") return query_empty ? SearchKey::Close : SearchKey::EraseLast;
  if (key.key == "escape") return SearchKey::Close;
  // Chords are commands, not query text: Control+f must not type an "f".
  if (key.modifiers.platform || key.modifiers.control) return SearchKey::Swallow;
  if (key.text.empty()) return SearchKey::Swallow;
  return SearchKey::Append;
}

void erase_last_char(std::string& text) {
  if (text.empty()) return;
  // Step back over at most three continuation bytes to the lead byte; a
  // stray continuation byte further back goes one byte at a time.
  std::size_t start = text.size() - 1;
  const std::size_t floor = text.size() >= 4 ? text.size() - 4 : 0;
  while (start > floor && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
  if ((static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) start = text.size() - 1;
  text.erase(start);
}

bool enter_records_prompt_line(const ui::Keystroke& key, bool alt_screen, bool integration_seen) {
  const ui::Modifiers& mods = key.modifiers;
  return key.key == "enter" && !mods.alt && !mods.control && !mods.shift && !alt_screen &&
         !integration_seen;
}

std::uint64_t cursor_absolute_line(std::uint64_t dropped_lines, std::size_t history_size,
                                   int cursor_screen_line) {
  return absolute_line(dropped_lines, history_size, cursor_screen_line);
}

std::string format_letter_key(bool has_modifiers, int m, bool app_cursor, char letter) {
  if (has_modifiers) return "\x1b[1;" + std::to_string(m) + letter;
  if (app_cursor) return std::string("\x1bO") + letter;
  return std::string("\x1b[") + letter;
}

std::string format_tilde_key(bool has_modifiers, int m, int number) {
  std::string out = "\x1b[" + std::to_string(number);
  if (has_modifiers) out += ";" + std::to_string(m);
  out += '~';
  return out;
}

char32_t shifted_us_char(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - U'a' + U'A';
  constexpr std::string_view plain = "1234567890-',./;=[]\\`";
  constexpr std::string_view shifted = "!@#$%^&*()_\"<>?:+{}|~";
  static_assert(plain.size() == shifted.size());
  if (c < 0x80) {
    const std::size_t at = plain.find(static_cast<char>(c));
    if (at != std::string_view::npos) return static_cast<unsigned char>(shifted[at]);
  }
  return c;
}

}  // namespace zelta::terminal
