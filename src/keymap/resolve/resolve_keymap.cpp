#include "keymap/resolve/resolve_keymap.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/check.hpp"
#include "keymap/detail/text.hpp"
#include "unicode/white_space.hpp"
#include "keymap/registry/action_registry.hpp"
#include "keymap/resolve/keystroke_text.hpp"

namespace zelta::keymap {
namespace {

// Beyond this many edits a suggestion is more likely noise than help.
constexpr std::size_t max_suggestion_distance = 5;

const std::string em_dash = "\u2014";

struct UserTable {
  const config::KeymapConfig::Bindings config::KeymapConfig::*entries;
  KeymapContext context;
};

constexpr std::array<UserTable, 6> user_tables = {{
    {&config::KeymapConfig::root, KeymapContext::Root},
    {&config::KeymapConfig::terminal, KeymapContext::Terminal},
    {&config::KeymapConfig::terminal_vi, KeymapContext::TerminalVi},
    {&config::KeymapConfig::file_tree, KeymapContext::FileTree},
    {&config::KeymapConfig::workspaces, KeymapContext::Workspaces},
    {&config::KeymapConfig::overlay, KeymapContext::Overlay},
}};

void add_defaults(std::span<const DefaultBinding> rows, std::vector<ResolvedBinding>& out) {
  for (const DefaultBinding& row : rows) {
    auto parsed = parse_keystrokes(row.keystrokes);
    base::check(parsed.ok(), "default keystrokes parse");
    const ActionEntry* entry = find_action(row.action);
    base::check(entry != nullptr, "default binding names a registry id");
    out.push_back({std::move(parsed.value().text), entry->id, false, row.context});
  }
}

// Keys that the shell would otherwise receive: nothing but shift (or no
// modifier at all) on the first keystroke.
bool is_bare(const ui::Keystroke& first) {
  const ui::Modifiers& m = first.modifiers;
  return !(m.control || m.alt || m.platform || m.function);
}

std::string bare_key_message(std::string_view keys, KeymapContext context) {
  return "\"" + std::string(keys) + "\" in " + context_label(context) +
         " would hide that key from your shell " + em_dash + " " +
         std::string(*user_table_name(context)) +
         " bindings need a modifier (ctrl/alt/cmd) or a ctrl-w prefix";
}

std::string unknown_action_message(std::string_view id, std::string_view keys,
                                   KeymapContext context) {
  std::string message = "unknown action \"" + std::string(id) + "\" for \"" + std::string(keys) +
                        "\" in " + context_label(context);
  if (const auto suggestion = suggest_action_id(id))
    message += " " + em_dash + " did you mean \"" + std::string(*suggestion) + "\"?";
  return message;
}

void add_user_entry(std::string_view keys, std::string_view action, KeymapContext context,
                    ResolvedKeymap& out) {
  auto parsed = parse_keystrokes(keys);
  if (!parsed) {
    out.errors.push_back(parsed.error() + " in " + context_label(context));
    return;
  }
  const bool guards_shell = context == KeymapContext::Root || context == KeymapContext::Terminal;
  if (guards_shell && is_bare(parsed.value().keystrokes.front())) {
    out.errors.push_back(bare_key_message(keys, context));
    return;
  }
  std::string& text = parsed.value().text;
  std::erase_if(out.bindings, [&](const ResolvedBinding& b) {
    return !b.from_user && b.context == context && b.keystrokes == text;
  });
  const std::string_view id = unicode::trim_white_space(action);
  if (id.empty()) return;  // unbound in this context
  if (const ActionEntry* entry = find_action(id)) {
    out.bindings.push_back({std::move(text), entry->id, true, context});
  } else {
    // The built-in binding stays removed: the user meant to replace it.
    out.errors.push_back(unknown_action_message(id, keys, context));
  }
}

}  // namespace

const ResolvedBinding* ResolvedKeymap::hint_binding(std::string_view action_id) const {
  const auto it = by_action.find(action_id);
  if (it == by_action.end() || it->second.empty()) return nullptr;
  return &it->second.front();
}

std::optional<std::string> ResolvedKeymap::key_hint(std::string_view action_id) const {
  const ResolvedBinding* binding = hint_binding(action_id);
  if (binding == nullptr) return std::nullopt;
  return format_keystrokes(binding->keystrokes);
}

ResolvedKeymap resolve_keymap(const config::KeymapConfig& config) {
  ResolvedKeymap out;
  if (!config.replace_defaults) {
    add_defaults(common_default_bindings(), out.bindings);
    add_defaults(linux_default_bindings(), out.bindings);
  }
  for (const UserTable& table : user_tables)
    for (const auto& [keys, action] : config.*table.entries)
      add_user_entry(keys, action, table.context, out);

  for (const bool user : {true, false})
    for (const ResolvedBinding& b : out.bindings)
      if (b.from_user == user) out.by_action[b.action].push_back(b);
  return out;
}

std::optional<std::string> keymap_error_text(const ResolvedKeymap& keymap) {
  if (keymap.errors.empty()) return std::nullopt;
  std::string text = "keymap: ";
  for (std::size_t i = 0; i < keymap.errors.size(); ++i) {
    if (i > 0) text += '\n';
    text += keymap.errors[i];
  }
  return text;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  const std::u32string from = detail::decode_scalars(a);
  const std::u32string to = detail::decode_scalars(b);
  std::vector<std::size_t> previous(to.size() + 1);
  std::vector<std::size_t> current(to.size() + 1);
  for (std::size_t j = 0; j <= to.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t substitute = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
      current[j] = std::min({substitute, current[j - 1] + 1, previous[j] + 1});
    }
    std::swap(previous, current);
  }
  return previous[to.size()];
}

std::optional<std::string_view> suggest_action_id(std::string_view id) {
  std::optional<std::string_view> best;
  std::size_t best_distance = max_suggestion_distance + 1;
  for (const ActionEntry& entry : action_registry()) {
    const std::size_t distance = edit_distance(id, entry.id);
    if (distance < best_distance) {
      best = entry.id;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace zelta::keymap
