/*
 * Checks the application menus: their shape, the action behind an item and the shortcut text shown
 * beside it. A menu item carries a title and a boxed action; the action's type leads to a registry
 * row, and the row's id leads to the key hint in a resolved keymap. The tests follow that path
 * with the built-in keymap and with one where a user entry takes a key away.
 */
#include "keymap/app_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keymap/actions.hpp"
#include "keymap/registry/action_registry.hpp"
#include "keymap/resolve/resolve_keymap.hpp"

namespace zelta::keymap {
namespace {

// What the window chrome shows next to an item: the first binding of the
// item's registry row, found by action equality; "" without a binding.
std::string key_hint(const AppMenuItem& item, const ResolvedKeymap& keymap) {
  const ActionEntry* row = find_action(*item.action);
  // Differs from "", so an item whose action has no row cannot pass as one that merely has no key.
  if (row == nullptr) return "<no row>";
  return keymap.key_hint(row->id).value_or("");
}

TEST(AppMenus, SixMenusWithWellPlacedSeparators) {
  const auto menus = app_menus();
  std::vector<std::string_view> titles;
  std::vector<std::size_t> sizes;
  std::size_t actions = 0, separators = 0;
  for (const AppMenu& menu : menus) {
    SCOPED_TRACE(std::string(menu.title));
    titles.push_back(menu.title);
    sizes.push_back(menu.items.size());
    // Must stop the test, since front() and back() on an empty list are undefined.
    ASSERT_FALSE(menu.items.empty());
    EXPECT_FALSE(menu.items.front().is_separator());
    EXPECT_FALSE(menu.items.back().is_separator());
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
      const AppMenuItem& item = menu.items[i];
      if (item.is_separator()) {
        ++separators;
        EXPECT_TRUE(item.title.empty());
        EXPECT_FALSE(menu.items[i - 1].is_separator()) << "doubled separator at " << i;
      } else {
        ++actions;
        EXPECT_FALSE(item.title.empty());
        // Separators are kept out of this branch because only real items have an action to
        // dereference.
        EXPECT_NE(find_action(*item.action), nullptr) << item.title;
      }
    }
  }
  EXPECT_EQ(titles,
            (std::vector<std::string_view>{"Zelta", "File", "Edit", "View", "Window", "Help"}));
  // The sizes include separators: they add up to 64, which is the 50 actions and 14 separators
  // counted below.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{7, 16, 12, 14, 12, 3}));
  EXPECT_EQ(actions, 50u);
  EXPECT_EQ(separators, 14u);
}

// Each item with its registry id and the hint of the built-in keymap. The
// titles that differ from the registry's are the menu's own.
TEST(AppMenus, ItemsCarryTheirActionsAndShowTheirRowsHints) {
  struct Case {
    std::string_view menu, title, id, hint;
  };
  // A space in a hint separates the strokes of a chord: "Ctrl+W r" is Ctrl+W, then r. An empty
  // hint means that the built-in keymap has no key for the action.
  const Case cases[] = {
      {"Zelta", "About Zelta", "app::about", ""},
      {"Zelta", "Check for Updates\u2026", "app::check_for_updates", ""},
      {"Zelta", "Settings\u2026", "app::settings", "Ctrl+,"},
      {"Zelta", "Quit Zelta", "app::quit", "Ctrl+Shift+Q"},
      {"File", "Set Startup Command\u2026", "pane::set_startup_command", "Ctrl+W r"},
      {"File", "Split Left", "pane::split_left", "Ctrl+W Shift+V"},
      {"File", "Close Other Panes", "pane::only", "Ctrl+W o"},
      {"File", "Close Window", "window::close", "Ctrl+Shift+W"},
      {"Edit", "Copy Last Command's Output", "terminal::copy_last_output", "Ctrl+Alt+Shift+C"},
      {"Edit", "Find", "terminal::search", "Ctrl+Shift+F"},
      {"Edit", "Copy Mode", "terminal::copy_mode", "Ctrl+W ["},
      {"View", "Toggle File Tree", "drawer::toggle", "Ctrl+Shift+B"},
      {"View", "Focus File Tree", "drawer::focus_tree", "Ctrl+W t"},
      {"View", "Increase Font Size", "terminal::font_increase", "Ctrl++"},
      {"View", "Enter Full Screen", "window::toggle_fullscreen", ""},
      {"Window", "Zoom", "window::zoom", ""},
      {"Window", "Broadcast Input to All Panes", "pane::broadcast", "Ctrl+W b"},
      {"Window", "Show Next Tab", "tab::next", "Ctrl+\u21E5"},
      {"Window", "Show Previous Tab", "tab::previous", "Ctrl+Shift+\u21E5"},
      {"Window", "Move Tab Left", "tab::move_left", ""},
      {"Help", "Zelta Help", "app::help", ""},
      {"Help", "What's New", "app::changelog", ""},
  };
  // Kept in a local because found points into it after the search loops have ended.
  const auto menus = app_menus();
  const ResolvedKeymap keymap = resolve_keymap({});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title));
    const AppMenuItem* found = nullptr;
    for (const AppMenu& menu : menus)
      if (menu.title == c.menu)
        for (const AppMenuItem& item : menu.items)
          if (item.title == c.title) found = &item;
    // The lines below dereference found, so a renamed or moved title must end the test here.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(find_action(*found->action)->id, c.id);
    EXPECT_EQ(key_hint(*found, keymap), c.hint);
  }
}

TEST(AppMenus, EachCallBuildsNewActionsEqualByType) {
  const auto first = app_menus();
  const auto second = app_menus();
  // Index 1 is the File menu, whose last item is Close Window; moving either one breaks the
  // CloseWindow check below.
  const ui::BoxedAction& a = first[1].items.back().action;
  const ui::BoxedAction& b = second[1].items.back().action;
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a, b);
  EXPECT_TRUE(*a == CloseWindow{});
}

TEST(AppMenus, ItemOfAnUnboundActionStaysWithoutHint) {
  config::KeymapConfig config;
  // An empty action id unbinds the key. Find has the hint "Ctrl+Shift+F" in the built-in keymap,
  // so its hint must now be empty while the item itself stays in the menu.
  config.root["ctrl-shift-f"] = "";
  const ResolvedKeymap keymap = resolve_keymap(config);
  bool listed = false;
  for (const AppMenu& menu : app_menus())
    for (const AppMenuItem& item : menu.items)
      if (item.title == "Find") {
        listed = true;
        EXPECT_EQ(key_hint(item, keymap), "");
      }
  // Without this flag the test would pass even if no item were titled "Find", as the check in the
  // loop would not run.
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace zelta::keymap
