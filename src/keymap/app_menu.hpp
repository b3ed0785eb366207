#pragma once
// The application menu: six menus of actions and separators, built fresh
// each time the window chrome draws the open menu. An item's key hint is
// found through its action's registry row (find_action) and the keymap's
// hint for that id; a click dispatches the item's action.

#include <string_view>
#include <vector>

#include "ui/action.hpp"

namespace zelta::keymap {

struct AppMenuItem {
  std::string_view title;  // the menu's own text; empty for a separator
  ui::BoxedAction action;  // null for a separator

  bool is_separator() const { return !action; }
};

struct AppMenu {
  std::string_view title;
  std::vector<AppMenuItem> items;
};

// Zelta, File, Edit, View, Window and Help, each with new boxed actions.
std::vector<AppMenu> app_menus();

}  // namespace zelta::keymap
