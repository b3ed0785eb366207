#pragma once
// The drawer's view of the tree: a header naming the root, the uniform
// list of rows with a blank strip below it, the footer with the filter or
// the delete question, and the context menu's layer while it is open.

#include <string>

#include "tree/mod/file_tree.hpp"
#include "ui/element.hpp"

namespace zelta::tree {

// Room the header leaves at its left while the window's menu button sits
// over the drawer.
inline constexpr float header_inset_px = 34;
// The blank strip below the rows: always room to right-click or drop on
// the root.
inline constexpr float list_bottom_strip_px = 36;
// Under the header while the root folder is gone.
inline constexpr std::string_view root_gone_note = "this folder no longer exists";

// The header's text: the root's last component, or the whole root when it
// has none ("/"), through with_visible_escapes.
std::string header_label(const std::string& root);

// The footer's texts, none when no footer shows: the label, and the suffix
// after the filter field (Filter mode) or after the label.
struct FooterText {
  std::string label;
  std::string suffix;
  bool field = false;  // the filter field sits between them
};
std::optional<FooterText> footer_text(const FileTree& tree);

ui::AnyElement render_file_tree(FileTree& tree, ui::Window& window, FileTree::Cx& cx);

}  // namespace zelta::tree
