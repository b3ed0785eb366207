#include "tree/mod/operations.hpp"

namespace zelta::tree {

void prompt_add(FileTree&, const std::string&, const std::string&, FileTree::Cx&) {}
void prompt_rename(FileTree&, FileTree::Cx&) {}
void prompt_move(FileTree&, FileTree::Cx&) {}
void request_delete(FileTree&, FileTree::Cx&) {}
void apply_tree_prompt(FileTree&, TreePromptKind, const std::string&, std::string_view, FileTree::Cx&) {}
void move_entry(FileTree&, const std::string&, const std::string&, FileTree::Cx&) {}

}  // namespace zelta::tree
