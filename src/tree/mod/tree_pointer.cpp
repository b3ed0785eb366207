// The tree's pointer listeners.

#include "tree/mod/tree_pointer.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "line_edit/shown_field.hpp"
#include "tree/mod/operations.hpp"
#include "ui/app.hpp"
#include "ui/platform.hpp"
#include "ui/window.hpp"
#include "unicode/utf8.hpp"

namespace zelta::tree {
namespace {

// The filter character under the pointer: the character boundary nearest
// it in the shown text, never past the filter's end (the empty filter shows
// one blank).
std::size_t filter_character_at(const FileTree& tree, const ui::TextLayout& layout, ui::Point at) {
  // With no line laid out there is nothing to measure the pointer against, so the press counts as
  // character 0.
  if (layout.rows.empty() || !layout.rows.front().line) return 0;
  // The layout gives a place in the shown text, where one filter character may be written out as a
  // longer escape; character_at turns it back into a character of the filter.
  return line_edit::shown_field(tree.filter()).character_at(layout.closest_index_for_point(at));
}

// A missing row, or one past the end, leaves the menu's path empty; `row` itself is stored as it
// came.
void open_menu(FileTree& tree, std::optional<std::size_t> row, ui::Point at, FileTree::Cx& cx) {
  std::string path;
  if (row && *row < tree.rows().size()) path = tree.rows()[*row].path;
  tree.set_context_menu(TreeMenu{row, at, std::move(path)}, cx);
  // The rows sit inside the list, which has a right-click listener of its own; if the press went
  // on to it, the row's menu would be replaced by the blank area's.
  cx.app().stop_propagation();
}

}  // namespace

void focus_tree(FileTree& tree, ui::Window& window) {
  if (!tree.focus.is_focused(window)) window.focus(tree.focus);
}

void on_tree_row_click(FileTree& tree, std::size_t index, const ui::MouseDownEvent& event, ui::Window& window,
                       FileTree::Cx& cx) {
  // Cleared before the early returns below, so that a later drag cannot undo the toggle of an
  // older press.
  tree.press_toggle.reset();
  focus_tree(tree, window);
  tree.select_row(index, cx);
  const auto& rows = tree.rows();
  if (tree.selected() >= rows.size()) return;
  // A copy, because opening or closing a directory can change the rows while `row.path` is still
  // in use.
  const TreeRow row = rows[tree.selected()];
  // The second press of a double click stops here, so a double click on a folder toggles it once,
  // by its first press.
  if (event.click_count >= 2) {
    if (!row.is_dir) tree.open_selected(cx);
    return;
  }
  if (row.kind != TreeRowKind::Entry || !row.is_dir) return;
  // Stored before the toggle, so it keeps the state that on_tree_row_drag_start has to bring back.
  tree.press_toggle = FileTree::PressToggle{row.path, row.expanded};
  if (row.expanded)
    tree.collapse_dir(row.path, cx);
  else
    tree.expand_dir(row.path, cx);
}

void on_tree_row_drag_start(FileTree& tree, const std::string& path, FileTree::Cx& cx) {
  // Taken out as it is read, so one press is undone at most once.
  const std::optional<FileTree::PressToggle> toggled = std::exchange(tree.press_toggle, std::nullopt);
  if (!toggled || toggled->path != path) return;
  const auto it = tree.entries().find(path);
  // Nothing to undo if the entry is gone or already back in its old state. A closed folder has
  // was_expanded false; the press makes it expanded, the two differ, and it is collapsed again.
  if (it == tree.entries().end() || it->second.expanded == toggled->was_expanded) return;
  if (toggled->was_expanded)
    tree.expand_dir(path, cx);
  else
    tree.collapse_dir(path, cx);
}

void on_tree_row_right_click(FileTree& tree, std::size_t index, const ui::MouseDownEvent& event,
                             ui::Window& window, FileTree::Cx& cx) {
  focus_tree(tree, window);
  tree.select_row(index, cx);
  open_menu(tree, index, event.position, cx);
}

void on_tree_blank_right_click(FileTree& tree, const ui::MouseDownEvent& event, ui::Window& window,
                               FileTree::Cx& cx) {
  focus_tree(tree, window);
  open_menu(tree, std::nullopt, event.position, cx);
}

void on_tree_menu_backdrop_down(FileTree& tree, const ui::MouseDownEvent&, ui::Window&, FileTree::Cx& cx) {
  tree.set_context_menu(std::nullopt, cx);
}

void on_tree_menu_entry(FileTree& tree, TreeMenuEntry entry, const std::string& path, std::size_t row,
                        ui::Window& window, FileTree::Cx& cx) {
  tree.set_context_menu(std::nullopt, cx);
  switch (entry) {
    case TreeMenuEntry::Open: return tree.emit_event(FileTreeEvent{tree_event::Open{path}}, cx);
    case TreeMenuEntry::Preview: return tree.emit_event(FileTreeEvent{tree_event::Preview{path}}, cx);
    case TreeMenuEntry::SetRoot:
      // The root changes before the event goes out, so whoever handles RootPicked finds the tree
      // already moved.
      tree.set_root(path, cx);
      return tree.emit_event(FileTreeEvent{tree_event::RootPicked{path}}, cx);
    case TreeMenuEntry::Add: {
      tree.expand_dir(path, cx);
      const std::string root = tree.root();
      return prompt_add(tree, root, path, cx);
    }
    case TreeMenuEntry::Insert: return tree.emit_event(FileTreeEvent{tree_event::InsertPath{path, false}}, cx);
    case TreeMenuEntry::Copy:
      cx.app().write_clipboard(ui::ClipboardItem::text(unicode::to_valid_utf8(path)));
      return cx.notify();
    case TreeMenuEntry::Rename:
      // prompt_rename is given no path, so the menu's row must be the selected one first.
      tree.select_row(row, cx);
      return prompt_rename(tree, cx);
    case TreeMenuEntry::Move:
      tree.select_row(row, cx);
      return prompt_move(tree, cx);
    case TreeMenuEntry::Reveal:
      cx.app().reveal_path(path);
      return cx.notify();
    case TreeMenuEntry::Delete:
      tree.select_row(row, cx);
      // The question is answered by typing y or n, so the tree must hold the keys.
      focus_tree(tree, window);
      return request_delete(tree, cx);
  }
}

void on_filter_mouse_down(FileTree& tree, const ui::TextLayout& layout, const ui::MouseDownEvent& event,
                          FileTree::Cx& cx) {
  line_edit::LineEdit& edit = tree.filter_edit();
  // The anchor is settled before the cursor moves: with the cursor at 2, a shift press at 5
  // anchors at 2 and selects from 2 to 5. An anchor already there stays, so further shift presses
  // move only the other end.
  if (!event.modifiers.shift)
    edit.anchor.reset();
  else if (!edit.anchor)
    edit.anchor = edit.cursor;
  edit.cursor = filter_character_at(tree, layout, event.position);
  cx.notify();
}

void on_filter_mouse_move(FileTree& tree, const ui::TextLayout& layout, const ui::MouseMoveEvent& event,
                          FileTree::Cx& cx) {
  if (event.pressed_button != ui::MouseButton::Left) return;
  line_edit::LineEdit& edit = tree.filter_edit();
  // A plain press leaves no anchor; the first move sets it where the press put the cursor, and
  // later moves keep it.
  if (!edit.anchor) edit.anchor = edit.cursor;
  edit.cursor = filter_character_at(tree, layout, event.position);
  cx.notify();
}

}  // namespace zelta::tree
