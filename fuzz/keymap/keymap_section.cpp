// Fuzzes the [keymap] section of config.toml from the TOML text to the
// keymap that runs. Bad entries become messages and never a crash; what is
// bound names a registry action, parses as keystrokes, and never takes a
// bare key from the shell.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "config/schema/config.hpp"
#include "config/schema/keymap_section.hpp"
#include "config/toml/document.hpp"
#include "fuzz_support.hpp"
#include "keymap/registry/action_registry.hpp"
#include "keymap/resolve/keystroke_text.hpp"
#include "keymap/resolve/resolve_keymap.hpp"

namespace {

using zelta::keymap::KeymapContext;

void check_resolved(const zelta::keymap::ResolvedKeymap& keymap) {
  for (const auto& b : keymap.bindings) {
    fuzz::expect(zelta::keymap::find_action(b.action) != nullptr, "a bound action is in the registry");
    auto keys = zelta::keymap::parse_keystrokes(b.keystrokes);
    fuzz::expect(keys.ok() && keys.value().text == b.keystrokes, "bound keystrokes are normalised");
    if (b.from_user && (b.context == KeymapContext::Root || b.context == KeymapContext::Terminal)) {
      const ui::Modifiers& m = keys.value().keystrokes.front().modifiers;
      fuzz::expect(m.control || m.alt || m.platform || m.function,
                   "a user binding where the shell types starts with a modifier");
    }
    const auto it = keymap.by_action.find(b.action);
    fuzz::expect(it != keymap.by_action.end() &&
                     std::find(it->second.begin(), it->second.end(), b) != it->second.end(),
                 "every binding is indexed by its action");
  }
  for (const auto& [action, list] : keymap.by_action) {
    fuzz::expect(!list.empty(), "an indexed action has bindings");
    const auto hint = keymap.key_hint(action);
    fuzz::expect(hint && !hint->empty() && fuzz::is_utf8(*hint), "its key hint is text");
  }
  for (const auto& error : keymap.errors)
    fuzz::expect(!error.empty() && fuzz::is_utf8(error), "each refused entry has a message");
  if (const auto text = zelta::keymap::keymap_error_text(keymap))
    fuzz::expect(fuzz::is_utf8(*text), "the toast's text is UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  const config::toml::Parsed parsed = config::toml::parse(text);
  if (!parsed.ok()) return 0;
  const config::toml::Value* table = parsed.value().find("keymap");
  if (table != nullptr && table->is_table()) {
    auto section = config::parse_keymap_section(*table);
    if (section.ok()) {
      check_resolved(zelta::keymap::resolve_keymap(*section));
    } else {
      fuzz::expect(fuzz::is_utf8(section.error()), "the section's message is UTF-8");
    }
  }
  // The whole file read as the program reads it.
  if (auto config = config::read_config(parsed.value()); config.ok())
    check_resolved(zelta::keymap::resolve_keymap(config->keymap));
  return 0;
}
