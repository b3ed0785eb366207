#pragma once
// The saved forms of workspaces.json: a workspace, a tab, a layout whose
// leaves are saved panes, and the file itself. Plain data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panes/node.hpp"

namespace zelta::app {

// A tab as saved: its title, its layout with every pane's directory and
// startup command, and the index of its focused pane among the leaves.
struct RawTab {
  std::optional<std::string> title;
  panes::Node<panes::SavedPane> layout;
  std::size_t active = 0;
  friend bool operator==(const RawTab&, const RawTab&) = default;
};

struct RawWorkspace {
  std::string name;
  std::size_t active_tab = 0;
  std::vector<RawTab> tabs;
  friend bool operator==(const RawWorkspace&, const RawWorkspace&) = default;
};

// What the reader found: the file's version (1 for the oldest form, a bare
// array of workspaces) and its workspaces as written, leaves in the saved
// form, nothing normalised yet.
struct SavedFile {
  std::uint32_t version = 0;
  std::vector<RawWorkspace> workspaces;
};

}  // namespace zelta::app
