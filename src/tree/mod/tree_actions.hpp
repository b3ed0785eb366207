#pragma once
// The tree's named actions (the keymap's "tree::" bindings) and its drag
// and drop listeners: moving entries by dropping them on rows or on the
// list, and scrolling the list while a drag hovers near its edges.

#include <cstddef>

#include "tree/mod/file_tree.hpp"
#include "ui/div.hpp"

namespace zelta::tree {

// The 26 action listeners (bubble phase) on the tree's element.
ui::Div with_tree_actions(ui::Div tree_element, FileTree::Cx& cx);
// The rows list: on_tree_drag_move (hears moves outside the list too) and
// on_tree_drop_blank.
ui::Div with_tree_list_drops(ui::Div list, FileTree::Cx& cx);
// One Entry row: on_tree_drop_row with the row's index (not on Loading or
// More rows).
ui::Div with_tree_row_drop(ui::Div row, std::size_t index, FileTree::Cx& cx);

}  // namespace zelta::tree
