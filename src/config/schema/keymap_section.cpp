/*
 * Sorts the entries of the [keymap] table into one binding map per key context. Each top-level
 * entry is either the replace_defaults flag, a string that binds a keystroke in the root context,
 * or a sub-table named after a context. The first entry of a wrong shape ends the parse with a
 * message, and the bindings gathered so far are dropped.
 */
#include "config/schema/keymap_section.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace config {
namespace {

struct Context {
  std::string_view name;
  // A pointer to member, so a context name can select its map in whichever KeymapConfig is being
  // filled.
  KeymapConfig::Bindings KeymapConfig::*map;
};

// Both the lookup and the list in the error message use this table, so a new context needs a row
// here as well as a member.
constexpr std::array<Context, 6> contexts{{
    {"root", &KeymapConfig::root},
    {"terminal", &KeymapConfig::terminal},
    {"terminal_vi", &KeymapConfig::terminal_vi},
    {"file_tree", &KeymapConfig::file_tree},
    {"workspaces", &KeymapConfig::workspaces},
    {"overlay", &KeymapConfig::overlay},
}};

// The entries of a table in ascending byte order of their keys.
std::vector<const toml::Entry*> by_key(const toml::Value& table) {
  // The pointers refer into `table`, which must outlive the result and stay unmodified.
  std::vector<const toml::Entry*> out;
  out.reserve(table.entries.size());
  for (const auto& e : table.entries) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](const toml::Entry* a, const toml::Entry* b) { return a->key < b->key; });
  return out;
}

std::string context_list() {
  std::string out;
  for (const auto& c : contexts) {
    if (!out.empty()) out += ", ";
    out += c.name;
  }
  return out;
}

}  // namespace

Result<KeymapConfig, std::string> parse_keymap_section(const toml::Value& table) {
  KeymapConfig out;
  for (const toml::Entry* entry : by_key(table)) {
    const toml::Value& value = entry->value;
    if (entry->key == "replace_defaults") {
      if (value.kind != toml::Kind::Boolean)
        return Failure{std::string("keymap.replace_defaults must be true or false")};
      out.replace_defaults = value.boolean;
    } else if (value.kind == toml::Kind::String) {
      // "up" written here sorts after "root" and replaces the [keymap.root] value; "ctrl-p" sorts
      // before it and is replaced.
      out.root.insert_or_assign(entry->key, value.text);
    } else if (value.is_table()) {
      const auto context = std::find_if(contexts.begin(), contexts.end(),
                                        [&](const Context& c) { return c.name == entry->key; });
      if (context == contexts.end()) {
        return Failure{fmt::format("unknown keymap context [keymap.{}] — expected one of {}",
                                   entry->key, context_list())};
      }
      auto& map = out.*(context->map);
      for (const toml::Entry* binding : by_key(value)) {
        if (binding->value.kind != toml::Kind::String) {
          return Failure{fmt::format("keymap.{}.\"{}\" must be an action id string (use \"\" to unbind)",
                                     entry->key, binding->key)};
        }
        map.insert_or_assign(binding->key, binding->value.text);
      }
    } else {
      return Failure{fmt::format("keymap.\"{}\" must be an action id string (use \"\" to unbind)",
                                 entry->key)};
    }
  }
  return out;
}

}  // namespace config
