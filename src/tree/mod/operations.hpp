#pragma once
// The tree's file operations: the add, rename and move prompts it asks the
// window to open, carrying out a confirmed prompt, moving an entry without
// overwriting anything, and arming the delete confirmation. They act on the
// file system synchronously on the UI thread; failures are one line on
// standard error each and leave the tree as it was; a success opens the
// folders down to the new path, lists its folder again and selects it
// (FileTree::reveal_made).

#include <optional>
#include <string>
#include <string_view>

#include "tree/mod/file_tree.hpp"
#include "tree/mod/file_tree_event.hpp"

namespace zelta::tree {

// Emits the prompt for creating a file or directory in `dir`.
void prompt_add(FileTree& tree, const std::string& root, const std::string& dir, FileTree::Cx& cx);
// Emits the rename prompt for the selected entry row.
void prompt_rename(FileTree& tree, FileTree::Cx& cx);
// Emits the move prompt for the selected entry row other than the root.
void prompt_move(FileTree& tree, FileTree::Cx& cx);
// Arms the delete confirmation for the selected entry row other than the root.
void request_delete(FileTree& tree, FileTree::Cx& cx);
// Carries out a confirmed prompt; `text` is trimmed and not empty.
void apply_tree_prompt(FileTree& tree, TreePromptKind kind, const std::string& target, std::string_view text,
                       FileTree::Cx& cx);
// Moves `source` to `destination` (into it when it is a directory or ends
// in "/", which makes it when missing), never replacing anything there.
void move_entry(FileTree& tree, const std::string& source, const std::string& destination, FileTree::Cx& cx);

// Where a move prompt's text points: "~" and "~/…" from the home directory
// when it is known, an absolute path as it is, anything else from the root;
// without "." components, doubled slashes or a trailing slash, so that it
// compares with the tree's paths ("..", which only the system can resolve,
// is kept).
std::string move_destination(std::string_view root, std::string_view text, const std::optional<std::string>& home);
// HOME when set and not empty, else the user database's home directory.
std::optional<std::string> user_home();

}  // namespace zelta::tree
