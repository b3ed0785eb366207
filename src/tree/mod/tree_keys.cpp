#include "tree/mod/tree_keys.hpp"

namespace zelta::tree {

bool on_tree_key_down(FileTree&, const ui::KeyDownEvent&, FileTree::Cx&) { return false; }

}  // namespace zelta::tree
