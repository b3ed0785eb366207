// Focus between panes, the drawer and the workspaces panel; the pane in a
// screen direction; pane sizes in cells turned into split ratios. The
// geometry is the panes' own: each records where its last frame laid it out.

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/zelta.hpp"

namespace zelta::app {

// Does nothing for an id without a pane. In a zoomed tab the zoom moves along with the focus,
// provided the pane is part of that tab's layout; otherwise the zoomed pane and the focused one
// would differ. The tree follows last, since follow_focused_pane reads the focused id set here.
void Zelta::focus_pane(PaneId id, ui::Window& window, Cx& cx) {
  auto p = pane(id);
  if (!p) return;
  Workspace& workspace = workspaces_.at(active_workspace_);
  Tab& tab = workspace.tabs.at(workspace.active_tab);
  tab.focused = id;
  if (tab.zoomed && panes::path_to(tab.layout, id)) tab.zoomed = id;
  window.focus(p->read(cx.app()).focus);
  follow_focused_pane(cx);
  cx.notify();
}

void Zelta::follow_focused_pane(Cx& cx) {
  if (!config_->tree.follow_cwd) return;
  auto p = pane(active_tab().focused);
  if (!p) return;
  const std::optional<std::string>& cwd = p->read(cx.app()).cwd;
  if (!cwd) return;
  // The path is copied into the callback because `cwd` refers to the pane's own state, which may
  // have changed by the time the deferred call runs.
  cx.defer([path = *cwd](Zelta& root, Cx& root_cx) { root.set_tree_root(path, root_cx.app()); });
  refresh_git_summary(cx);
}

void Zelta::set_tree_root(const std::string& path, ui::App& app) {
  // The tree emits RootChanged when it moved; on_tree_event hands the new
  // root to the panes.
  tree_.update(app, [&](tree::FileTree& tree, tree::FileTree::Cx& tcx) { tree.set_root(path, tcx); });
}

// Whatever holds the focus besides the tree and the workspaces panel counts as the active tab's
// focused pane, so the caller gets a target in every case.
FocusTarget Zelta::current_focus_target(const ui::Window& window) const {
  if (tree_focus().is_focused(window)) return FocusTree{};
  if (workspaces_focus_.is_focused(window)) return FocusWorkspaces{};
  return active_tab().focused;
}

// From the tree or the workspaces panel only Right does anything: it goes back to the focused
// pane. Between panes the choice is by leaf order when zoomed and by laid out geometry otherwise.
void Zelta::focus_neighbour_pane(int direction, ui::Window& window, Cx& cx) {
  if (tree_focus().is_focused(window) || workspaces_focus_.is_focused(window)) {
    if (direction == panes::Right) focus_pane(active_tab().focused, window, cx);
    return;
  }
  const Tab& tab = active_tab();
  const std::vector<PaneId> leaves = panes::leaves_in_order(tab.layout);
  std::optional<PaneId> found;
  // Zoomed, position on screen is not consulted: Right and Down take the next leaf, Left and Up
  // the previous one, with no wrapping at either end.
  if (tab.zoomed) {
    const auto at = std::find(leaves.begin(), leaves.end(), tab.focused);
    if (at != leaves.end()) {
      const bool forward = direction == panes::Right || direction == panes::Down;
      if (forward && at + 1 != leaves.end()) found = *(at + 1);
      if (!forward && at != leaves.begin()) found = *(at - 1);
    }
  } else if (const auto current = pane_metrics(tab.focused, cx.app())) {
    // Candidates are compared by the distance between centres along the direction alone. With the
    // current pane at x 0 and 100 wide (centre 50), a pane at x 100 and 50 wide (centre 125) is 75
    // away to the right.
    const float cx0 = current->origin.x + current->size.width / 2;
    const float cy0 = current->origin.y + current->size.height / 2;
    const float top = current->origin.y, bottom = top + current->size.height;
    const float left = current->origin.x, right = left + current->size.width;
    float best = std::numeric_limits<float>::infinity();
    for (PaneId id : leaves) {
      if (id == tab.focused) continue;
      const auto b = pane_metrics(id, cx.app());
      if (!b) continue;
      const float x = b->origin.x + b->size.width / 2;
      const float y = b->origin.y + b->size.height / 2;
      // Strict comparisons leave out panes that merely touch: with the current pane spanning y 0
      // to 100, one starting at y 100 shares no rows with it and cannot be reached by Left or
      // Right.
      const bool rows_overlap = b->origin.y < bottom && b->origin.y + b->size.height > top;
      const bool columns_overlap = b->origin.x < right && b->origin.x + b->size.width > left;
      std::optional<float> distance;
      switch (direction) {
        case panes::Left:
          if (rows_overlap && x < cx0) distance = cx0 - x;
          break;
        case panes::Right:
          if (rows_overlap && x > cx0) distance = x - cx0;
          break;
        case panes::Up:
          if (columns_overlap && y < cy0) distance = cy0 - y;
          break;
        default:
          if (columns_overlap && y > cy0) distance = y - cy0;
      }
      // Strictly less: on a tie the earlier leaf keeps it.
      if (distance && *distance < best) {
        best = *distance;
        found = id;
      }
    }
  }
  if (found) return focus_pane(*found, window, cx);
  // Left with no pane to go to opens the drawer and focuses the tree; the other directions leave
  // the focus as it is.
  if (direction == panes::Left) {
    drawer_open_ = true;
    window.focus(tree_focus());
    cx.notify();
  }
}

// None for an unknown pane and for one that has not been laid out yet; focus_neighbour_pane skips
// such candidates.
std::optional<ui::Bounds> Zelta::pane_metrics(PaneId id, ui::App& app) const {
  auto p = pane(id);
  if (!p) return std::nullopt;
  const auto& layout = p->read(app).grid_layout;
  if (!layout) return std::nullopt;
  return layout->bounds;
}

// Turns a number of cells into a share of the nearest enclosing split of this axis. The split's
// extent is not stored but worked out from the pane's size and its ratio: a pane 398 wide counts
// as 400, at ratio 0.5 the split is 800, and 5 cells of 8 make a delta of 0.05.
void Zelta::resize_focused_split(panes::Axis axis, float cells, Cx& cx) {
  Workspace& workspace = workspaces_.at(active_workspace_);
  Tab& tab = workspace.tabs.at(workspace.active_tab);
  auto p = pane(tab.focused);
  if (!p) return;
  const auto& layout = p->read(cx.app()).grid_layout;
  if (!layout) return;
  const bool across = axis == panes::Axis::Horizontal;
  const float along = (across ? layout->bounds.size.width : layout->bounds.size.height) + 2;
  const std::optional<panes::Path> path = panes::path_to(tab.layout, tab.focused);
  if (!path) return;
  // The ratio of the child on the pane's path at its nearest split of the axis.
  std::optional<float> ratio;
  const panes::Node<PaneId>* node = &tab.layout;
  // Collected from the root down and searched backwards, so the innermost split of the axis is
  // found first. Splits of the other axis in between do not divide the pane's size along this one.
  std::vector<std::pair<const panes::Node<PaneId>*, std::size_t>> ancestors;
  for (std::size_t step : *path) {
    ancestors.emplace_back(node, step);
    node = &node->split()->children[step];
  }
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    const auto& split = *it->first->split();
    if (split.axis != axis) continue;
    if (it->second < split.ratios.size()) ratio = split.ratios[it->second];
    break;
  }
  // Written as a negated comparison so that a NaN ratio is refused too, before it is divided by.
  if (!ratio || !(*ratio > 0)) return;
  const float extent = along / *ratio;
  if (!(extent > 0) || !std::isfinite(extent)) return;
  const auto& padding = config_->window.padding;
  const float cell = across ? layout->cell_width : layout->cell_height;
  const float keep = across ? 2 * padding.x_px() + min_pane_columns * cell + 2
                            : 2 * padding.y_px() + min_pane_rows * cell + 2;
  // In a small split the share needed for the minimum cells can exceed what is available, even 1;
  // the cap bounds it.
  const float minimum = std::min(keep / extent, max_min_share);
  const float delta = cells * cell / extent;
  if (panes::resize_toward(tab.layout, tab.focused, axis, delta, minimum)) {
    save_workspaces();
    cx.notify();
  }
}

// Measures from the leftmost to the rightmost edge of the tab's laid out panes, less one pair of
// paddings, in cells of the first such pane. A span of 808 with padding 4 and cells 8 wide gives
// 100 columns.
std::uint64_t Zelta::tab_columns(ui::App& app) const {
  std::optional<float> left, right, cell_width;
  for (PaneId id : panes::leaves_in_order(active_tab().layout)) {
    auto p = pane(id);
    if (!p) continue;
    const auto& layout = p->read(app).grid_layout;
    if (!layout) continue;
    const float l = layout->bounds.origin.x, r = l + layout->bounds.size.width;
    left = left ? std::min(*left, l) : l;
    right = right ? std::max(*right, r) : r;
    if (!cell_width) cell_width = layout->cell_width;
  }
  if (!left || !cell_width || !(*cell_width > 0)) return unlaid_tab_columns;
  const float columns = std::floor((*right - *left - 2 * config_->window.padding.x_px()) / *cell_width);
  // A negative float must not be cast to an unsigned type, so a tab narrower than its padding
  // gives 0.
  return columns > 0 ? static_cast<std::uint64_t>(columns) : 0;
}

}  // namespace zelta::app
