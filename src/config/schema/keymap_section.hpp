#pragma once
// The [keymap] section as the user wrote it: keystroke text to action id per
// key context. Only its shape is checked here; keystrokes and ids are judged
// when the keymap is resolved, entry by entry.

#include <map>
#include <string>

#include "config/schema/result.hpp"

namespace config {

struct KeymapConfig {
  // Ordered by keystroke text in byte order, the order resolution reads them.
  using Bindings = std::map<std::string, std::string>;
  Bindings root;
  Bindings terminal;
  Bindings terminal_vi;
  Bindings file_tree;
  Bindings workspaces;
  Bindings overlay;
  bool replace_defaults = false;
  friend bool operator==(const KeymapConfig&, const KeymapConfig&) = default;
};

// Takes the table under the `keymap` key. Its entries are walked in byte
// order of their keys, so a keystroke written both directly and under
// [keymap.root] takes the value of whichever comes later in that order.
// The error is the whole message; the section is refused as a whole.
Result<KeymapConfig, std::string> parse_keymap_section(const toml::Value& table);

}  // namespace config
