// The filter field's keys and the answer to "delete …? (y/n)". The delete
// runs synchronously: the key handler returns once the file system answered.

#include "tree/mod/tree_keys.hpp"

#include "os/fs_ops.hpp"
#include "os/trash.hpp"
#include "tree/mod/error_line.hpp"
#include "tree/mod/git_status.hpp"

namespace zelta::tree {
namespace {

// To the trash, or removed for good when the trash refuses. The fallback
// decides by the path itself, not what a link points at: a link is
// unlinked, and nothing below a directory is ever followed out of it.
void delete_path(FileTree& tree, const std::string& path, FileTree::Cx& cx) {
  const std::string parent(parent_path(path));
  if (!os::move_to_trash(path)) {
    if (auto removed = os::remove_tree(path); !removed)
      write_error_line("zelta: delete " + path + ": " + os::error_text(removed.error()));
  }
  tree.forget_subtree(path);
  if (!parent.empty()) tree.load_dir(parent, cx);
}

void on_filter_key(FileTree& tree, const ui::KeyDownEvent& event, FileTree::Cx& cx) {
  const std::string& key = event.keystroke.key;
  line_edit::LineEdit& filter = tree.filter_edit();
  if (key == "enter" || (key == "backspace" && filter.text.empty())) return;
  if (key == "escape") {
    filter = line_edit::LineEdit{};
    tree.rebuild_rows(cx);
    return;
  }
  if (filter.handle_key(event.keystroke)) tree.rebuild_rows(cx);
  tree.set_input_mode(TreeInputMode{TreeInputKind::Filter, {}});
}

}  // namespace

bool on_tree_key_down(FileTree& tree, const ui::KeyDownEvent& event, FileTree::Cx& cx) {
  // An open context menu takes Escape, as a click beside it does.
  if (tree.context_menu() && event.keystroke.key == "escape" && !event.keystroke.modifiers.any()) {
    tree.set_context_menu(std::nullopt, cx);
    return true;
  }
  TreeInputMode mode = tree.take_input_mode();
  switch (mode.kind) {
    case TreeInputKind::Normal: return false;
    case TreeInputKind::Filter: on_filter_key(tree, event, cx); break;
    case TreeInputKind::ConfirmDelete:
      if (event.keystroke.key == "y") delete_path(tree, mode.path, cx);
      break;
  }
  cx.notify();
  return true;
}

}  // namespace zelta::tree
