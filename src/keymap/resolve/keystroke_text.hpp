#pragma once
// Keystroke text as bindings are written ("ctrl-shift-p", "ctrl-w h") and
// as key hints show it ("Ctrl+Shift+P", "Ctrl+W h").

#include <string>
#include <string_view>
#include <vector>

#include "ui/keystroke.hpp"
#include "ui/result.hpp"

namespace zelta::keymap {

struct ParsedKeystrokes {
  // Each keystroke as "fn-ctrl-alt-super-shift-key" with only the set
  // modifiers, joined by one blank: two spellings of the same keys give the
  // same text, and the text parses back to the same keystrokes.
  std::string text;
  std::vector<ui::Keystroke> keystrokes;
};

// Fails with "empty keystroke" when the text holds no keystroke, and with
// `can't parse keystroke "<text>"`, quoting the whole text, when any
// keystroke in it does not parse. Keystrokes are separated by runs of any
// Unicode white space.
ui::Result<ParsedKeystrokes> parse_keystrokes(std::string_view text);

// The display of each keystroke, joined by one blank; "" for blank text.
std::string format_keystrokes(std::string_view text);

// "Ctrl+Alt+Shift+Super+Fn+<key>": arrows and a few named keys as symbols,
// a one-character key upper-cased when a modifier is shown. Text that does
// not parse is shown as written.
std::string format_keystroke(std::string_view keystroke);

}  // namespace zelta::keymap
