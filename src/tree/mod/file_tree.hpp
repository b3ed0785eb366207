#pragma once
// The drawer's file tree, reduced to what the root view needs of it until
// the tree itself is built: the focus handle that takes the tree's keys and
// the directory it shows. UI thread only.

#include <string>

#include "ui/focus.hpp"

namespace zelta::tree {

struct FileTree {
  ui::FocusHandle focus;
  std::string root;

  // Re-roots at `path` when it is an existing directory other than the
  // current root; true when the root changed.
  bool set_root(const std::string& path);
  // Shows `path` in the tree; nothing yet.
  void reveal_path(const std::string& path);
};

}  // namespace zelta::tree
