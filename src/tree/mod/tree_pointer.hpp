#pragma once
// The tree's pointer listeners: a row's click and right click, a right
// click on the header or the blank list, the menu's backdrop and entries,
// and the filter field's press and drag. Each runs inside an update of the
// tree; the render wraps them in listeners that hold the tree weakly.

#include <cstddef>
#include <string>

#include "tree/mod/file_tree.hpp"
#include "tree/mod/tree_menu.hpp"
#include "ui/input.hpp"
#include "ui/text_element.hpp"

namespace zelta::tree {

// Gives the window's keys to the tree unless it holds them already.
void focus_tree(FileTree& tree, ui::Window& window);

// Focuses the tree and selects the row; then a double click opens a file
// and a single click opens or closes a directory.
void on_tree_row_click(FileTree& tree, std::size_t index, const ui::MouseDownEvent& event, ui::Window& window,
                       FileTree::Cx& cx);
// A drag began from the press on `path`: a folder that press opened or
// closed goes back as it was, since the user was taking hold of it, not
// asking to toggle it.
void on_tree_row_drag_start(FileTree& tree, const std::string& path, FileTree::Cx& cx);
// Focuses the tree, selects the row and opens its menu at the pointer.
void on_tree_row_right_click(FileTree& tree, std::size_t index, const ui::MouseDownEvent& event,
                             ui::Window& window, FileTree::Cx& cx);
// The header and the blank list: the root's menu; the selection stays.
void on_tree_blank_right_click(FileTree& tree, const ui::MouseDownEvent& event, ui::Window& window,
                               FileTree::Cx& cx);
void on_tree_menu_backdrop_down(FileTree& tree, const ui::MouseDownEvent& event, ui::Window& window,
                                FileTree::Cx& cx);
// Closes the menu, then runs the entry on `path` (Rename, Move and Delete
// act on the menu's row index instead).
void on_tree_menu_entry(FileTree& tree, TreeMenuEntry entry, const std::string& path, std::size_t row,
                        ui::Window& window, FileTree::Cx& cx);

// The filter field: the press places the cursor (shift extends the
// selection), a move with the left button held drags a selection. `layout`
// is the field's text as painted last, in shown form (one character per
// character of the filter).
void on_filter_mouse_down(FileTree& tree, const ui::TextLayout& layout, const ui::MouseDownEvent& event,
                          FileTree::Cx& cx);
void on_filter_mouse_move(FileTree& tree, const ui::TextLayout& layout, const ui::MouseMoveEvent& event,
                          FileTree::Cx& cx);

}  // namespace zelta::tree
