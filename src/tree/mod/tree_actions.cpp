#include "tree/mod/tree_actions.hpp"

#include <utility>

namespace zelta::tree {

ui::Div with_tree_actions(ui::Div tree_element, FileTree::Cx& /*cx*/) { return tree_element; }

ui::Div with_tree_list_drops(ui::Div list, FileTree::Cx& /*cx*/) { return list; }

ui::Div with_tree_row_drop(ui::Div row, std::size_t /*index*/, FileTree::Cx& /*cx*/) { return row; }

}  // namespace zelta::tree
