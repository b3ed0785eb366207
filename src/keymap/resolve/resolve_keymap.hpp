#pragma once
// Turns the built-in bindings and the user's [keymap] tables into the keymap
// that runs: the ordered bindings, one message per refused entry, and an
// index from action id to bindings that key hints read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/schema/keymap_section.hpp"
#include "keymap/registry/default_bindings.hpp"

namespace zelta::keymap {

struct ResolvedBinding {
  std::string keystrokes;   // normalised keystroke text
  std::string_view action;  // the registry row's own id text, never the user's
  bool from_user = false;
  KeymapContext context = KeymapContext::Root;
  friend bool operator==(const ResolvedBinding&, const ResolvedBinding&) = default;
};

// Immutable once built; a root view shares one and a reload replaces it whole.
struct ResolvedKeymap {
  // The built-in bindings that survive, in reading order, then the user's in
  // the order their tables and keys were read.
  std::vector<ResolvedBinding> bindings;
  // One message per refused [keymap] entry, in reading order.
  std::vector<std::string> errors;
  // One message per user binding that can never run (a shorter binding of
  // the same context runs first, or another entry names the same keys) or
  // that keeps longer sequences from running, in reading order. Those
  // bindings are kept all the same: the messages warn, they refuse nothing.
  std::vector<std::string> warnings;
  // Per action id, copies of its bindings: the user's first, then the
  // built-in ones, each in `bindings` order. Ids without bindings are absent.
  std::unordered_map<std::string_view, std::vector<ResolvedBinding>> by_action;

  // The binding a key hint shows for the action: the first of its list.
  const ResolvedBinding* hint_binding(std::string_view action_id) const;
  // That binding as displayed ("Ctrl+Shift+W"); nullopt without a binding.
  std::optional<std::string> key_hint(std::string_view action_id) const;
};

// Never fails: every bad entry becomes a message and the rest still binds.
// User tables are read root, terminal, terminal_vi, file_tree, workspaces,
// overlay, each in byte order of its keystroke texts. An entry removes the
// built-in bindings of the same keys in the same context; an action text
// that is blank after trimming leaves the keys unbound. In Root and Terminal
// a first keystroke without ctrl, alt, super or fn is refused, since it
// would take a key away from the shell.
ResolvedKeymap resolve_keymap(const config::KeymapConfig& config);

// The text of the sticky error toast that shows the refused entries:
// "keymap: " and the messages joined by a newline; nullopt without errors.
std::optional<std::string> keymap_error_text(const ResolvedKeymap& keymap);
// The same for the warnings, which a toast in the notices' colours shows.
std::optional<std::string> keymap_warning_text(const ResolvedKeymap& keymap);

// Levenshtein distance over Unicode scalar values, each edit costing 1.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The registry id nearest to `id` within an edit distance of 5; of equally
// near ids the earliest row wins. nullopt when none is that near.
std::optional<std::string_view> suggest_action_id(std::string_view id);

}  // namespace zelta::keymap
