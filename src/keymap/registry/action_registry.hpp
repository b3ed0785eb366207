#pragma once
// The action registry: one row per action type with its public id, the
// title and words the command palette shows and searches, a constructor and
// where the action applies. The table is fixed at build time, lives in
// read-only data and may be read from any thread.

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/action.hpp"

namespace zelta::keymap {

// Where an action acts; the palette uses it to decide what to offer and
// where to move the focus first.
enum class ActionScope : std::uint8_t {
  Global = 0,           // wherever the focus is
  FileTree = 1,         // the drawer's file tree
  WorkspacesPanel = 2,  // the workspaces panel
  Overlay = 3,          // inside an open modal overlay
};

struct ActionEntry {
  std::string_view id;  // "app::palette": area and verb, unique in the table
  std::string_view title;
  std::string_view category;  // one of nine, e.g. "File Tree"
  std::span<const std::string_view> keywords;
  ui::BoxedAction (*build)();  // a new action of the row's type; never fails
  ActionScope scope;
};

inline constexpr std::size_t action_count = 131;

// All rows in table order. The order matters: the nearest-id suggestion
// prefers the earlier of two equally near rows.
std::span<const ActionEntry, action_count> action_registry();

// The first row whose id is exactly `id` (no case folding, no trimming).
const ActionEntry* find_action(std::string_view id);

// The row whose action is of the same type as `action`; null for an action
// type that is not Zelta's.
const ActionEntry* find_action(const ui::Action& action);

}  // namespace zelta::keymap
