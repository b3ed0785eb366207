// Fuzzes keystroke text as users write it in [keymap] ("ctrl-w shift-v") and
// as key hints show it. What parses must parse again from its normalised
// text to the same keystrokes, and showing any text must not fail.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "keymap/resolve/keystroke_text.hpp"
#include "ui/keystroke.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  const bool utf8 = fuzz::is_utf8(text);

  auto parsed = zelta::keymap::parse_keystrokes(text);
  if (parsed.ok()) {
    const auto& first = parsed.value();
    fuzz::expect(!first.keystrokes.empty() && !first.text.empty(), "a parse has keystrokes");
    auto again = zelta::keymap::parse_keystrokes(first.text);
    fuzz::expect(again.ok(), "the normalised text parses");
    fuzz::expect(again.value().text == first.text, "the normalised text is a fixed point");
    fuzz::expect(again.value().keystrokes == first.keystrokes, "it gives the same keystrokes");
  } else if (utf8) {
    fuzz::expect(fuzz::is_utf8(parsed.error()), "the message is UTF-8");
  }

  if (auto keystrokes = ui::parse_keystrokes(text)) {
    for (const ui::Keystroke& k : *keystrokes) {
      const auto back = ui::Keystroke::parse(k.to_string());
      fuzz::expect(back && *back == k, "to_string parses back to the keystroke");
    }
  }

  const std::string shown = zelta::keymap::format_keystrokes(text);
  const std::string one = zelta::keymap::format_keystroke(text);
  if (utf8) fuzz::expect(fuzz::is_utf8(shown) && fuzz::is_utf8(one), "a key hint of text is text");
  return 0;
}
