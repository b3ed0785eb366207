#pragma once
// The records of a window's model: workspaces of tabs of split panes, the
// closed-tab stack's entries and the toasts. Plain data; the root view's
// operations keep them consistent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/saved_records.hpp"
#include "panes/node.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/geometry.hpp"

namespace zelta::app {

using terminal::PaneId;

struct Tab {
  panes::Node<PaneId> layout;
  std::optional<std::string> title;  // none: the automatic title
  PaneId focused;                    // always a leaf of `layout`
  std::optional<PaneId> zoomed;      // the pane shown alone
  std::optional<PaneId> opener;      // the pane this tab was opened from
  bool activity = false;             // output while the tab was not shown
  bool broadcast = false;            // typing goes to every pane of the tab

  explicit Tab(PaneId pane) : layout(pane), focused(pane) {}
};

struct Workspace {
  std::string name;
  std::vector<Tab> tabs;  // never empty while the workspace exists
  std::size_t active_tab = 0;
  bool pinned = false;  // only pinned workspaces are saved
};

// A closed tab that "tab::reopen_closed" can bring back. Holds no live pane.
struct ClosedTab {
  std::optional<std::string> title;
  panes::Node<panes::SavedPane> layout;
  std::size_t focused = 0;
};

struct Toast {
  std::string text;
  std::uint64_t id = 0;
  bool error = false;
  // Does not fade; at most one error and one that is not (the keymap's
  // warnings) exist.
  bool sticky = false;
};

// Where the keyboard is, as overlays save and restore it.
struct FocusTree {};
struct FocusWorkspaces {};
using FocusTarget = std::variant<FocusTree, FocusWorkspaces, PaneId>;

}  // namespace zelta::app
