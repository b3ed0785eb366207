#pragma once
// The raw keys of the tree's two short-lived input modes: editing the row
// filter and answering the delete confirmation.

#include "tree/mod/file_tree.hpp"
#include "ui/input.hpp"

namespace zelta::tree {

// the key listener of the two input modes; returns true when it consumed the key
bool on_tree_key_down(FileTree& tree, const ui::KeyDownEvent& event, FileTree::Cx& cx);

}  // namespace zelta::tree
