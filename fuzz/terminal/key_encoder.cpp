// Fuzzes the terminal's keyboard encoder with any key record the platform
// could hand over: five modifiers, a key name and a typed text, in any mode.
// The input is two bytes of flags, then the key and the text separated by a
// NUL:
//   byte 0: ctrl, alt, shift, super, fn, application cursor, meta, and
//           whether the key field is binding text ("ctrl-up") to parse
//   byte 1: search bar open, copy mode, exited, has a pty, copy-mode bar,
//           query empty, alternate screen, shell integration seen
// What is sent is never empty, is text when the key record is, and the
// encoder's UTF-8 reading agrees with the writer's.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "terminal/input/keyboard.hpp"
#include "unicode/utf8.hpp"

namespace {

bool bit(std::uint8_t flags, int n) { return (flags >> n) & 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace term = zelta::terminal;
  if (size < 2) return 0;
  const std::uint8_t keys = data[0];
  const std::uint8_t pane = data[1];
  std::string_view rest = fuzz::text(data + 2, size - 2);
  const std::string_view key_field = fuzz::next_field(rest);
  const std::string_view text_field = rest;

  ui::Keystroke key;
  if (bit(keys, 7)) {
    auto parsed = ui::Keystroke::parse(key_field);
    if (!parsed) return 0;
    key = std::move(*parsed);
  } else {
    key.key = std::string(key_field);
  }
  key.modifiers.control |= bit(keys, 0);
  key.modifiers.alt |= bit(keys, 1);
  key.modifiers.shift |= bit(keys, 2);
  key.modifiers.platform |= bit(keys, 3);
  key.modifiers.function |= bit(keys, 4);
  key.text = std::string(text_field);
  const term::KeyModes modes{.app_cursor = bit(keys, 5), .meta = bit(keys, 6)};

  const auto bytes = term::encode_key(key, modes);
  if (bytes) {
    fuzz::expect(!bytes->empty(), "what is sent is never empty");
    fuzz::expect(!key.modifiers.platform && !key.modifiers.function,
                 "super and fn chords are not sent");
    if (fuzz::is_utf8(key.key) && fuzz::is_utf8(key.text))
      fuzz::expect(fuzz::is_utf8(*bytes), "a key record of text sends text");
  }

  if (const auto c = unicode::decode_single_utf8(key.key)) {
    std::string again;
    unicode::append_utf8(again, *c);
    fuzz::expect(again == key.key, "the decoder reads what the writer writes");
    (void)term::shifted_us_char(*c);
  }

  const term::PaneKeyState state{.search_open = bit(pane, 0), .copy_mode = bit(pane, 1),
                                 .exited = bit(pane, 2), .has_pty = bit(pane, 3)};
  (void)term::route_key(state, key);
  (void)term::search_bar_key(key, bit(pane, 4), bit(pane, 5));
  (void)term::enter_records_prompt_line(key, bit(pane, 6), bit(pane, 7));

  if (!key.text.empty()) {
    std::string query = key.text;
    term::erase_last_char(query);
    fuzz::expect(query.size() < key.text.size() && key.text.size() - query.size() <= 4 &&
                     key.text.starts_with(query),
                 "erasing takes one character off the end");
    if (fuzz::is_utf8(key.text)) fuzz::expect(fuzz::is_utf8(query), "erasing leaves text");
  }
  return 0;
}
