/*
 * Builds the application menu as plain data: titles paired with boxed actions, grouped by
 * separators. Small helpers make the two kinds of item, and app_menus lists the menus in display
 * order. Nothing is dispatched here, and each call returns a new, independent vector.
 */
#include "keymap/app_menu.hpp"

#include "keymap/actions.hpp"

namespace zelta::keymap {
namespace {

// The title is kept as a view, so its text must outlive the menu; the callers here pass string
// literals, which do. The action types convert to BoxedAction at the call, and the box is then
// moved into the item.
AppMenuItem item(std::string_view title, ui::BoxedAction action) {
  return {title, std::move(action)};
}

// Empty braces leave the title empty and the action null, and the null action is what is_separator
// tests.
AppMenuItem separator() { return {}; }

}  // namespace

std::vector<AppMenu> app_menus() {
  std::vector<AppMenu> menus;
  // The items pass through an initializer list, whose elements are const, so the vector copies
  // them. BoxedAction must therefore stay copyable, even though item moves its argument.
  menus.push_back({"Zelta",
                   {
                       item("About Zelta", About{}),
                       item("Check for Updates\u2026", CheckForUpdates{}),
                       separator(),
                       item("Settings\u2026", OpenSettings{}),
                       item("Select Theme\u2026", SelectTheme{}),
                       separator(),
                       item("Quit Zelta", Quit{}),
                   }});
  // Titles and type names part ways here: "Close Other Panes" carries PaneOnly. A changed title
  // does not affect which command runs, since only the action decides that.
  menus.push_back({"File",
                   {
                       item("New Tab", NewTab{}),
                       item("New Workspace", NewWorkspace{}),
                       item("New Window", NewWindow{}),
                       separator(),
                       item("Rename Tab\u2026", RenameTab{}),
                       item("Reopen Closed Tab", ReopenClosedTab{}),
                       item("Set Startup Command\u2026", SetStartupCommand{}),
                       separator(),
                       item("Split Right", SplitRight{}),
                       item("Split Down", SplitDown{}),
                       item("Split Left", SplitLeft{}),
                       item("Split Up", SplitUp{}),
                       separator(),
                       item("Close Pane", ClosePane{}),
                       item("Close Other Panes", PaneOnly{}),
                       item("Close Window", CloseWindow{}),
                   }});
  // "Find" carries Search. The three "Copy Last" items differ only slightly in title, so check the
  // type when moving one.
  menus.push_back({"Edit",
                   {
                       item("Copy", Copy{}),
                       item("Paste", Paste{}),
                       separator(),
                       item("Select All", SelectAll{}),
                       separator(),
                       item("Copy Last Command's Output", CopyLastOutput{}),
                       item("Copy Last Command", CopyLastCommand{}),
                       item("Copy Last Command and Output", CopyLastBlock{}),
                       separator(),
                       item("Find", Search{}),
                       item("Copy Mode", CopyMode{}),
                       item("Command History\u2026", CommandHistory{}),
                   }});
  // "Toggle File Tree" carries ToggleDrawer. Titles are fixed text and do not follow the state of
  // what they toggle.
  menus.push_back({"View",
                   {
                       item("Command Palette\u2026", CommandPalette{}),
                       separator(),
                       item("Toggle File Tree", ToggleDrawer{}),
                       item("Focus File Tree", FocusTree{}),
                       item("Toggle Status Bar", ToggleStatusBar{}),
                       item("Toggle Tab Bar", ToggleTabBar{}),
                       separator(),
                       item("Increase Font Size", FontIncrease{}),
                       item("Decrease Font Size", FontDecrease{}),
                       item("Reset Font Size", FontReset{}),
                       separator(),
                       item("Clear Scrollback", ClearScrollback{}),
                       separator(),
                       item("Enter Full Screen", ToggleFullscreen{}),
                   }});
  // "Zoom" and "Zoom Pane" carry two different types, Zoom and PaneZoom.
  menus.push_back({"Window",
                   {
                       item("Minimize", Minimize{}),
                       item("Zoom", Zoom{}),
                       separator(),
                       item("Equalize Splits", PaneEqualize{}),
                       item("Zoom Pane", PaneZoom{}),
                       item("Swap Pane with Neighbour", PaneSwap{}),
                       item("Broadcast Input to All Panes", PaneBroadcast{}),
                       separator(),
                       item("Show Next Tab", SelectNextTab{}),
                       item("Show Previous Tab", SelectPreviousTab{}),
                       item("Move Tab Left", MoveTabLeft{}),
                       item("Move Tab Right", MoveTabRight{}),
                   }});
  // "What's New" carries ShowChangelog.
  menus.push_back({"Help",
                   {
                       item("Zelta Help", OpenHelp{}),
                       item("What's New", ShowChangelog{}),
                       item("Report an Issue", ReportIssue{}),
                   }});
  return menus;
}

}  // namespace zelta::keymap
