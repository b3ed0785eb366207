/*
 * Stores the built-in key bindings as two constant tables and translates a key context into the
 * names used for it by views, by the user's configuration and in messages. Bindings refer to
 * actions by id text, so nothing here checks that an id exists in the action registry; a renamed
 * action has to be renamed in these rows too. The name functions use the context's number as an
 * index into two parallel arrays, so the order of the enum and of both arrays must stay the same.
 * OverlayList is the exception throughout: it has a view name but no table for the user.
 */
#include "keymap/registry/default_bindings.hpp"

#include <array>

#include "base/check.hpp"

namespace zelta::keymap {
namespace {

using Context = KeymapContext;

// No row uses super, and none binds in Terminal or TerminalVi: the
// terminal's own commands are bound in Root and reach the focused pane
// through the context path. Every Root row has ctrl or alt on its first
// keystroke, so no built-in binding takes a bare key away from the shell.
constexpr std::array<DefaultBinding, 77> common = {{
    // Root
    {"ctrl-w h", "pane::focus_left", Context::Root},
    {"ctrl-w j", "pane::focus_down", Context::Root},
    {"ctrl-w k", "pane::focus_up", Context::Root},
    {"ctrl-w l", "pane::focus_right", Context::Root},
    {"ctrl-w v", "pane::split_right", Context::Root},
    {"ctrl-w s", "pane::split_down", Context::Root},
    {"ctrl-w shift-v", "pane::split_left", Context::Root},
    {"ctrl-w shift-s", "pane::split_up", Context::Root},
    {"ctrl-w q", "pane::close", Context::Root},
    {"ctrl-w w", "drawer::focus_toggle", Context::Root},
    {"ctrl-w z", "pane::zoom", Context::Root},
    {"ctrl-w b", "pane::broadcast", Context::Root},
    {"ctrl-w o", "pane::only", Context::Root},
    {"ctrl-w x", "pane::swap", Context::Root},
    {"ctrl-w [", "terminal::copy_mode", Context::Root},
    {"ctrl-w ,", "tab::rename", Context::Root},
    {"ctrl-w r", "pane::set_startup_command", Context::Root},
    {"ctrl-w <", "pane::narrower", Context::Root},
    {"ctrl-w >", "pane::wider", Context::Root},
    {"ctrl-w -", "pane::shorter", Context::Root},
    {"ctrl-w +", "pane::taller", Context::Root},
    {"ctrl-w =", "pane::equalize", Context::Root},
    {"ctrl-w t", "drawer::focus_tree", Context::Root},
    {"ctrl-tab", "tab::next", Context::Root},
    {"ctrl-shift-tab", "tab::previous", Context::Root},
    {"ctrl-w p", "drawer::focus_workspaces", Context::Root},
    // Overlay
    {"down", "overlay::next", Context::Overlay},
    {"ctrl-n", "overlay::next", Context::Overlay},
    {"up", "overlay::prev", Context::Overlay},
    {"ctrl-p", "overlay::prev", Context::Overlay},
    {"enter", "overlay::confirm", Context::Overlay},
    {"alt-enter", "overlay::confirm_reveal", Context::Overlay},
    {"escape", "overlay::cancel", Context::Overlay},
    // OverlayList
    {"j", "overlay::next", Context::OverlayList},
    {"k", "overlay::prev", Context::OverlayList},
    // FileTree
    {"j", "tree::down", Context::FileTree},
    {"down", "tree::down", Context::FileTree},
    {"k", "tree::up", Context::FileTree},
    {"up", "tree::up", Context::FileTree},
    {"g g", "tree::top", Context::FileTree},
    {"shift-g", "tree::bottom", Context::FileTree},
    {"ctrl-d", "tree::half_page_down", Context::FileTree},
    {"ctrl-u", "tree::half_page_up", Context::FileTree},
    {"l", "tree::expand", Context::FileTree},
    {"right", "tree::expand", Context::FileTree},
    {"h", "tree::collapse", Context::FileTree},
    {"left", "tree::collapse", Context::FileTree},
    {"enter", "tree::open", Context::FileTree},
    {"o", "tree::open", Context::FileTree},
    {"p", "tree::parent", Context::FileTree},
    {"c", "tree::set_root", Context::FileTree},
    {"-", "tree::root_up", Context::FileTree},
    {"shift-i", "tree::toggle_hidden", Context::FileTree},
    {"shift-r", "tree::refresh", Context::FileTree},
    {"/", "tree::filter", Context::FileTree},
    {"a", "tree::add", Context::FileTree},
    {"r", "tree::rename", Context::FileTree},
    {"m", "tree::move", Context::FileTree},
    {"d", "tree::delete", Context::FileTree},
    {"shift-p", "tree::preview", Context::FileTree},
    {"y", "tree::yank_path", Context::FileTree},
    {"shift-y", "tree::yank_path_absolute", Context::FileTree},
    {"escape", "tree::escape", Context::FileTree},
    {"tab", "drawer::focus_workspaces", Context::FileTree},
    // Workspaces
    {"j", "workspace::down", Context::Workspaces},
    {"down", "workspace::down", Context::Workspaces},
    {"k", "workspace::up", Context::Workspaces},
    {"up", "workspace::up", Context::Workspaces},
    {"enter", "workspace::open", Context::Workspaces},
    {"o", "workspace::open", Context::Workspaces},
    {"a", "workspace::add", Context::Workspaces},
    {"d", "workspace::delete", Context::Workspaces},
    {"r", "workspace::rename", Context::Workspaces},
    {"p", "workspace::toggle_persist", Context::Workspaces},
    {"e", "workspace::edit_startup_commands", Context::Workspaces},
    {"escape", "workspace::escape", Context::Workspaces},
    {"tab", "drawer::focus_tree", Context::Workspaces},
}};

// Bound after the common rows, so where both parts bind an action in Root the common key is the
// hint: "tab::next" shows ctrl-tab, not ctrl-pagedown. The same goes within this part, where
// ctrl-+ comes before ctrl-= for "terminal::font_increase". In "ctrl--" the second hyphen is the
// key itself. A keystroke may appear once per context: ctrl-shift-c copies from the terminal in
// Root and copies a path in FileTree. Keep the 51 equal to the number of rows, as a missing row
// would leave an empty binding in Root without a compile error.
constexpr std::array<DefaultBinding, 51> linux_part = {{
    // Root
    {"ctrl-shift-q", "app::quit", Context::Root},
    {"ctrl-shift-c", "terminal::copy", Context::Root},
    {"ctrl-shift-v", "terminal::paste", Context::Root},
    {"ctrl-+", "terminal::font_increase", Context::Root},
    {"ctrl-=", "terminal::font_increase", Context::Root},
    {"ctrl--", "terminal::font_decrease", Context::Root},
    {"ctrl-0", "terminal::font_reset", Context::Root},
    {"ctrl-shift-f", "terminal::search", Context::Root},
    {"ctrl-alt-r", "terminal::search_regex", Context::Root},
    {"ctrl-alt-c", "terminal::search_case", Context::Root},
    {"ctrl-alt-w", "terminal::search_word", Context::Root},
    {"ctrl-shift-k", "terminal::clear_scrollback", Context::Root},
    {"ctrl-shift-up", "terminal::prompt_up", Context::Root},
    {"ctrl-shift-down", "terminal::prompt_down", Context::Root},
    {"ctrl-shift-r", "terminal::history", Context::Root},
    {"ctrl-shift-alt-c", "terminal::copy_last_output", Context::Root},
    {"ctrl-shift-a", "terminal::select_all", Context::Root},
    {"ctrl-shift-n", "window::new", Context::Root},
    {"ctrl-shift-w", "window::close", Context::Root},
    {"ctrl-shift-t", "tab::new", Context::Root},
    {"ctrl-shift-alt-t", "tab::reopen", Context::Root},
    {"ctrl-pageup", "tab::previous", Context::Root},
    {"ctrl-pagedown", "tab::next", Context::Root},
    {"alt-1", "tab::select_1", Context::Root},
    {"alt-2", "tab::select_2", Context::Root},
    {"alt-3", "tab::select_3", Context::Root},
    {"alt-4", "tab::select_4", Context::Root},
    {"alt-5", "tab::select_5", Context::Root},
    {"alt-6", "tab::select_6", Context::Root},
    {"alt-7", "tab::select_7", Context::Root},
    {"alt-8", "tab::select_8", Context::Root},
    {"alt-9", "tab::select_9", Context::Root},
    {"ctrl-alt-1", "workspace::select_1", Context::Root},
    {"ctrl-alt-2", "workspace::select_2", Context::Root},
    {"ctrl-alt-3", "workspace::select_3", Context::Root},
    {"ctrl-alt-4", "workspace::select_4", Context::Root},
    {"ctrl-alt-5", "workspace::select_5", Context::Root},
    {"ctrl-alt-6", "workspace::select_6", Context::Root},
    {"ctrl-alt-7", "workspace::select_7", Context::Root},
    {"ctrl-alt-8", "workspace::select_8", Context::Root},
    {"ctrl-alt-9", "workspace::select_9", Context::Root},
    {"ctrl-shift-b", "drawer::toggle", Context::Root},
    {"ctrl-shift-e", "drawer::focus_tree", Context::Root},
    {"ctrl-shift-alt-r", "drawer::reveal", Context::Root},
    {"ctrl-shift-p", "app::palette", Context::Root},
    {"ctrl-shift-o", "app::file_finder", Context::Root},
    {"ctrl-w shift-t", "app::select_theme", Context::Root},
    {"ctrl-,", "app::settings", Context::Root},
    // Overlay
    {"ctrl-enter", "overlay::confirm_alt", Context::Overlay},
    // FileTree
    {"ctrl-shift-c", "tree::copy_path", Context::FileTree},
    {"ctrl-shift-o", "tree::reveal_in_finder", Context::FileTree},
}};

// Indexed by the value of KeymapContext, so TerminalVi = 2 finds the third name. A new context
// needs an entry at its own position here and below, and a larger keymap_context_count; an entry
// left out at the end compiles and yields an empty name.
constexpr std::array<std::string_view, keymap_context_count> context_names = {
    "Root", "Terminal", "TerminalVi", "FileTree", "Workspaces", "Overlay", "OverlayList"};

// Same order as the array above, in the spelling of the configuration file. The last slot only
// keeps the two arrays the same length: both functions that read this one deal with OverlayList
// before they index it.
constexpr std::array<std::string_view, keymap_context_count> table_names = {
    "root", "terminal", "terminal_vi", "file_tree", "workspaces", "overlay", ""};

}  // namespace

// Works for all seven contexts, OverlayList included, because built-in rows bind there and its
// view needs a name as well.
std::string_view key_context_name(KeymapContext context) {
  // A scoped enum does not convert to an index by itself, hence the cast. There is no range check,
  // so the value must be one of the declared contexts. The view refers to a string literal and
  // never expires.
  return context_names[static_cast<std::size_t>(context)];
}

// An empty optional means that users cannot bind keys in this context, which callers have to tell
// apart from a context that has a table.
std::optional<std::string_view> user_table_name(KeymapContext context) {
  // Has to come before the array is read, or the filler slot would be returned as if it were the
  // name of a table.
  if (context == KeymapContext::OverlayList) return std::nullopt;
  // Root gets "root" here, although context_label leaves that word out.
  return table_names[static_cast<std::size_t>(context)];
}

// Builds a new string on each call, unlike the two functions above, which return views of
// constants.
std::string context_label(KeymapContext context) {
  // A precondition, not a case to handle: a message about a user's table cannot concern a context
  // that has none. Code that may hold OverlayList should ask user_table_name first.
  base::check(context != KeymapContext::OverlayList, "no user table names OverlayList");
  // Taken out before the general form, which would give "[keymap.root]". Pairs at the top level
  // and pairs in the table "root" therefore get the same label.
  if (context == KeymapContext::Root) return "[keymap]";
  // The view is turned into a string first because a literal and a string_view cannot be joined
  // with +. FileTree, value 3, gives "[keymap.file_tree]".
  return "[keymap." + std::string(table_names[static_cast<std::size_t>(context)]) + "]";
}

// The size, 77, is not part of the returned type, so the two tables can differ in length and still
// go through the same loop.
std::span<const DefaultBinding> common_default_bindings() { return common; }
// Returned separately and not merged with the common rows, so the caller is responsible for
// reading this part second; reversing the two would change key hints.
std::span<const DefaultBinding> linux_default_bindings() { return linux_part; }

}  // namespace zelta::keymap
