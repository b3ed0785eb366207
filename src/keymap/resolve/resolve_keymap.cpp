#include "keymap/resolve/resolve_keymap.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "base/check.hpp"
#include "keymap/detail/text.hpp"
#include "unicode/white_space.hpp"
#include "keymap/registry/action_registry.hpp"
#include "keymap/resolve/keystroke_text.hpp"
#include "ui/keystroke.hpp"
#include "unicode/utf8.hpp"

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

// `written` receives the key text of each user binding as the user wrote
// it, in the order the bindings are appended.
void add_user_entry(std::string_view keys, std::string_view action, KeymapContext context,
                    ResolvedKeymap& out, std::vector<std::string_view>& written) {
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
    written.push_back(keys);
  } else {
    // The built-in binding stays removed: the user meant to replace it.
    out.errors.push_back(unknown_action_message(id, keys, context));
  }
}

// The rest of this section finds the user's bindings that can never run or
// that keep others from running. The key matcher takes a binding as soon as
// the typed keys equal it, even when longer bindings of the same context
// start with those keys; of two bindings of the same keys and context it
// takes the one bound last; and it tries the focused element's context
// before Root, which lies around every other one. Everything stays bound
// (a user may want exactly that); the messages only say what the entry
// costs, since otherwise the keys reach the shell with no word why.

// A few sequences name the pattern; the rest are counted.
constexpr std::size_t hidden_sequences_named = 3;

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// `keys` is a longer sequence that begins with the whole of `prefix`.
bool continues(std::string_view keys, std::string_view prefix) {
  return keys.size() > prefix.size() && keys.starts_with(prefix) && keys[prefix.size()] == ' ';
}

// The binding that runs when `keys` is typed where `context` decides.
const ResolvedBinding* runner(std::span<const ResolvedBinding> bindings, std::string_view keys,
                              KeymapContext context) {
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
    if (it->context == context && it->keystrokes == keys) return &*it;
  return nullptr;
}

// The binding of the shortest proper prefix of `keys` in the context: typing
// the sequence runs it before the sequence is complete.
const ResolvedBinding* prefix_runner(std::span<const ResolvedBinding> bindings,
                                     std::string_view keys, KeymapContext context) {
  for (std::size_t end = keys.find(' '); end != std::string_view::npos; end = keys.find(' ', end + 1))
    if (const ResolvedBinding* b = runner(bindings, keys.substr(0, end), context)) return b;
  return nullptr;
}

// Where the keys go to a context's bindings before they go to Root's.
std::string_view focus_place(KeymapContext context) {
  switch (context) {
    case KeymapContext::Terminal: return "in a terminal pane";
    case KeymapContext::TerminalVi: return "in copy mode";
    case KeymapContext::FileTree: return "in the file tree";
    case KeymapContext::Workspaces: return "in the workspaces panel";
    case KeymapContext::Overlay: return "in the palette and the other overlays";
    case KeymapContext::Root:
    case KeymapContext::OverlayList: break;
  }
  return "";
}

std::string hides_message(std::string_view keys, KeymapContext context,
                          std::span<const ResolvedBinding* const> hidden) {
  std::string message = quoted(keys) + " in " + context_label(context) +
                        " runs as soon as it is typed, so ";
  if (context != KeymapContext::Root) message += std::string(focus_place(context)) + " ";
  message += "the sequences that start with it never run: ";
  const std::size_t named = std::min(hidden.size(), hidden_sequences_named);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) message += ", ";
    message += quoted(hidden[i]->keystrokes);
  }
  if (hidden.size() > named) message += " and " + std::to_string(hidden.size() - named) + " more";
  return message;
}

// Whether the first key of `keys` types a character into a text field: no
// modifier but shift, and a character or the space bar rather than a
// named key. The overlays' fields take keys only after their bindings.
bool types_text(std::string_view keys) {
  const auto parsed = ui::parse_keystrokes(keys);
  if (!parsed || !is_bare(parsed->front())) return false;
  const std::string& key = parsed->front().key;
  return key == "space" || unicode::character_count(key) == 1;
}

// One message per user binding at most, in reading order. Within a table,
// a user sequence hidden by another user entry gets its own message rather
// than a place in that entry's list, so each entry's line names what is
// wrong with it; the root sequences an inner entry hides are listed with
// it, whoever bound them.
void report_unreachable(std::span<const ResolvedBinding> bindings,
                        std::span<const std::string_view> written, std::vector<std::string>& warnings) {
  // The user's bindings follow every built-in one.
  base::check(written.size() <= bindings.size(), "one written key text per user binding");
  const std::size_t first_user = bindings.size() - written.size();
  auto written_of = [&](const ResolvedBinding& b) {
    return written[static_cast<std::size_t>(&b - bindings.data()) - first_user];
  };
  for (const ResolvedBinding& b : bindings.subspan(first_user)) {
    const std::string label = context_label(b.context);
    if (b.context == KeymapContext::Overlay && types_text(b.keystrokes)) {
      warnings.push_back(quoted(written_of(b)) + " in " + label +
                       " runs as soon as it is typed, so it can no longer be typed into the palette, the "
                       "finder, the history or a prompt");
      continue;
    }
    if (const ResolvedBinding* first = prefix_runner(bindings, b.keystrokes, b.context)) {
      warnings.push_back(quoted(written_of(b)) + " in " + label + " never runs: " +
                       quoted(first->keystrokes) + " runs " + std::string(first->action) +
                       " as soon as it is typed");
      continue;
    }
    // A longer sequence of an inner table is tried first there and waits
    // for its next key, so the root binding of its first keys never runs
    // there (they reach the program when the wait ends).
    if (b.context != KeymapContext::Root)
      if (const ResolvedBinding* root = prefix_runner(bindings, b.keystrokes, KeymapContext::Root)) {
        warnings.push_back(quoted(written_of(b)) + " in " + label + " keeps " + quoted(root->keystrokes) + " (" +
                         std::string(root->action) + ") from running " + std::string(focus_place(b.context)) +
                         ": it waits for the next key");
        continue;
      }
    const ResolvedBinding* winner = runner(bindings, b.keystrokes, b.context);
    if (winner != &b) {
      if (winner->action != b.action)
        warnings.push_back(quoted(written_of(b)) + " in " + label + " never runs: " +
                         quoted(written_of(*winner)) + " names the same keys and runs " +
                         std::string(winner->action) + " instead");
      continue;  // the winner reports what the keys hide
    }
    std::vector<const ResolvedBinding*> hidden;
    for (const ResolvedBinding& other : bindings) {
      const bool here = other.context == b.context && !other.from_user;
      const bool around = b.context != KeymapContext::Root && other.context == KeymapContext::Root;
      if ((here || around) && continues(other.keystrokes, b.keystrokes)) hidden.push_back(&other);
    }
    if (!hidden.empty()) warnings.push_back(hides_message(written_of(b), b.context, hidden));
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
  std::vector<std::string_view> written;
  for (const UserTable& table : user_tables)
    for (const auto& [keys, action] : config.*table.entries)
      add_user_entry(keys, action, table.context, out, written);
  report_unreachable(out.bindings, written, out.warnings);

  for (const bool user : {true, false})
    for (const ResolvedBinding& b : out.bindings)
      if (b.from_user == user) out.by_action[b.action].push_back(b);
  return out;
}

namespace {

std::optional<std::string> keymap_text(const std::vector<std::string>& messages) {
  if (messages.empty()) return std::nullopt;
  std::string text = "keymap: ";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) text += '\n';
    text += messages[i];
  }
  return text;
}

}  // namespace

std::optional<std::string> keymap_error_text(const ResolvedKeymap& keymap) { return keymap_text(keymap.errors); }

std::optional<std::string> keymap_warning_text(const ResolvedKeymap& keymap) {
  return keymap_text(keymap.warnings);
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
