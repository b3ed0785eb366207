#pragma once
// The key contexts Zelta's views declare, and the built-in key bindings.
// Both tables are fixed at build time and live in read-only data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelta::keymap {

enum class KeymapContext : std::uint8_t {
  Root = 0,         // the root view of a window, around everything
  Terminal = 1,     // a terminal pane
  TerminalVi = 2,   // a terminal pane in copy mode, in place of Terminal
  FileTree = 3,     // the drawer's file tree
  Workspaces = 4,   // the workspaces panel
  Overlay = 5,      // a modal overlay (the command palette and the others)
  OverlayList = 6,  // the result list inside an overlay; built-in bindings only
};

inline constexpr std::size_t keymap_context_count = 7;

// The name the owning view declares with its element ("TerminalVi").
std::string_view key_context_name(KeymapContext context);
// The table of [keymap] that binds in this context ("terminal_vi"); Root is
// filled by the top-level pairs and the table "root". OverlayList has none.
std::optional<std::string_view> user_table_name(KeymapContext context);
// How messages name the context: "[keymap]" for Root, "[keymap.<table>]"
// for the others with a user table.
std::string context_label(KeymapContext context);

struct DefaultBinding {
  std::string_view keystrokes;  // one keystroke or several separated by a blank
  std::string_view action;      // an id of the action registry
  KeymapContext context;
};

// The built-in bindings are read common part first, then the Linux part, row
// by row; that order is the order they are bound in and decides which of an
// action's bindings is its key hint (the first).
std::span<const DefaultBinding> common_default_bindings();
std::span<const DefaultBinding> linux_default_bindings();

}  // namespace zelta::keymap
