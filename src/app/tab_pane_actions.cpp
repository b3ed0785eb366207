// What the tab and pane actions do to the active tab: going to a tab,
// reordering and reopening tabs, zoom, equal shares, swapping a pane with
// its sibling, and closing the other panes. Every one works on the active
// workspace's active tab and its focused pane.

#include <algorithm>
#include <utility>

#include "app/zelta.hpp"

namespace zelta::app {

// ---- Tabs ----

void Zelta::select_tab_number(std::size_t number, ui::Window& window, Cx& cx) {
  // Tab numbers count from 1, so number 1 selects index 0. Zero names no tab, and number - 1 would
  // wrap to the largest size_t, so it is dropped here.
  if (number == 0) return;
  select_tab(number - 1, window, cx);
}

// Steps round the ends of the tab row. Only the sign of step counts: any positive value goes one
// tab forward, anything else one back.
void Zelta::select_adjacent_tab(int step, ui::Window& window, Cx& cx) {
  const Workspace& workspace = workspaces_.at(active_workspace_);
  const std::size_t count = workspace.tabs.size();
  if (count < 2) return;
  // Adding count before taking 1 away keeps the unsigned sum from wrapping below zero: with 3
  // tabs, back from index 0 gives (0 + 3 - 1) % 3 = 2.
  const std::size_t next = step > 0 ? (workspace.active_tab + 1) % count : (workspace.active_tab + count - 1) % count;
  select_tab(next, window, cx);
}

// Unlike selecting, moving does not wrap: the first tab stays put on a step back and the last on a
// step forward.
void Zelta::move_active_tab(int step, Cx& cx) {
  const Workspace& workspace = workspaces_.at(active_workspace_);
  const std::size_t a = workspace.active_tab;
  if (step < 0 && a > 0) move_tab(a, a - 1, cx);
  if (step > 0 && a + 1 < workspace.tabs.size()) move_tab(a, a + 1, cx);
}

void Zelta::reopen_closed_tab(ui::Window& window, Cx& cx) {
  if (closed_tabs_.empty()) {
    push_notice("no closed tab to reopen", cx);
    cx.notify();
    return;
  }
  ClosedTab closed = std::move(closed_tabs_.front());
  closed_tabs_.pop_front();
  panes::Node<PaneId> layout = restore_layout(closed.layout, run_startup_commands_, cx);
  const std::vector<PaneId> leaves = panes::leaves_in_order(layout);
  // The saved focus is a position in leaf order, not a pane id. If fewer leaves came back, say 2
  // for a saved position of 2, the first leaf gets the focus.
  const PaneId focused = closed.focused < leaves.size() ? leaves[closed.focused] : leaves.front();
  Workspace& workspace = workspaces_.at(active_workspace_);
  Tab& tab = workspace.tabs.emplace_back(focused);
  tab.layout = std::move(layout);
  tab.title = std::move(closed.title);
  // The new tab is made the active one before its pane is focused and the workspaces are saved.
  workspace.active_tab = workspace.tabs.size() - 1;
  focus_pane(focused, window, cx);
  save_workspaces();
  cx.notify();
}

// ---- Panes ----

void Zelta::equalize_active_tab(Cx& cx) {
  Workspace& workspace = workspaces_.at(active_workspace_);
  panes::equalize(workspace.tabs.at(workspace.active_tab).layout);
  save_workspaces();
  cx.notify();
}

void Zelta::toggle_zoom(Cx& cx) {
  Workspace& workspace = workspaces_.at(active_workspace_);
  Tab& tab = workspace.tabs.at(workspace.active_tab);
  // Leaving zoom is tested first, so it works however many panes the tab has; only entering it
  // needs two.
  if (tab.zoomed)
    tab.zoomed.reset();
  else if (panes::leaves_in_order(tab.layout).size() < 2)
    push_notice("zoom needs more than one pane in the tab", cx);
  else
    tab.zoomed = tab.focused;
  cx.notify();
}

// A single other pane is closed at once, two or more only after a confirmation, and none means
// nothing to do.
void Zelta::close_other_panes_asking(ui::Window& window, Cx& cx) {
  const std::size_t count = panes::leaves_in_order(active_tab().layout).size();
  const std::size_t others = count == 0 ? 0 : count - 1;
  if (others == 1) close_other_panes(window, cx);
  if (others >= 2) confirm_close_other_panes(others, window, cx);
}

void Zelta::swap_focused_pane(Cx& cx) {
  Workspace& workspace = workspaces_.at(active_workspace_);
  Tab& tab = workspace.tabs.at(workspace.active_tab);
  const std::optional<panes::Path> path = panes::path_to(tab.layout, tab.focused);
  // The path lists child indices from the root down to the focused leaf. An empty one means the
  // root is itself the pane, which has no sibling.
  if (!path || path->empty()) return;
  panes::Node<PaneId>* parent = &tab.layout;
  // Stops one step short of the leaf, so parent ends as the split that holds it. For the path {1,
  // 0} the loop enters child 1, and the final 0 is the pane's place there.
  for (std::size_t d = 0; d + 1 < path->size(); ++d) {
    auto* split = parent->split();
    if (split == nullptr || (*path)[d] >= split->children.size()) return;
    parent = &split->children[(*path)[d]];
  }
  auto* split = parent->split();
  if (split == nullptr) return;
  const std::size_t i = path->back();
  const std::size_t n = split->children.size();
  if (i >= n) return;
  std::size_t partner;
  // The next sibling is preferred and the last child takes the one before: of 3 children, 0 swaps
  // with 1, 1 with 2, and 2 with 1.
  if (i + 1 < n)
    partner = i + 1;
  else if (i > 0)
    partner = i - 1;
  else
    return;
  // Whole children trade places; the ratios stay with their slots.
  std::swap(split->children[i], split->children[partner]);
  save_workspaces();
  cx.notify();
}

}  // namespace zelta::app
